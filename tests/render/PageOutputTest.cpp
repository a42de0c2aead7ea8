// The outputs of the renderer: pages (PDF, PNG, SVG), the dot grid as PBM, the terminal.
#include <cairo.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "PrinterBytes.h"
#include "ProgramRun.h"
#include "TempDir.h"
#include "render/CairoPages.h"
#include "render/DotOutput.h"
#include "render/PageLayout.h"
#include "render/TerminalDrawing.h"
#include "render/TerminalPages.h"

namespace tagsmith::render {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using tagsmith::testing::FileText;
using tagsmith::testing::TempDir;

std::size_t Count(const std::string& text, const std::regex& pattern) {
  return static_cast<std::size_t>(std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()));
}

DotStrip Strip(const LabelRun& run) { return InterpretStream(Bytes(LabelStream(run).bytes), run.family).strip; }

struct SurfaceRelease {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Image = std::unique_ptr<cairo_surface_t, SurfaceRelease>;

// Grey level 0-255 of a pixel of an RGB24 or ARGB32 image.
int Grey(cairo_surface_t* image, int x, int y) {
  const unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  std::uint32_t pixel;
  std::memcpy(&pixel, data + y * stride + x * 4, sizeof pixel);
  return static_cast<int>(((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF)) / 3;
}

TEST(PagePlan, PagesOfNLabelsAndANewPageAtEachFormFeed) {
  struct Case {
    const char* name;
    std::size_t labels;
    std::vector<std::size_t> formStarts;
    std::size_t perPage;
    std::vector<PageSpan> pages;
  };
  const Case cases[] = {
      {"none", 0, {}, 10, {}},
      {"one short page", 3, {}, 10, {{0, 3}}},
      {"even pages", 20, {}, 10, {{0, 10}, {10, 10}}},
      {"last page shorter", 23, {}, 10, {{0, 10}, {10, 10}, {20, 3}}},
      {"form feed", 12, {11}, 10, {{0, 10}, {10, 1}, {11, 1}}},
      {"form feed at the very end", 11, {11}, 10, {{0, 10}, {10, 1}}},
      {"one to a page", 3, {}, 1, {{0, 1}, {1, 1}, {2, 1}}},
  };
  for (const Case& c : cases) EXPECT_EQ(PlanPages(c.labels, c.formStarts, c.perPage), c.pages) << c.name;
}

TEST(PageFiles, NamesOfPageFiles) {
  EXPECT_EQ(PageFileNames(PageFileFormat::Pdf, "out/labels.pdf", 12), (std::vector<fs::path>{"out/labels.pdf"}));
  EXPECT_EQ(PageFileNames(PageFileFormat::Png, "out/labels.png", 1), (std::vector<fs::path>{"out/labels.png"}));
  const std::vector<fs::path> twelve = PageFileNames(PageFileFormat::Svg, "out/labels.svg", 12);
  ASSERT_EQ(twelve.size(), 12u);
  EXPECT_EQ(twelve[0], "out/labels-01.svg");
  EXPECT_EQ(twelve[11], "out/labels-12.svg");
}

TEST(PageFiles, AThousandEqualLabelsMakeASmallPdfThatDrawsTheLabelOnce) {
  const TempDir dir;
  LabelRun run;
  run.bitmap = RandomBitmap(7);
  run.lines = {"A THOUSAND", "EQUAL", "LABELS", "IN ONE PDF"};
  run.count = 1000;
  const DotStrip strip = Strip(run);
  const std::vector<PageSpan> pages = PlanPages(strip.LabelCount(), strip.formStarts, 10);
  const fs::path out = dir.path() / "labels.pdf";
  EXPECT_EQ(WritePageFiles(strip, pages, PageFileFormat::Pdf, out, PageLook{}), std::vector<fs::path>{out});
  const std::string pdf = FileText(out);
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
  EXPECT_LT(pdf.size(), 2u * 1024 * 1024);
  EXPECT_EQ(Count(pdf, std::regex("/Type /Page\\b")), 100u);
  EXPECT_EQ(Count(pdf, std::regex("/Subtype /Form")), 1u);
  // 4 1/2 x 10 in.
  EXPECT_NE(pdf.find("/MediaBox [ 0 0 324 720 ]"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path() / ("labels.pdf.partial-" + std::to_string(::getpid()))));
}

TEST(PageFiles, PngPagesShowRoundDotsThatTouchAndAFaintOutline) {
  const TempDir dir;
  constexpr int Dpi = 288;  // 4 pixels for each 1/72 in row
  struct Case {
    const char* name;
    std::optional<std::string> spacing;
    bool outline;
    bool gapBetweenBands;
  };
  const Case cases[] = {
      {"wizard spacing", std::nullopt, true, false},
      {"no outline", std::nullopt, false, false},
      {"ESC A 9", "\x1b" "A\x09", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LabelRun run;
    run.bitmap = FullBitmap();
    run.family = PrinterFamily::Epson;
    run.spacing = c.spacing;
    run.count = 3;
    const DotStrip strip = Strip(run);
    const fs::path out = dir.path() / "page.png";
    const auto files = WritePageFiles(strip, PlanPages(strip.LabelCount(), strip.formStarts, 2), PageFileFormat::Png,
                                      out, PageLook{c.outline, Dpi});
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], dir.path() / "page-1.png");
    const Image first(cairo_image_surface_create_from_png(files[0].c_str()));
    ASSERT_EQ(cairo_surface_status(first.get()), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(first.get()), 1296);  // 4.5 in
    EXPECT_EQ(cairo_image_surface_get_height(first.get()), 576);  // 2 labels
    const Image second(cairo_image_surface_create_from_png(files[1].c_str()));
    ASSERT_EQ(cairo_surface_status(second.get()), CAIRO_STATUS_SUCCESS);
    // Three labels at 1.125 in reach into a fourth.
    EXPECT_EQ(cairo_image_surface_get_height(second.get()), c.gapBetweenBands ? 576 : 288);

    // At dot column 20: the middle of rows 3 and 7 of band 0, the edge between rows 7 and
    // 8, and the middle of row 8, which is band 1's first row or the gap under band 0.
    const int x = 20 * Dpi / 120 + 1;
    EXPECT_LT(Grey(first.get(), x, 3 * 4 + 2), 64);
    EXPECT_LT(Grey(first.get(), x, 7 * 4 + 2), 64);
    if (c.gapBetweenBands) {
      EXPECT_GT(Grey(first.get(), x, 8 * 4 + 2), 250);
    } else {
      EXPECT_LT(Grey(first.get(), x, 8 * 4), 64);
      EXPECT_LT(Grey(first.get(), x, 8 * 4 + 2), 64);
    }
    // Between the graphic and the text the paper is white; at the right edge the outline shows.
    EXPECT_GT(Grey(first.get(), 100 * Dpi / 120, 80), 250);
    const int edge = Grey(first.get(), 1295, 144);
    if (c.outline) {
      EXPECT_LT(edge, 250);
      EXPECT_GT(edge, 100);
    } else {
      EXPECT_GT(edge, 250);
    }
  }
}

TEST(PageFiles, SvgOfOnePageIsWrittenUnderItsOwnName) {
  const TempDir dir;
  LabelRun run;
  run.lines = {"SVG", "", "", ""};
  const DotStrip strip = Strip(run);
  const fs::path out = dir.path() / "label.svg";
  EXPECT_EQ(WritePageFiles(strip, PlanPages(1, {}, 10), PageFileFormat::Svg, out, PageLook{}), std::vector<fs::path>{out});
  const std::string svg = FileText(out);
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("width=\"324"), std::string::npos);
}

