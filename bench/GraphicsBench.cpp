// Listing a page of names and loading the last graphic of a library of 10,000 graphics,
// over real files.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/HostDisk.h"
#include "wizard/Steps.h"

namespace tagsmith {
namespace {

constexpr int LibraryGraphics = 10000;

// A display nobody looks at; every key wait is answered with ESC.
class QuietTerminal final : public Terminal {
 public:
  void Present(const ScreenCells&, const CursorState&) override {}
  std::vector<KeyString> ReadKeys(std::chrono::milliseconds wait) override {
    if (wait.count() == 0) return {};
    return {KeyEsc};
  }
  void Beep() override {}
  bool IsColor() override { return true; }
};

class QuietClock final : public Clock {
 public:
  std::uint32_t Ticks() override { return 0; }
  void Sleep(std::chrono::microseconds) override {}
};

class NoPrinter final : public PrinterPort {
 public:
  std::unique_ptr<PrinterConnection> Open() override { throw DeviceError(ErrorDeviceUnavailable); }
};

std::string NameOf(int k) {
  std::string name = "GRAPHIC" + std::to_string(k);
  name.resize(16, ' ');
  return name;
}

struct BigLibrary {
  BigLibrary() {
    folder = std::filesystem::temp_directory_path() / ("tagsmith-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream names(folder / "GRBIG.NAM", std::ios::binary);
    std::ofstream graphics(folder / "GRBIG.DAT", std::ios::binary);
    const std::string bitmap(BitmapBytes, '\x55');
    for (int k = 0; k < LibraryGraphics; ++k) {
      names << NameOf(k);
      graphics << bitmap;
    }
  }
  ~BigLibrary() { std::filesystem::remove_all(folder); }
  std::filesystem::path folder;
};

struct Bench {
  explicit Bench(const BigLibrary& library) : disk({{'C', library.folder}}, 'C'), session(terminal, clock, disk, printer) {
    session.trap.Arm();
    session.state.LibraryName = "GRBIG.DAT";
    session.state.NameFileName = "GRBIG.NAM";
  }
  QuietTerminal terminal;
  QuietClock clock;
  NoPrinter printer;
  HostDisk disk;
  Session session;
};

void ListFirstPage(benchmark::State& state) {
  BigLibrary library;
  Bench bench(library);
  for (auto _ : state) benchmark::DoNotOptimize(GraphicChooser(bench.session));
}
BENCHMARK(ListFirstPage);

void LoadLastGraphic(benchmark::State& state) {
  BigLibrary library;
  Bench bench(library);
  bench.session.state.ChosenName = NameOf(LibraryGraphics - 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(LoadGraphic(bench.session));
    if (bench.session.state.GraphicIndex != LibraryGraphics - 1) state.SkipWithError("wrong graphic");
  }
}
BENCHMARK(LoadLastGraphic);

}  // namespace
}  // namespace tagsmith
