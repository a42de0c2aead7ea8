// The real program printing to a real printer application: `tagsmith print --merge` of
// distinct records to LPrint (LabelWriter 450 driver, 300 dpi, on a socket device that
// is this process's AppSocket listener). Measured: the time from the program's start to
// the first bytes of the first page at the device, for 1 and 32,767 labels, and the
// peak memory of a whole run of 32,767 labels. And, in this process, a label's page made
// as the printer gets it: drawn, turned and encoded as PWG raster by libcups, alone or on
// a sheet of labels.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PrinterApps.h"
#include "ProgramRun.h"
#include "TempDir.h"
#include "core/LabelStream.h"
#include "core/TransposeBands.h"
#include "pages/MediaChoice.h"
#include "pages/PageDocument.h"
#include "pages/PageRaster.h"
#include "pages/SheetLayout.h"
#include "render/DotOutput.h"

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

// Distinct labels: a graphic of its own and an address of its own each.
std::vector<DotGrid> DistinctGrids(int count) {
  std::string stream;
  for (const auto& step : RunHeaderSteps(PrinterKind::Epson)) stream += step.bytes;
  for (int n = 0; n < count; ++n) {
    GraphicBitmap bitmap{};
    for (std::size_t k = 0; k < bitmap.size(); ++k) bitmap[k] = static_cast<std::uint8_t>((k * 2654435761u + n * 40503u) >> 11);
    const LabelLines text{PadLabelLine("MRS. ADDRESSEE NO " + std::to_string(n)), PadLabelLine("1 ELM STREET"),
                          PadLabelLine("SPRINGFIELD"), PadLabelLine("USA " + std::to_string(10000 + n))};
    for (const auto& step : LabelSteps(TransposeBands(bitmap), text, PrinterKind::Epson)) stream += step.bytes;
  }
  return render::LabelGridsOf({reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size()}, PrinterKind::Epson);
}

// Media as LPrint's drivers offer them, sizes and margins in 1/100 mm, and two that
// take the label upright.
const pages::Media AddressLabel{"oe_address-label_1.25x3.5in", 3175, 8890, 100, 100, 525, 525};
const pages::Media Shipping4x6{"na_index-4x6_4x6in", 10160, 15240, 100, 100, 100, 100};
const pages::Media Wide6x4{"custom_6x4in", 15240, 10160, 100, 100, 100, 100};
const pages::Media Label4x2{"custom_4x2in", 10160, 5080, 100, 100, 100, 100};
const pages::Media* const PageMedia[] = {&AddressLabel, &Shipping4x6, &Wide6x4, &Label4x2};

// Takes a document and keeps none of it.
struct Discarding final : render::ByteSink {
  bool Write(const unsigned char*, std::size_t) override { return true; }
};

