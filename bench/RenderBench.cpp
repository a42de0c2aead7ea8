// The preview of long print runs: reading the printer stream and writing the PDF, and PNG pages.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "PrinterBytes.h"
#include "TempDir.h"
#include "render/CairoPages.h"
#include "render/PageLayout.h"
#include "render/StreamInterpreter.h"

namespace tagsmith::render {
namespace {

namespace fs = std::filesystem;

std::string PrintRun(int count) {
  testing::LabelRun run;
  run.bitmap = testing::RandomBitmap(572);
  run.lines = {"BENCHMARK LABEL", "Tagsmith Studio", "1 Nowhere Lane", "Exampletown"};
  run.count = count;
  run.family = PrinterFamily::Ibm;
  return testing::LabelStream(run).bytes;
}

void BM_InterpretStream(benchmark::State& state) {
  const std::string stream = PrintRun(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(InterpretStream(testing::Bytes(stream), PrinterFamily::Ibm));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_InterpretStream)->Arg(1000)->Arg(32767)->Unit(benchmark::kMillisecond);

// All of `tagsmith preview RUN -o labels.pdf` but reading the file: the stream read, cut
// into pages of 10 and drawn into a PDF on disk.
void BM_PreviewToPdf(benchmark::State& state) {
  const std::string stream = PrintRun(static_cast<int>(state.range(0)));
  const fs::path out = fs::temp_directory_path() / ("tagsmith-bench-" + std::to_string(::getpid()) + ".pdf");
  for (auto _ : state) {
    const StreamReading reading = InterpretStream(testing::Bytes(stream), PrinterFamily::Ibm);
    const auto pages = PlanPages(reading.strip.LabelCount(), reading.strip.formStarts, 10);
    WritePageFiles(reading.strip, pages, PageFileFormat::Pdf, out, PageLook{});
  }
  state.counters["pdf_bytes"] = static_cast<double>(fs::file_size(out));
  fs::remove(out);
}
BENCHMARK(BM_PreviewToPdf)->Arg(1000)->Arg(32767)->Unit(benchmark::kMillisecond);

// The same to PNG pages at the default 200 dpi: one file a page, mostly compression.
void BM_PreviewToPng(benchmark::State& state) {
  const std::string stream = PrintRun(static_cast<int>(state.range(0)));
  const tagsmith::testing::TempDir folder;
  std::size_t pageCount = 0;
  for (auto _ : state) {
    const StreamReading reading = InterpretStream(testing::Bytes(stream), PrinterFamily::Ibm);
    const auto pages = PlanPages(reading.strip.LabelCount(), reading.strip.formStarts, 10);
    pageCount = WritePageFiles(reading.strip, pages, PageFileFormat::Png, folder.path() / "labels.png", PageLook{}).size();
  }
  state.counters["pages"] = static_cast<double>(pageCount);
  state.counters["per_page"] = benchmark::Counter(static_cast<double>(pageCount) * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PreviewToPng)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tagsmith::render
