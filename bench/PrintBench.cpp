// Band transposition, the quit check itself, and a print run of 1,000 labels to a real
// file printer with the real terminal behind every quit check.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <numeric>

#include "Harness.h"
#include "LibraryFixture.h"
#include "RealTerminal.h"
#include "core/LabelStream.h"
#include "core/TransposeBands.h"
#include "host/HostPrinterPort.h"
#include "wizard/services/QuitRequest.h"
#include "wizard/Steps.h"

namespace tagsmith {
namespace {

using testing::Harness;

constexpr int RunLabels = 1000;
const LabelLines RunText{"TAGSMITH STUDIO          ", "1 NOWHERE LANE           ",
                         "EXAMPLETOWN ZZ 00000     ", "                         "};

void BM_TransposeBands(benchmark::State& state) {
  const GraphicBitmap bitmap = testing::PatternBitmap(572);
  for (auto _ : state) benchmark::DoNotOptimize(TransposeBands(bitmap));
}
BENCHMARK(BM_TransposeBands);

// What every key-polling pass and every file or printer operation pays first.
void BM_QuitCheck(benchmark::State& state) {
  RealTerminal real;
  Harness h;
  h.UseTerminal(real.terminal);
  Console& console = h.console();
  console.ArmQuitKey();
  for (auto _ : state) CheckQuit(console);
}
BENCHMARK(BM_QuitCheck);

void BM_PrintRunOf1000LabelsToAFile(benchmark::State& state) {
  RealTerminal real;
  Harness h;
  const std::filesystem::path file = h.root.path() / "printer.prn";
  HostPrinterPort port(file.string());
  h.UseTerminal(real.terminal);
  h.UsePrinter(port);
  Session& session = h.session();
  session.trap.Arm();
  session.console.ArmQuitKey();
  session.state.Bitmap = testing::PatternBitmap(572);
  session.state.LabelCount = RunLabels;
  session.state.Printer = PrinterKind::Ibm;
  session.state.LabelText = RunText;
  const LabelStream stream(TransposeBands(session.state.Bitmap), RunText, PrinterKind::Ibm, RunLabels);
  std::uintmax_t runBytes = 0;
  for (std::size_t k = 0; k < stream.size(); ++k) runBytes += stream[k].bytes.size();

  for (auto _ : state) {
    // The key for "PRESS ANY KEY TO CONTINUE", typed while the labels print.
    if (!real.pty.Type("\r")) state.SkipWithError("the key could not be typed");
    if (PrintRun(session) != Step::FinalMenu) state.SkipWithError("the print run did not reach the final menu");
    state.PauseTiming();
    if (std::filesystem::file_size(file) != runBytes) state.SkipWithError("the printer file holds other bytes");
    std::filesystem::resize_file(file, 0);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(runBytes * state.iterations()));
  state.counters["steps"] = static_cast<double>(stream.size());
}
BENCHMARK(BM_PrintRunOf1000LabelsToAFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tagsmith
