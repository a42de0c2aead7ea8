// The real program printing to a real printer application: `tagsmith print --merge` of
// distinct records to LPrint (LabelWriter 450 driver, 300 dpi, on a socket device that
// is this process's AppSocket listener). Measured: the time from the program's start to
// the first bytes of the first page at the device, for 1 and 32,767 labels, and the
// peak memory of a whole run of 32,767 labels.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PrinterApps.h"
#include "ProgramRun.h"
#include "TempDir.h"

namespace tagsmith {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr long MemoryLimitKilobytes = 32 * 1024;
constexpr auto FirstPageLimit = 30s;  // a bound on the wait, far above the target

fs::path BuildFolder() { return fs::canonical("/proc/self/exe").parent_path().parent_path(); }

// One LPrint for all the benchmarks of this program, ended (by pid) at the program's end.
struct Printer {
  testing::TempDir dir;
  testing::AppSocketListener device;
  std::unique_ptr<testing::LprintServer> server;
  bool ready = false;
  Printer() {
    if (testing::LprintServer::Missing()) return;
    server = std::make_unique<testing::LprintServer>(dir.path() / "lprint");
    ready = server->Started() && server->AddPrinter("lw", device.Port(), "dymo_lw-450");
  }
};

Printer& ThePrinter() {
  static Printer printer;
  return printer;
}

// A list of `count` distinct addresses.
fs::path List(const fs::path& folder, int count) {
  const fs::path list = folder / ("list" + std::to_string(count) + ".csv");
  if (fs::exists(list)) return list;
  std::ofstream out(list);
  out << "line1,line2,line3,line4\n";
  for (int n = 1; n <= count; ++n)
    out << "MRS. ADDRESSEE NO " << n << "," << 100 + n % 9000 << " ELM STREET,SPRINGFIELD " << n % 97 << ",USA "
        << 10000 + n << "\n";
  return list;
}

std::vector<std::string> PrintWords(const fs::path& list, const std::string& to) {
  return {(BuildFolder() / "tagsmith").string(), "print", "--library", (BuildFolder() / "samples" / "GRSTAR.DAT").string(),
          "--graphic", "STAR", "--merge", list.string(), "--printer", "epson", "--to", to, "-q"};
}

// Lets the printer finish or drop what it has, so that the next run starts from quiet.
void Settle(Printer& printer) {
  printer.server->CancelAll("lw");
  printer.device.WaitQuiet(10s);
}

void BM_FirstPageAtTheDevice(benchmark::State& state) {
  Printer& printer = ThePrinter();
  if (!printer.ready) {
    state.SkipWithError("lprint is not installed or did not start");
    return;
  }
  const fs::path list = List(printer.dir.path(), static_cast<int>(state.range(0)));
  const auto words = PrintWords(list, printer.server->Uri("lw"));
  for (auto _ : state) {
    const std::size_t before = printer.device.Received().size();
    const auto start = std::chrono::steady_clock::now();
    testing::Child run(words, {}, printer.dir.path() / "print.out", false);
    bool arrived = false;
    while (!arrived && std::chrono::steady_clock::now() - start < FirstPageLimit) {
      arrived = printer.device.Received().size() > before;
      if (!arrived) std::this_thread::sleep_for(100us);
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!arrived) {
      state.SkipWithError("no page reached the device");
      break;
    }
    // The rest of a long run is not what is measured: ended, and its job cancelled.
    state.PauseTiming();
    run.Stop();
    Settle(printer);
    state.ResumeTiming();
  }
  state.SetLabel("from the program's start to the first page's bytes at the printer's device");
}
BENCHMARK(BM_FirstPageAtTheDevice)->Arg(1)->Arg(32767)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// A whole run of 32,767 distinct labels, each page confirmed by the printer.
void BM_PeakMemoryOfAPageRun(benchmark::State& state) {
  Printer& printer = ThePrinter();
  if (!printer.ready) {
    state.SkipWithError("lprint is not installed or did not start");
    return;
  }
  const fs::path list = List(printer.dir.path(), static_cast<int>(state.range(0)));
  long peak = 0;
  for (auto _ : state) {
    const testing::ProgramRun run = testing::RunProgram(PrintWords(list, printer.server->Uri("lw")));
    if (run.status != 0) {
      state.SkipWithError(("print failed: " + run.errors).c_str());
      break;
    }
    peak = run.peakKilobytes;
    state.PauseTiming();
    Settle(printer);
    state.ResumeTiming();
  }
  state.counters["peak_KiB"] = static_cast<double>(peak);
  state.counters["labels"] = static_cast<double>(state.range(0));
  if (peak >= MemoryLimitKilobytes)
    state.SkipWithError(("peak memory " + std::to_string(peak) + " KiB: 32 MiB or more").c_str());
}
BENCHMARK(BM_PeakMemoryOfAPageRun)->Arg(32767)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace tagsmith