TEST(PageFiles, AFileThatCannotBeWrittenIsNamedAndNothingIsLeftBehind) {
  const TempDir dir;
  LabelRun run;
  const DotStrip strip = Strip(run);
  const fs::path out = dir.path() / "missing" / "labels.pdf";
  for (PageFileFormat format : {PageFileFormat::Pdf, PageFileFormat::Png, PageFileFormat::Svg}) {
    try {
      WritePageFiles(strip, PlanPages(1, {}, 10), format, out, PageLook{});
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(out.string()), std::string::npos) << error.what();
    }
  }
  EXPECT_THROW(WriteStripPbmFile(strip, out), std::runtime_error);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(DotOutputs, PbmHoldsEveryLabelOnTheDotGrid) {
  LabelRun run;
  run.bitmap = RandomBitmap(9);
  run.count = 3;
  const DotStrip strip = Strip(run);
  std::ostringstream out;
  ASSERT_TRUE(WriteStripPbm(strip, out));
  const std::string pbm = out.str();
  const std::string header = "P4\n540 216\n";
  ASSERT_EQ(pbm.substr(0, header.size()), header);
  ASSERT_EQ(pbm.size(), header.size() + 68u * 216);
  int wrong = 0;
  for (int label = 0; label < 3; ++label)
    for (int row = 0; row < 72; ++row)
      for (int x = 0; x < 88; ++x) {
        const std::size_t at = header.size() + static_cast<std::size_t>((label * 72 + row) * 68 + x / 8);
        const bool dot = (static_cast<unsigned char>(pbm[at]) & (0x80 >> (x % 8))) != 0;
        if (dot != (row < BitmapRows && BitmapDot(run.bitmap, row, x))) ++wrong;
      }
  EXPECT_EQ(wrong, 0);
}

TEST(DotOutputs, TerminalDrawsEachLabelOnceWithTheCountOfRepeats) {
  LabelRun run;
  run.bitmap = FullBitmap();
  run.count = 3;
  const DotStrip same = Strip(run);
  const std::string label = DrawHalfBlocks(LabelGrid(same.Label(0)), 80);
  std::string rule;
  for (int i = 0; i < 80; ++i) rule += "\u2500";
  rule += "\n";
  EXPECT_EQ(DrawStripInTerminal(same, 80, true), rule + label + "(and 2 more the same)\n" + rule);
  EXPECT_EQ(DrawStripInTerminal(same, 80, false), label + "(and 2 more the same)\n");
  // A 4 1/2 x 1 in label 80 columns wide: 18 half-block rows, 9 lines.
  EXPECT_EQ(std::count(label.begin(), label.end(), '\n'), 9);

  // Labels that differ from the one before are drawn each.
  const StreamReading formFeed = InterpretStream(Bytes("\x1b@" "A\fB"), PrinterFamily::Epson);
  const std::string drawn = DrawStripInTerminal(formFeed.strip, 40, false);
  EXPECT_NE(drawn.find("(and 9 more the same)"), std::string::npos);
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\n'), 3 * 5 + 1);
}

}  // namespace
}  // namespace tagsmith::render
