// Labels N-up on a label stock, printed by the real program to ippeveprinter (an IPP
// Everywhere office printer that keeps what it is sent). The kept PWG raster is decoded,
// and each label is looked for where the stock puts it, worked out here from the stock's
// published geometry, and compared with the label's dot grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "Harness.h"
#include "LibraryFixture.h"
#include "PrinterApps.h"
#include "TempDir.h"
#include "core/LabelStream.h"
#include "core/TransposeBands.h"
#include "host/HostPrinterPort.h"
#include "render/DotOutput.h"
#include "wizard/Steps.h"

namespace tagsmith::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A label's box on the sheet, in inches.
struct Box {
  double x, y, width, height;
};

GraphicBitmap Graphic(int k) {
  GraphicBitmap bitmap{};
  auto set = [&](int row, int column) {
    bitmap[static_cast<std::size_t>(row * 11 + column / 8)] |= static_cast<std::uint8_t>(0x80 >> (column % 8));
  };
  for (int c = 0; c < 88; ++c) set(0, c), set(51, c);
  for (int r = 0; r < 52; ++r) set(r, 0), set(r, 87), set(r, (r + 17 * k) % 88);
  return bitmap;
}

struct Placed {
  int page, cell, label;
};

// Each label's dots on its page, in the box the stock gives it, and no ink anywhere else.
void ExpectLabelsWhereTheStockPutsThem(const std::vector<RasterPage>& pages, const std::vector<Placed>& placed,
                                       const std::function<Box(int)>& boxOf, const std::vector<DotGrid>& grids,
                                       double dotReach) {
  for (const Placed& p : placed) {
    SCOPED_TRACE("label " + std::to_string(p.label + 1) + " on page " + std::to_string(p.page + 1) + ", box " +
                 std::to_string(p.cell));
    ASSERT_LT(p.page, static_cast<int>(pages.size()));
    const RasterPage& page = pages[static_cast<std::size_t>(p.page)];
    const DotGrid& grid = grids[static_cast<std::size_t>(p.label)];
    const Box box = boxOf(p.cell);
    int missing = 0, stray = 0;
    for (int cy = 0; cy < grid.height; ++cy)
      for (int cx = 0; cx < grid.width; ++cx) {
        const int px = static_cast<int>((box.x + box.width * (cx + 0.5) / grid.width) * page.dpi);
        const int py = static_cast<int>((box.y + box.height * (cy + 0.5) / grid.height) * page.dpi);
        bool neighbours = false;
        for (int ny = cy - 1; ny <= cy + 1; ++ny)
          for (int nx = cx - 1; nx <= cx + 1; ++nx) neighbours = neighbours || grid.At(nx, ny);
        if (grid.At(cx, cy)) missing += !page.At(px, py);
        else if (!neighbours) stray += page.At(px, py);
      }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(stray, 0);
  }
  // The skipped boxes and the rest of the last sheet are blank.
  for (std::size_t n = 0; n < pages.size(); ++n) {
    const RasterPage& page = pages[n];
    int outside = 0;
    for (int y = 0; y < page.height; ++y)
      for (int x = 0; x < page.width; ++x) {
        if (page.bits[static_cast<std::size_t>(y) * page.rowBytes + static_cast<std::size_t>(x / 8)] == 0) {
          x += 7 - x % 8;  // a blank byte: its eight pixels at once
          continue;
        }
        if (!page.At(x, y)) continue;
        bool inside = false;
        for (const Placed& p : placed) {
          if (p.page != static_cast<int>(n)) continue;
          const Box b = boxOf(p.cell);
          const double ix = (x + 0.5) / page.dpi, iy = (y + 0.5) / page.dpi;
          inside = inside || (ix >= b.x - dotReach && ix <= b.x + b.width + dotReach && iy >= b.y - dotReach &&
                              iy <= b.y + b.height + dotReach);
        }
        outside += !inside;
      }
    EXPECT_EQ(outside, 0) << "page " << n + 1;
  }
}