// A label's page from its dot grid at a printer's resolution, as a job makes it: drawn
// (round dots, turned onto the media where it fits larger so), then written by the job's
// PWG raster writer (libcups packs the lines), 1-bit or, as a printer without black_1
// gets it, 8-bit gray.
void BM_PwgPage(benchmark::State& state) {
  const std::vector<DotGrid> grids = DistinctGrids(64);
  pages::DocumentSetup setup;
  setup.media = *PageMedia[state.range(0)];
  setup.xDpi = setup.yDpi = static_cast<int>(state.range(1));
  setup.rasterType = state.range(2) != 0 ? "sgray_8" : "black_1";
  const pages::Placement placement = pages::PlaceLabel(setup.media);
  const pages::PageSize pageSize = pages::DocumentPageSize(setup);
  Discarding sink;
  const auto writer = pages::MakePageWriter(setup, sink);
  std::size_t k = 0;
  for (auto _ : state) {
    pages::PageRaster page(pageSize, placement);
    page.Draw(grids[k++ % grids.size()]);
    if (!writer->AddPage(pages::LinesOf(page))) {
      state.SkipWithError("the page was not written");
      break;
    }
  }
  char scale[16];
  std::snprintf(scale, sizeof scale, "%.0f%%", placement.scale * 100);
  state.SetLabel(setup.media.name + " " + (placement.turned ? "turned" : "upright") + " at " + scale + ", " +
                 std::to_string(pageSize.width) + " x " + std::to_string(pageSize.height) + ", " + setup.rasterType);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_PwgPage)->ArgNames({"media", "dpi", "gray"})->ArgsProduct({{0, 1, 2, 3}, {203, 300, 600}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The same pages as a printer that takes no PWG raster gets them: a PDF page, or a PNG
// picture (a document a page), at 300 dpi.
void BM_DocumentPage(benchmark::State& state) {
  const std::vector<DotGrid> grids = DistinctGrids(64);
  pages::DocumentSetup setup;
  setup.format = state.range(1) == 0 ? pages::PageFormat::Pdf : pages::PageFormat::Png;
  setup.media = *PageMedia[state.range(0)];
  const pages::Placement placement = pages::PlaceLabel(setup.media);
  const pages::PageSize pageSize = pages::DocumentPageSize(setup);
  Discarding sink;
  auto writer = pages::MakePageWriter(setup, sink);
  std::size_t k = 0;
  for (auto _ : state) {
    pages::PageRaster page(pageSize, placement);
    page.Draw(grids[k++ % grids.size()]);
    if (pages::OnePagePerDocument(setup.format)) writer = pages::MakePageWriter(setup, sink);
    if (!writer->AddPage(pages::LinesOf(page))) {
      state.SkipWithError("the page was not written");
      break;
    }
  }
  if (!writer->Finish()) state.SkipWithError("the document was not finished");
  state.SetLabel(setup.media.name + ", " + pages::FormatName(setup.format, setup.rasterType));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_DocumentPage)->ArgNames({"media", "png"})->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The program's own share of the same pages: drawn and read out line by line (as gray
// where asked), without libcups' packing.
void BM_DrawnPage(benchmark::State& state) {
  const std::vector<DotGrid> grids = DistinctGrids(64);
  const pages::Media& media = *PageMedia[state.range(0)];
  const int dpi = static_cast<int>(state.range(1));
  const bool gray = state.range(2) != 0;
  const pages::Placement placement = pages::PlaceLabel(media);
  const pages::PageSize pageSize = pages::PageSizeFor(media, dpi, dpi);
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(pageSize.BytesPerLine()));
  std::vector<std::uint8_t> line(static_cast<std::size_t>(pageSize.width));
  std::size_t k = 0;
  for (auto _ : state) {
    pages::PageRaster page(pageSize, placement);
    page.Draw(grids[k++ % grids.size()]);
    for (int y = 0; y < pageSize.height; ++y) {
      page.Line(y, bits.data());
      if (gray) pages::GrayLine(bits.data(), pageSize.width, line.data());
      benchmark::DoNotOptimize(gray ? line.data() : bits.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetLabel(media.name + (gray ? ", sgray_8" : ", black_1"));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_DrawnPage)->ArgNames({"media", "dpi", "gray"})->ArgsProduct({{0, 1, 2, 3}, {300}, {0, 1}})->Unit(benchmark::kMicrosecond);

// A sheet of labels as a job sends it: letter-2x10, each of its 20 distinct labels drawn
// into its box as it arrives, then the sheet written as PWG raster; the cost a label.
void BM_PwgSheet(benchmark::State& state) {
  pages::DocumentSetup setup;
  setup.media = {"na_letter_8.5x11in", 21590, 27940, 635, 635, 635, 635};
  setup.xDpi = setup.yDpi = static_cast<int>(state.range(0));
  std::string why;
  const auto plan = pages::PlanSheet(pages::SheetChoice{"letter-2x10"}, setup.media, why);
  if (!plan) {
    state.SkipWithError(why.c_str());
    return;
  }
  const std::vector<DotGrid> grids = DistinctGrids(64);
  Discarding sink;
  const auto writer = pages::MakePageWriter(setup, sink);
  pages::SheetPage sheet(pages::DocumentPageSize(setup), *plan);
  std::size_t k = 0;
  for (auto _ : state) {
    while (!sheet.Add(grids[k++ % grids.size()])) {
    }
    if (!writer->AddPage(pages::LinesOf(sheet))) {
      state.SkipWithError("the sheet was not written");
      break;
    }
    sheet.Next();
  }
  const double labels = static_cast<double>(plan->cells.size());
  state.counters["per_label"] =
      benchmark::Counter(labels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetLabel("a sheet of " + std::to_string(plan->cells.size()) + " labels an iteration; per_label in seconds");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * static_cast<std::int64_t>(labels)));
}
BENCHMARK(BM_PwgSheet)->Arg(203)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tagsmith
