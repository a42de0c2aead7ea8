// The console's direct writes, the real terminal's presenting of a changed screen, and
// the quit-key check the program makes between records and printer writes.
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <stdexcept>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "console/Console.h"
#include "host/NcursesTerminal.h"
#include "wizard/QuitRequest.h"

namespace tagsmith {
namespace {

class NullTerminal final : public Terminal {
 public:
  void Present(const ScreenCells&, const CursorState&) override { ++presents; }
  std::vector<KeyString> ReadKeys(std::chrono::milliseconds) override { return {}; }
  void Beep() override {}
  bool IsColor() override { return true; }
  long presents = 0;
};

class StillClock final : public Clock {
 public:
  std::uint32_t Ticks() override { return 0; }
  void Sleep(std::chrono::microseconds) override {}
};

void BM_FastWrite400(benchmark::State& state) {
  NullTerminal terminal;
  StillClock clock;
  Console console(terminal, clock);
  std::string text;
  for (int i = 0; i < 400; ++i) text.push_back(static_cast<char>(32 + i % 95));
  for (auto _ : state) {
    console.FastWrite(text, 19, 1, 23);
    benchmark::DoNotOptimize(console.Cells().data());
  }
  state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_FastWrite400);

void BM_DrawPopupWindowExplode(benchmark::State& state) {
  NullTerminal terminal;
  StillClock clock;
  Console console(terminal, clock);
  for (auto _ : state) {
    console.DrawPopupWindow(20, 6, 57, 20, "Highlight selection and press ENTER", 2, 1, 7, 1);
    benchmark::DoNotOptimize(console.Cells().data());
  }
  state.counters["frames"] = benchmark::Counter(static_cast<double>(terminal.presents) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_DrawPopupWindowExplode);

// A pseudo-terminal whose output is read and thrown away, so presenting never blocks.
class DrainedPty {
 public:
  DrainedPty() {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
    drain_ = std::thread([this] {
      char buffer[65536];
      while (!stop_) {
        pollfd fd{master_, POLLIN, 0};
        if (::poll(&fd, 1, 10) > 0 && ::read(master_, buffer, sizeof buffer) <= 0) break;
      }
    });
  }
  ~DrainedPty() {
    stop_ = true;
    drain_.join();
    ::close(slave_);
    ::close(master_);
  }
  TerminalOptions Options() const {
    TerminalOptions options;
    options.inputFd = slave_;
    options.outputFd = slave_;
    options.terminalType = "xterm-256color";
    options.handleSignals = false;
    return options;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::atomic<bool> stop_{false};
  std::thread drain_;
};

// Two screens that differ in `rows` rows (glyphs from all of code page 437 and
// several colours), presented in turn.
void PresentChanged(benchmark::State& state, int rows) {
  // Wide glyphs need a UTF-8 locale, as the program has after its setlocale.
  std::setlocale(LC_ALL, "C.UTF-8");
  DrainedPty pty;
  NcursesTerminal terminal(pty.Options());
  ScreenCells screens[2]{};
  for (int s = 0; s < 2; ++s) {
    for (int i = 0; i < ScreenCellCount; ++i) {
      const bool changed = i < rows * ScreenColumns;
      const int seed = changed ? i + s * 7 : i;
      screens[s][static_cast<std::size_t>(i)] =
          Cell{static_cast<std::uint8_t>(seed % 256), static_cast<std::uint8_t>(0x17 + (seed / 80 % 4) * 16)};
    }
  }
  const CursorState cursor{21, 1, false};
  int which = 0;
  for (auto _ : state) {
    terminal.Present(screens[which], cursor);
    which ^= 1;
  }
  terminal.Close();
}

void BM_PresentChangedScreen(benchmark::State& state) { PresentChanged(state, ScreenRows); }
BENCHMARK(BM_PresentChangedScreen);

void BM_PresentOneChangedRow(benchmark::State& state) { PresentChanged(state, 1); }
BENCHMARK(BM_PresentOneChangedRow);

// One look at the real terminal for waiting keys: a poll() of the tty.
void BM_KeyLookOnRealTerminal(benchmark::State& state) {
  DrainedPty pty;
  NcursesTerminal terminal(pty.Options());
  StillClock clock;
  Console console(terminal, clock);
  console.ArmQuitKey();
  for (auto _ : state) console.PumpInput();
  terminal.Close();
}
BENCHMARK(BM_KeyLookOnRealTerminal);

// The quit check as loading and printing make it, on the real terminal: a look only
// every few milliseconds, a clock read in between.
void BM_QuitCheckOnRealTerminal(benchmark::State& state) {
  DrainedPty pty;
  NcursesTerminal terminal(pty.Options());
  StillClock clock;
  Console console(terminal, clock);
  console.ArmQuitKey();
  for (auto _ : state) CheckQuit(console);
  terminal.Close();
}
BENCHMARK(BM_QuitCheckOnRealTerminal);

}  // namespace
}  // namespace tagsmith
