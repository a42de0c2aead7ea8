// Band transposition and a long print run to a printer that discards its bytes.
#include <benchmark/benchmark.h>

#include <random>

#include "PrintBenchSupport.h"
#include "core/TransposeBands.h"
#include "host/SteadyClock.h"
#include "wizard/Steps.h"

namespace tagsmith {
namespace {

GraphicBitmap RandomBitmap() {
  std::mt19937 random(572);
  std::uniform_int_distribution<int> byteValue(0, 255);
  GraphicBitmap bitmap;
  for (auto& b : bitmap) b = static_cast<std::uint8_t>(byteValue(random));
  return bitmap;
}

class DiscardConnection final : public PrinterConnection {
 public:
  explicit DiscardConnection(std::size_t& count) : count_(count) {}
  void Write(std::span<const std::uint8_t> bytes) override { count_ += bytes.size(); }
  void Close() override {}

 private:
  std::size_t& count_;
};

class DiscardPort final : public PrinterPort {
 public:
  std::unique_ptr<PrinterConnection> Open() override { return std::make_unique<DiscardConnection>(bytes); }
  std::size_t bytes = 0;
};

void BM_TransposeBands(benchmark::State& state) {
  const GraphicBitmap bitmap = RandomBitmap();
  for (auto _ : state) benchmark::DoNotOptimize(TransposeBands(bitmap));
}
BENCHMARK(BM_TransposeBands);

void BM_PrintRunOf1000Labels(benchmark::State& state) {
  bench::EnterTerminal terminal;
  SteadyClock clock;
  bench::NoDisk disk;
  DiscardPort port;
  Session session(terminal, clock, disk, port);
  session.trap.Arm();
  session.console.ArmQuitKey();
  session.state.Bitmap = RandomBitmap();
  session.state.LabelCount = 1000;
  session.state.Printer = PrinterKind::Ibm;
  session.state.LabelText = {"TAGSMITH STUDIO          ", "1 NOWHERE LANE           ",
                             "EXAMPLETOWN ZZ 00000     ", "                         "};
  for (auto _ : state) {
    if (PrintRun(session) != Step::FinalMenu) state.SkipWithError("the print run did not reach the final menu");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(port.bytes));
  state.counters["labels"] = benchmark::Counter(1000.0 * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PrintRunOf1000Labels)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tagsmith
