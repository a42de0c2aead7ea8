// What the library steps cost the real program: real files through the host disk, and
// the real terminal's key check (ncursesw on a pseudo-terminal, with the program's signal
// handling) between operations. Each benchmark also reports the system calls of one iteration, counted by
// the kernel (needs root or a perf_event_paranoid of -1; left out otherwise).
#include <benchmark/benchmark.h>

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Harness.h"
#include "RealTerminal.h"
#include "host/UniqueFd.h"
#include "wizard/Steps.h"

namespace tagsmith {
namespace {

constexpr int LibraryGraphics = 10000;
constexpr std::uint32_t HugeNameFileBytes = 100u * 1000u * 1000u;
constexpr const char* SyscallEventId = "/sys/kernel/tracing/events/raw_syscalls/sys_enter/id";

// Counts the system calls this thread makes while enabled.
class SyscallCounter {
 public:
  SyscallCounter() {
    std::ifstream idFile(SyscallEventId);
    std::uint64_t id = 0;
    if (!(idFile >> id)) return;
    perf_event_attr attr{};
    attr.type = PERF_TYPE_TRACEPOINT;
    attr.size = sizeof attr;
    attr.config = id;
    attr.disabled = 1;
    attr.exclude_kernel = 0;
    fd_.Reset(static_cast<int>(::syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0)));
  }
  bool Works() const { return fd_.get() >= 0; }
  void Start() {
    if (!Works()) return;
    ::ioctl(fd_.get(), PERF_EVENT_IOC_RESET, 0);
    ::ioctl(fd_.get(), PERF_EVENT_IOC_ENABLE, 0);
  }
  // The calls since Start; Stop itself is not among them.
  std::uint64_t Stop() {
    if (!Works()) return 0;
    ::ioctl(fd_.get(), PERF_EVENT_IOC_DISABLE, 0);
    std::uint64_t count = 0;
    if (::read(fd_.get(), &count, sizeof count) != sizeof count) return 0;
    return count > 0 ? count - 1 : 0;  // the disabling ioctl counts
  }

 private:
  UniqueFd fd_;
};

enum class KeyCheck { RealTerminal, Free };

// The session over real files on drive C, with the real terminal behind every quit
// check, or the headless one, whose check makes no system call: what the real one
// costs once its check looks at the terminal only now and then.
struct Run {
  explicit Run(KeyCheck check) : real(check == KeyCheck::RealTerminal ? std::make_unique<RealTerminal>() : nullptr) {
    if (real) h.UseTerminal(real->terminal);
    h.session().trap.Arm();
    h.session().console.ArmQuitKey();  // as after the title screen
  }
  const std::filesystem::path& folder() const { return h.root.path(); }
  Session& session() { return h.session(); }

  std::unique_ptr<RealTerminal> real;
  testing::Harness h;
};

std::string NameOf(int k) {
  std::string name = "GRAPHIC" + std::to_string(k);
  name.resize(NameRecordBytes, ' ');
  return name;
}

template <class Body>
void Measure(benchmark::State& state, Body&& body) {
  SyscallCounter counter;
  std::uint64_t calls = 0;
  for (auto _ : state) {
    counter.Start();
    body();
    calls += counter.Stop();
  }
  if (counter.Works()) state.counters["syscalls"] = static_cast<double>(calls) / static_cast<double>(state.iterations());
}

// ENTER on the last name of a library of 10,000: the name found in the name file, then
// its bitmap read.
void LoadLastOfTenThousand(benchmark::State& state, KeyCheck check) {
  Run run(check);
  {
    std::ofstream names(run.folder() / "GRBIG.NAM", std::ios::binary);
    std::ofstream graphics(run.folder() / "GRBIG.DAT", std::ios::binary);
    const std::string bitmap(BitmapBytes, '\x55');
    for (int k = 0; k < LibraryGraphics; ++k) {
      names << NameOf(k);
      graphics << bitmap;
    }
  }
  WizardState& wizard = run.session().state;
  wizard.NameFileName = "GRBIG.NAM";
  GraphicBitmap last;
  last.fill(0x55);
  Measure(state, [&] {
    wizard.ChosenName = NameOf(LibraryGraphics - 1);
    if (LoadGraphic(run.session()) != Step::LabelEditor || wizard.GraphicIndex != LibraryGraphics - 1 ||
        wizard.Bitmap != last)
      state.SkipWithError("the last graphic was not loaded");
  });
}
BENCHMARK_CAPTURE(LoadLastOfTenThousand, real_terminal, KeyCheck::RealTerminal)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadLastOfTenThousand, free_key_check, KeyCheck::Free)->Unit(benchmark::kMillisecond);