TEST(SheetPrinter, LabelsArriveWhereTheStockPutsThem) {
  if (const auto missing = IppEvePrinter::Missing()) GTEST_SKIP() << *missing;
  const TempDir dir;
  const LibraryFixture library("GRSHEET.DAT", {"ONE", "TWO", "THREE"}, ' ', {Graphic(0), Graphic(1), Graphic(2)});
  library.WriteTo(dir.path() / "lib");
  // 22 labels, each its own: 17 on the first sheet after the 3 skipped, 5 on the second.
  constexpr int Labels = 22, Skip = 3;
  std::string csv = "line1,line2,graphic\r\n";
  const char* const graphics[] = {"ONE", "TWO", "THREE"};
  for (int k = 0; k < Labels; ++k)
    csv += "RECORD " + std::to_string(k + 1) + "," + std::string(static_cast<std::size_t>(k % 5 + 1), 'W') + "," +
           graphics[k % 3] + "\r\n";
  std::ofstream(dir.path() / "list.csv") << csv;

  const fs::path program = fs::absolute(fs::path(std::getenv("TAGSMITH_BUILD_DIR") ? std::getenv("TAGSMITH_BUILD_DIR") : ".") / "tagsmith");
  const std::vector<std::string> common{program.string(), "print", "--printer", "epson", "--library",
                                        (dir.path() / "lib" / "GRSHEET.DAT").string(), "--merge",
                                        (dir.path() / "list.csv").string(), "-q"};
  // The labels' dot grids, from the same run sent to a file.
  std::vector<std::string> toFile = common;
  toFile.insert(toFile.end(), {"--to", (dir.path() / "run.prn").string()});
  ASSERT_EQ(RunToEnd(toFile, {}, dir.path() / "file.log", false, 30s), 0) << IppEvePrinter::FileText(dir.path() / "file.log");
  const std::string stream = IppEvePrinter::FileText(dir.path() / "run.prn");
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size());
  const std::vector<DotGrid> grids = render::LabelGridsOf(bytes, PrinterKind::Epson);
  ASSERT_EQ(grids.size(), static_cast<std::size_t>(Labels));

  IppEvePrinter printer(dir.path() / "printer");
  if (printer.Busy()) GTEST_SKIP() << "other runs of this test held " << IppEvePrinter::LockFile << " for a minute";
  ASSERT_EQ(printer.Problem(), "");
  std::vector<std::string> toPrinter = common;
  toPrinter.insert(toPrinter.end(), {"--to", printer.Uri(), "--stock", "letter-2x10", "--skip", std::to_string(Skip),
                                     "--offset", "1.5mm,-0.02in"});
  const int status = RunToEnd(toPrinter, {}, dir.path() / "print.log", false, 60s);
  ASSERT_EQ(status, 0) << IppEvePrinter::FileText(dir.path() / "print.log") << printer.Log();

  // One job, its pages Letter at the printer's finest resolution.
  const std::vector<fs::path> kept = printer.Kept();
  ASSERT_EQ(kept.size(), 1u) << printer.Log();
  std::string error;
  const std::vector<RasterPage> pages = DecodePwg(kept[0], error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(pages.size(), 2u);
  for (const RasterPage& page : pages) {
    EXPECT_EQ(page.dpi, 600);
    EXPECT_EQ(page.width, 8.5 * 600);
    EXPECT_EQ(page.height, 11 * 600);
  }

  // 4 x 1 in labels, 2 across and 10 down, the first at 0.15625 in, 0.5 in, 4.1875 in
  // apart across and 1 in down; moved 1.5 mm right and 0.02 in up. The 4 1/2 x 1 in label
  // fills the width (8/9 of its size), centred in the height.
  const double scale = 4 / 4.5, offsetX = 1.5 / 25.4, offsetY = -0.02;
  auto boxOf = [&](int cell) {
    const int column = cell % 2, row = cell / 2;
    return Box{0.15625 + column * 4.1875 + offsetX, 0.5 + row * 1.0 + offsetY + (1 - scale) / 2, 4.5 * scale, scale};
  };
  std::vector<Placed> placed;
  for (int k = 0; k < Labels; ++k) placed.push_back({(k + Skip) / 20, (k + Skip) % 20, k});
  ExpectLabelsWhereTheStockPutsThem(pages, placed, boxOf, grids, 1.0 / 60 * scale);

  // The preview draws the same pages, byte for byte.
  const int preview = RunToEnd({program.string(), "preview", (dir.path() / "run.prn").string(), "--stock",
                                "letter-2x10", "--skip", std::to_string(Skip), "--offset", "1.5mm,-0.02in", "--dpi",
                                "600", "-o", (dir.path() / "preview.pwg").string()},
                               {}, dir.path() / "preview.log", false, 30s);
  ASSERT_EQ(preview, 0) << IppEvePrinter::FileText(dir.path() / "preview.log");
  EXPECT_TRUE(IppEvePrinter::FileText(dir.path() / "preview.pwg") == IppEvePrinter::FileText(kept[0]));

  // The doctor tells the sheet, and that this stock starts inside the printer's 0.25 in
  // margins.
  const std::vector<std::string> settings{"TAGSMITH_PRINTER=" + printer.Uri(), "TAGSMITH_STOCK=letter-2x10"};
  RunToEnd({program.string(), "doctor"}, settings, dir.path() / "doctor.log", false, 30s);
  const std::string doctor = IppEvePrinter::FileText(dir.path() / "doctor.log");
  EXPECT_NE(doctor.find("N-up on the stock letter-2x10: 20 labels a sheet of na_letter_8.5x11in at 600 dpi, each at "
                        "89% of its size; some labels reach into the printer's margins"),
            std::string::npos)
      << doctor;

  // The setting does what --stock does: the strip, 4 1/2 x 1 in labels at their own size
  // one under the other, centred on Letter inside its margins (x 2 in, first at 0.5 in).
  const std::vector<std::string> stripSetting{"TAGSMITH_STOCK=strip"};
  std::vector<std::string> three = common;
  three.insert(three.end(), {"--to", printer.Uri(), "--from-record", "20"});
  ASSERT_EQ(RunToEnd(three, stripSetting, dir.path() / "strip.log", false, 60s), 0)
      << IppEvePrinter::FileText(dir.path() / "strip.log");
  std::vector<fs::path> now = printer.Kept();
  ASSERT_EQ(now.size(), 2u);
  const fs::path second = now[0] == kept[0] ? now[1] : now[0];
  const std::vector<RasterPage> strip = DecodePwg(second, error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(strip.size(), 1u);
  ExpectLabelsWhereTheStockPutsThem(strip, {{0, 0, 19}, {0, 1, 20}, {0, 2, 21}},
                                    [](int cell) { return Box{2, 0.5 + cell, 4.5, 1}; }, grids, 1.0 / 60);

  // The wizard's print run on the stock: three labels from the first box on, one sheet.
  HostPrinterPort port(printer.Uri());
  SheetRequest sheet;
  sheet.stock = "a4-2x8";
  port.SetSheet(sheet);
  port.SetMedia("iso_a4_210x297mm");
  Harness h;
  h.UsePrinter(port);
  h.state().Bitmap = Graphic(1);
  h.state().Printer = PrinterKind::Ibm;
  h.state().LabelCount = 3;
  const LabelLines text{PadLabelLine("FROM THE"), PadLabelLine("WIZARD"), PadLabelLine(""), PadLabelLine("")};
  h.state().LabelText = text;
  EXPECT_FALSE(h.Run(Step::PrintRun));  // waits at PRESS ANY KEY TO CONTINUE
  EXPECT_EQ(h.Text(24, 27, 25), "PRESS ANY KEY TO CONTINUE");
  now = printer.Kept();
  ASSERT_EQ(now.size(), 3u) << printer.Log();
  std::sort(now.begin(), now.end(), [](const fs::path& a, const fs::path& b) {
    return std::stoi(a.filename().string()) < std::stoi(b.filename().string());
  });
  const std::vector<RasterPage> a4 = DecodePwg(now.back(), error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(a4.size(), 1u);
  EXPECT_NEAR(a4[0].width, 210 / 25.4 * 600, 1);
  std::string run;
  const LabelStream wizardStream(TransposeBands(Graphic(1)), text, PrinterKind::Ibm, 3);
  for (std::size_t k = 0; k < wizardStream.size(); ++k) run += wizardStream[k].bytes;
  const std::vector<DotGrid> wizardGrids =
      render::LabelGridsOf({reinterpret_cast<const std::uint8_t*>(run.data()), run.size()}, PrinterKind::Ibm);
  // 99.1 x 33.9 mm boxes, 2 across from 4.65 mm, 12.9 mm, 101.6 x 33.9 mm apart; the label
  // fills the width.
  const double a4Scale = 99.1 / 114.3;
  ExpectLabelsWhereTheStockPutsThem(
      a4, {{0, 0, 0}, {0, 1, 1}, {0, 2, 2}},
      [&](int cell) {
        return Box{(4.65 + (cell % 2) * 101.6) / 25.4,
                   (12.9 + (cell / 2) * 33.9) / 25.4 + (33.9 / 25.4 - a4Scale) / 2, 4.5 * a4Scale, a4Scale};
      },
      wizardGrids, 1.0 / 60 * a4Scale);
}

// The wizard reads the stock from its settings; a calibration it cannot read is refused
// before the screen is taken (the stock itself is looked up when the printer is opened).
TEST(SheetPrinter, TheWizardRefusesAnOffsetItCannotRead) {
  const TempDir dir;
  const fs::path program = fs::absolute(fs::path(std::getenv("TAGSMITH_BUILD_DIR") ? std::getenv("TAGSMITH_BUILD_DIR") : ".") / "tagsmith");
  const int status = RunToEnd({program.string()},
                              {"TAGSMITH_PRINTER=ipp://127.0.0.1:9/ipp/print", "TAGSMITH_STOCK=letter-2x10",
                               "TAGSMITH_OFFSET=2,3"},
                              dir.path() / "wizard.log", false, 10s);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(IppEvePrinter::FileText(dir.path() / "wizard.log"),
            "tagsmith: TAGSMITH_OFFSET: the offset must be X,Y, each in mm or in, such as 1.5mm,-0.02in (got '2,3')\n");
}

}  // namespace
}  // namespace tagsmith::testing
