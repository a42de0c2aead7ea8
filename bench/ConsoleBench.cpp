// The console's direct writes, the real terminal's presenting of a changed screen, and
// the quit-key check the program makes between records and printer writes.
#include <string>

#include <benchmark/benchmark.h>

#include "MemoryTerminal.h"
#include "RealTerminal.h"
#include "console/Console.h"
#include "host/NcursesTerminal.h"
#include "wizard/services/QuitRequest.h"

namespace tagsmith {
namespace {

using testing::FakeClock;
using testing::MemoryTerminal;

void BM_FastWrite400(benchmark::State& state) {
  FakeClock clock;
  MemoryTerminal terminal(clock);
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
  FakeClock clock;
  MemoryTerminal terminal(clock);
  Console console(terminal, clock);
  for (auto _ : state) {
    console.DrawPopupWindow(20, 6, 57, 20, "Highlight selection and press ENTER", BorderStyle::Double,
                            PopupEffect::Explode, {PcColor::LightGrey, PcColor::Blue});
    benchmark::DoNotOptimize(console.Cells().data());
  }
  state.counters["frames"] = benchmark::Counter(static_cast<double>(terminal.presents) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_DrawPopupWindowExplode);

// Two screens that differ in `rows` rows (glyphs from all of code page 437 and
// several colours), presented in turn.
void PresentChanged(benchmark::State& state, int rows) {
  RealTerminal real;
  NcursesTerminal& terminal = real.terminal;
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

// `look` made over and over by a console on the real terminal, the quit key armed.
template <class Look>
void LookOnRealTerminal(benchmark::State& state, Look look) {
  RealTerminal real;
  FakeClock clock;
  Console console(real.terminal, clock);
  console.ArmQuitKey();
  for (auto _ : state) look(console);
  real.terminal.Close();
}

// One look at the real terminal for waiting keys: a poll() of the tty.
void BM_KeyLookOnRealTerminal(benchmark::State& state) {
  LookOnRealTerminal(state, [](Console& console) { console.PumpInput(); });
}
BENCHMARK(BM_KeyLookOnRealTerminal);

// The quit check as loading and printing make it, on the real terminal: a look only
// every few milliseconds, a clock read in between.
void BM_QuitCheckOnRealTerminal(benchmark::State& state) {
  LookOnRealTerminal(state, [](Console& console) { CheckQuit(console); });
}
BENCHMARK(BM_QuitCheckOnRealTerminal);

}  // namespace
}  // namespace tagsmith
