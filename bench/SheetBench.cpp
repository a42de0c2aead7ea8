// Labels N-up on a stock, as a page printer is sent them: each label drawn into its box
// on the sheet at the printer's resolution, then every line of the full sheet read out.
// The labels are all different and dense (random dots), the worst a run can be.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "pages/LabelStock.h"
#include "pages/SheetLayout.h"

namespace tagsmith::pages {
namespace {

std::vector<DotGrid> DistinctLabels(int count) {
  std::mt19937 random(7);
  std::bernoulli_distribution ink(0.3);
  std::vector<DotGrid> labels;
  for (int k = 0; k < count; ++k) {
    DotGrid grid(540, 72);
    for (int y = 0; y < grid.height; ++y)
      for (int x = 0; x < grid.width; ++x)
        if (ink(random)) grid.Set(x, y);
    labels.push_back(std::move(grid));
  }
  return labels;
}

void BM_SheetOfDistinctLabels(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0));
  const Media letter{"na_letter_8.5x11in", 21590, 27940, 635, 635, 635, 635};
  std::string why;
  const auto plan = PlanSheet(SheetChoice{"letter-2x10"}, letter, why);
  if (!plan) {
    state.SkipWithError(why.c_str());
    return;
  }
  const std::vector<DotGrid> labels = DistinctLabels(static_cast<int>(plan->cells.size()));
  const PageSize size = PageSizeFor(letter, dpi, dpi);
  SheetPage page(size, *plan);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(size.BytesPerLine()));
  for (auto _ : state) {
    for (const DotGrid& label : labels) page.Add(label);
    for (int y = 0; y < size.height; ++y) page.Line(y, line.data());
    benchmark::DoNotOptimize(line.data());
    page.Next();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * labels.size()));
  state.counters["per_label"] = benchmark::Counter(static_cast<double>(labels.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetLabel("items = labels, " + std::to_string(labels.size()) + " a sheet; per_label in seconds");
}
BENCHMARK(BM_SheetOfDistinctLabels)->Arg(203)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

// The same labels a page each, as on a label printer: what a sheet is measured against.
void BM_PageOfEachLabel(benchmark::State& state) {
  const int dpi = static_cast<int>(state.range(0));
  const Media strip{"custom", 11430, 2540, 0, 0, 0, 0};
  const std::vector<DotGrid> labels = DistinctLabels(20);
  const PageSize size = PageSizeFor(strip, dpi, dpi);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(size.BytesPerLine()));
  for (auto _ : state) {
    for (const DotGrid& label : labels) {
      PageRaster page(size, PlaceLabel(strip));
      page.Draw(label);
      for (int y = 0; y < size.height; ++y) page.Line(y, line.data());
      benchmark::DoNotOptimize(line.data());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * labels.size()));
}
BENCHMARK(BM_PageOfEachLabel)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tagsmith::pages
