// Page printers: the cost of a label's page at 300 dpi (distinct labels, drawn and
// packed as they go to the printer), of cutting the stream into labels, and the time
// from the start of a run to its first page at a real LPrint, for 1 and 32,767 labels.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "PrinterApps.h"
#include "TempDir.h"
#include "core/LabelStream.h"
#include "core/TransposeBands.h"
#include "pages/IppPrinter.h"
#include "pages/LabelPager.h"
#include "pages/PageRaster.h"

namespace tagsmith {
namespace {

constexpr int DistinctLabels = 64;

std::span<const std::uint8_t> AsBytes(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

BandImage Bands(unsigned seed) {
  GraphicBitmap bitmap{};
  for (std::size_t k = 0; k < bitmap.size(); ++k) bitmap[k] = static_cast<std::uint8_t>((k * 2654435761u + seed * 97u) >> 13);
  return TransposeBands(bitmap);
}

LabelLines Address(int n) {
  return {PadLabelLine("MRS. ADDRESSEE NO " + std::to_string(n)), PadLabelLine(std::to_string(100 + n) + " ELM STREET"),
          PadLabelLine("SPRINGFIELD"), PadLabelLine("USA " + std::to_string(10000 + n))};
}

// The label grids of distinct labels, as the pager cuts them.
std::vector<DotGrid> DistinctGrids() {
  std::vector<DotGrid> grids;
  pages::LabelPager pager([&](const DotGrid& grid) { grids.push_back(grid); });
  for (const auto& step : RunHeaderSteps(PrinterKind::Ibm)) pager.Feed(AsBytes(step.bytes));
  for (int n = 0; n < DistinctLabels; ++n)
    for (const auto& step : LabelSteps(Bands(static_cast<unsigned>(n)), Address(n), PrinterKind::Ibm))
      pager.Feed(AsBytes(step.bytes));
  pager.Finish();
  return grids;
}

void BM_LabelPageAt300Dpi(benchmark::State& state) {
  const std::vector<DotGrid> grids = DistinctGrids();
  // LPrint's LabelWriter: the address label, turned, at 300 dpi.
  const pages::Media address{"oe_address-label_1.25x3.5in", 3175, 8890, 100, 100, 525, 525};
  const pages::PageSize size = pages::PageSizeFor(address, 300, 300);
  pages::PageRaster page(size, pages::PlaceLabel(address));
  std::vector<std::uint8_t> line(static_cast<std::size_t>(size.BytesPerLine()));
  std::size_t k = 0;
  for (auto _ : state) {
    page.Draw(grids[k++ % grids.size()]);
    for (int y = 0; y < size.height; ++y) {
      page.Line(y, line.data());
      benchmark::DoNotOptimize(line.data());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetLabel("one page (a distinct label) a item");
}
BENCHMARK(BM_LabelPageAt300Dpi)->Unit(benchmark::kMicrosecond);

void BM_CutTheStreamIntoLabels(benchmark::State& state) {
  std::vector<std::array<OutputStep, StepsPerLabel>> labels;
  for (int n = 0; n < DistinctLabels; ++n) labels.push_back(LabelSteps(Bands(static_cast<unsigned>(n)), Address(n), PrinterKind::Ibm));
  std::size_t made = 0;
  pages::LabelPager pager([&](const DotGrid&) { ++made; });
  for (const auto& step : RunHeaderSteps(PrinterKind::Ibm)) pager.Feed(AsBytes(step.bytes));
  std::size_t k = 0;
  for (auto _ : state)
    for (const auto& step : labels[k++ % labels.size()]) pager.Feed(AsBytes(step.bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(made));
  state.SetLabel("labels cut");
}
BENCHMARK(BM_CutTheStreamIntoLabels)->Unit(benchmark::kMicrosecond);

// From the open to the first page handed to LPrint (flushed), in a run of N labels;
// the run is then abandoned (its job cancelled).
void BM_FirstPageAtLprint(benchmark::State& state) {
  if (auto missing = testing::LprintServer::Missing()) {
    state.SkipWithError(missing->c_str());
    return;
  }
  static testing::TempDir dir;
  static testing::AppSocketListener device;
  static std::unique_ptr<testing::LprintServer> server;
  if (!server) {
    server = std::make_unique<testing::LprintServer>(dir.path() / "lprint");
    if (!server->Started() || !server->AddPrinter("lw", device.Port(), "dymo_lw-450")) {
      state.SkipWithError("lprint did not start");
      return;
    }
  }
  const LabelStream stream(Bands(1), Address(1), PrinterKind::Ibm, static_cast<int>(state.range(0)));
  PagePrinterRequest request;
  request.target = server->Uri("lw");
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto printer = pages::OpenPagePrinter(request);
    for (std::size_t k = 0; k < RunHeaderStepCount + StepsPerLabel; ++k) {
      const std::string& bytes = stream[k].bytes;
      printer->Write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    printer.reset();
  }
  state.SetLabel("ms to the first page");
}
BENCHMARK(BM_FirstPageAtLprint)->Arg(1)->Arg(32767)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace tagsmith