// ENTER on a name that is no longer in a 100 MB name file: the whole file is read.
void VanishedNameInHundredMegabytes(benchmark::State& state, KeyCheck check) {
  Run run(check);
  {
    std::ofstream names(run.folder() / "GRHUGE.NAM", std::ios::binary);
    for (std::uint32_t k = 0; k < HugeNameFileBytes / NameRecordBytes; ++k) names << NameOf(static_cast<int>(k % 100000));
  }
  WizardState& wizard = run.session().state;
  wizard.NameFileName = "GRHUGE.NAM";
  Measure(state, [&] {
    wizard.ChosenName = "VANISHED        ";
    if (LoadGraphic(run.session()) != Step::GraphicChooser) state.SkipWithError("the name was found");
  });
}
BENCHMARK_CAPTURE(VanishedNameInHundredMegabytes, real_terminal, KeyCheck::RealTerminal)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(VanishedNameInHundredMegabytes, free_key_check, KeyCheck::Free)->Unit(benchmark::kMillisecond);

// The library search in a folder of gr*.dat files none of which has its name file.
void SearchUnpairedFiles(benchmark::State& state, KeyCheck check) {
  Run run(check);
  for (int k = 0; k < state.range(0); ++k) std::ofstream(run.folder() / ("GR" + std::to_string(k) + ".DAT")).put('x');
  Measure(state, [&] {
    if (LibraryDiscovery(run.session()) != Step::NoLibrary) state.SkipWithError("a library was found");
  });
}
BENCHMARK_CAPTURE(SearchUnpairedFiles, real_terminal, KeyCheck::RealTerminal)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

// A folder of `others` photos beside ten libraries, every name in lower case as Linux
// tools write them: the wizard's search, and ENTER on a graphic of one of them.
void FillWithLibrariesAndPhotos(const std::filesystem::path& folder, std::int64_t others) {
  for (std::int64_t k = 0; k < others; ++k) {
    std::string name = "img_" + std::to_string(100000 + k) + ".jpg";
    std::ofstream(folder / name).put('x');
  }
  const std::string bitmap(BitmapBytes, '\x55');
  for (int k = 0; k < 10; ++k) {
    std::ofstream(folder / ("grlib" + std::to_string(k) + ".nam"), std::ios::binary) << NameOf(k);
    std::ofstream(folder / ("grlib" + std::to_string(k) + ".dat"), std::ios::binary) << bitmap;
  }
}

void SearchAmongManyFiles(benchmark::State& state) {
  Run run(KeyCheck::RealTerminal);
  FillWithLibrariesAndPhotos(run.folder(), state.range(0));
  Measure(state, [&] {
    const auto& table = run.session().state.LibraryTable;
    if (LibraryDiscovery(run.session()) != Step::LibraryChooser ||
        std::count_if(table.begin(), table.end(), [](const std::string& name) { return name.find_first_not_of(' ') != std::string::npos; }) != 10)
      state.SkipWithError("the ten libraries were not found");
  });
}
BENCHMARK(SearchAmongManyFiles)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

void LoadAmongManyFiles(benchmark::State& state) {
  Run run(KeyCheck::RealTerminal);
  FillWithLibrariesAndPhotos(run.folder(), state.range(0));
  WizardState& wizard = run.session().state;
  wizard.NameFileName = "GRLIB7.NAM";
  Measure(state, [&] {
    wizard.ChosenName = NameOf(7);
    if (LoadGraphic(run.session()) != Step::LabelEditor || wizard.GraphicIndex != 0)
      state.SkipWithError("the graphic was not loaded");
  });
}
BENCHMARK(LoadAmongManyFiles)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tagsmith
