// The outputs of the renderer: pages (PDF, PNG, SVG), the dot grid as PBM, the terminal.
#include <cairo.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/wait.h>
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
#include "host/OnDemandModule.h"
#include "render/DotOutput.h"
#include "render/DrawingModule.h"
#include "render/PageFiles.h"
#include "render/PageLayout.h"
#include "render/PendingFile.h"
#include "render/TerminalDrawing.h"

namespace tagsmith::render {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using tagsmith::testing::FileText;
using tagsmith::testing::TempDir;

std::size_t Count(const std::string& text, const std::regex& pattern) {
  return static_cast<std::size_t>(std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()));
}

const DrawingModule* Module() {
  std::string error;
  const DrawingModule* module = OpenModule<DrawingModule>(DrawingModuleName, DrawingModuleEntry, DrawingModuleVersion, error);
  EXPECT_NE(module, nullptr) << error;
  return module;
}

struct PageSpan {
  std::size_t firstLabel = 0;
  std::size_t labelCount = 0;
  bool operator==(const PageSpan&) const = default;
};

class PageKeeper : public PageSink {
 public:
  void Page(const PrintedPage& page) override {
    EXPECT_EQ(page.number, spans.size());
    spans.push_back({page.firstLabel, page.labelCount});
    grids.push_back(page.dots);
  }
  std::vector<PageSpan> spans;
  std::vector<DotGrid> grids;
};

// The pages of a stream, as the preview cuts them.
PageKeeper Pages(const std::string& stream, PrinterKind family, std::size_t perPage) {
  PageKeeper keeper;
  Pager pager(perPage, keeper);
  StreamReader reader(family, pager);
  reader.Feed(stream);
  reader.Finish();
  pager.Finish();
  return keeper;
}

// Writes the pages of a stream as `tagsmith preview` does; gives the files written.
std::vector<fs::path> WritePages(const std::string& stream, PrinterKind family, std::size_t perPage,
                                 PageFileFormat format, const fs::path& out, const PageLook& look) {
  const std::size_t count = Pages(stream, family, perPage).spans.size();
  PageFiles files(format, out, count, look, Module());
  Pager pager(perPage, files);
  StreamReader reader(family, pager);
  reader.Feed(stream);
  reader.Finish();
  pager.Finish();
  return files.Finish();
}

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

// Labels with one dot each, one inch apart; a form feed (to the next 11 in) before each
// label of formStarts, which are multiples of 11.
std::string DottedLabels(std::size_t labels, const std::vector<std::size_t>& formStarts) {
  std::string stream = "\x1b@";
  for (std::size_t label = 0; label < labels; ++label) {
    if (label > 0)
      stream += std::find(formStarts.begin(), formStarts.end(), label) != formStarts.end() ? "\f" : "\x1bJ\xd8";
    stream += "\x1bK\x01" + std::string(1, '\0') + "\x80\r";
  }
  return stream;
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
      {"one label", 1, {}, 10, {{0, 1}}},
      {"one short page", 3, {}, 10, {{0, 3}}},
      {"even pages", 20, {}, 10, {{0, 10}, {10, 10}}},
      {"last page shorter", 23, {}, 10, {{0, 10}, {10, 10}, {20, 3}}},
      {"form feed", 12, {11}, 10, {{0, 10}, {10, 1}, {11, 1}}},
      {"one to a page", 3, {}, 1, {{0, 1}, {1, 1}, {2, 1}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Pages(DottedLabels(c.labels, c.formStarts), PrinterKind::Epson, c.perPage).spans, c.pages) << c.name;
}

TEST(PagePlan, APageOnWhichNothingWasPrintedIsNoPageAndAPageIsAsWideAsItsWidestLine) {
  // The rest of a form after its labels, and form feeds on blank paper, make no pages.
  const PageKeeper blank = Pages("\x1b@\f\f\f", PrinterKind::Epson, 10);
  EXPECT_TRUE(blank.spans.empty());
  const PageKeeper twoForms = Pages("\x1b@A\f\f\fB\f", PrinterKind::Epson, 10);
  EXPECT_EQ(twoForms.spans, (std::vector<PageSpan>{{0, 10}, {33, 10}}));
  // A short line keeps the label's 4 1/2 in; a line of 60 characters makes the page 6 in.
  const PageKeeper widths = Pages("\x1b@A\r\n\f" + std::string(60, 'W'), PrinterKind::Epson, 10);
  ASSERT_EQ(widths.grids.size(), 2u);
  EXPECT_EQ(widths.grids[0].width, LabelGridColumns);
  EXPECT_GT(widths.grids[1].width, 59 * 12);
  EXPECT_LE(widths.grids[1].width, 60 * 12 + 1);
}

TEST(PageFiles, NamesOfPageFiles) {
  EXPECT_EQ(PageFileNames(PageFileFormat::Pdf, "out/labels.pdf", 12), (std::vector<fs::path>{"out/labels.pdf"}));
  EXPECT_EQ(PageFileNames(PageFileFormat::Png, "out/labels.png", 1), (std::vector<fs::path>{"out/labels.png"}));
  const std::vector<fs::path> twelve = PageFileNames(PageFileFormat::Svg, "out/labels.svg", 12);
  ASSERT_EQ(twelve.size(), 12u);
  EXPECT_EQ(twelve[0], "out/labels-01.svg");
  EXPECT_EQ(twelve[11], "out/labels-12.svg");
}

TEST(PageFiles, APdfPageIsOneSharpImageOfItsDots) {
  const TempDir dir;
  LabelRun run;
  run.bitmap = RandomBitmap(7);
  run.lines = {"A THOUSAND", "EQUAL", "LABELS", "IN ONE PDF"};
  run.count = 1000;
  const std::string stream = LabelStream(run).bytes;
  const fs::path out = dir.path() / "labels.pdf";
  EXPECT_EQ(WritePages(stream, run.family, 10, PageFileFormat::Pdf, out, PageLook{}), std::vector<fs::path>{out});
  const std::string pdf = FileText(out);
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
  EXPECT_LT(pdf.size(), 2u * 1024 * 1024);
  EXPECT_EQ(Count(pdf, std::regex("/Type /Page\\b")), 100u);
  EXPECT_EQ(Count(pdf, std::regex("/ImageMask true")), 100u);
  // 4 1/2 x 10 in.
  EXPECT_NE(pdf.find("/MediaBox [ 0 0 324 720 ]"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path() / ("labels.pdf.partial-" + std::to_string(::getpid()))));

  // The first image is the first page's grid, bit for bit, never smoothed.
  const std::size_t image = pdf.find("/ImageMask true");
  const std::size_t dictionary = pdf.rfind("<<", image);
  const std::string head = pdf.substr(dictionary, pdf.find(">>", image) - dictionary);
  EXPECT_NE(head.find("/Width 540"), std::string::npos) << head;
  EXPECT_NE(head.find("/Height 720"), std::string::npos) << head;
  EXPECT_NE(head.find("/Interpolate false"), std::string::npos) << head;
  EXPECT_NE(head.find("/BitsPerComponent 1"), std::string::npos) << head;
  const std::size_t data = pdf.find("stream", image) + std::string("stream").size();
  const std::size_t begin = data + (pdf[data] == '\r' ? 2 : 1);
  std::vector<unsigned char> bits(68u * 720);
  uLongf size = bits.size();
  ASSERT_EQ(uncompress(bits.data(), &size, reinterpret_cast<const Bytef*>(pdf.data() + begin),
                       static_cast<uLong>(pdf.size() - begin)), Z_OK);
  ASSERT_EQ(size, bits.size());
  const PageKeeper pages = Pages(stream, run.family, 10);
  ASSERT_FALSE(pages.grids.empty());
  // An image mask paints where its samples are 0, unless /Decode [1 0] makes it 1.
  const bool inverted = head.find("/Decode [1 0]") == std::string::npos;
  int wrong = 0;
  for (std::size_t i = 0; i < bits.size(); ++i)
    if ((inverted ? static_cast<unsigned char>(~bits[i]) : bits[i]) != pages.grids[0].bits[i]) ++wrong;
  EXPECT_EQ(wrong, 0);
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
    run.family = PrinterKind::Epson;
    run.spacing = c.spacing;
    run.count = 3;
    const fs::path out = dir.path() / "page.png";
    const auto files = WritePages(LabelStream(run).bytes, run.family, 2, PageFileFormat::Png, out, PageLook{c.outline, Dpi});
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
    // Between the graphic and the text the paper is white; at the right edge the outline
    // shows, faint: every other pixel of a 1-bit image.
    EXPECT_GT(Grey(first.get(), 100 * Dpi / 120, 80), 250);
    int edge = 0;
    for (int y = 140; y < 150; ++y) edge += Grey(first.get(), 1295, y);
    edge /= 10;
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
  const fs::path out = dir.path() / "label.svg";
  EXPECT_EQ(WritePages(LabelStream(run).bytes, run.family, 10, PageFileFormat::Svg, out, PageLook{}),
            std::vector<fs::path>{out});
  const std::string svg = FileText(out);
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("width=\"324"), std::string::npos);
}

TEST(PageFiles, SvgDrawsEachRowsRunsOfDotsAsRoundEndedStrokes) {
  DotGrid page(LabelGridColumns, LabelGridRows);
  page.Set(0, 0);
  page.Set(1, 0);
  page.Set(2, 0);  // a run of three
  page.Set(10, 0);  // a lone dot
  page.Set(5, 3);
  const std::string svg = PageSvg(page, 1, false);
  // In tenths of a point: dot x at 6x + 3, row y at 10y + 5; a run of n is a stroke of 6(n-1).
  EXPECT_NE(svg.find("d=\"M3 5h12m48 0h0M33 35h0\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("stroke-linecap=\"round\""), std::string::npos);
  EXPECT_NE(svg.find("stroke-width=\"12\""), std::string::npos);  // 1/60 in
  EXPECT_EQ(svg.find("<rect x="), std::string::npos);
  EXPECT_NE(PageSvg(page, 1, true).find("<rect x="), std::string::npos);
}

TEST(PageFiles, AFileThatCannotBeWrittenIsNamedAndNothingIsLeftBehind) {
  const TempDir dir;
  LabelRun run;
  run.bitmap = FullBitmap();
  const std::string stream = LabelStream(run).bytes;
  const fs::path out = dir.path() / "missing" / "labels.pdf";
  for (PageFileFormat format : {PageFileFormat::Pdf, PageFileFormat::Png, PageFileFormat::Svg}) {
    try {
      WritePages(stream, run.family, 10, format, out, PageLook{});
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(out.string()), std::string::npos) << error.what();
    }
  }
  EXPECT_THROW(PendingFile{out}, std::runtime_error);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(PageFiles, AStaleTemporaryFileOfAKilledRunIsRemovedByTheNextRun) {
  const TempDir dir;
  const fs::path out = dir.path() / "labels.pdf";
  // A process that is gone: a child that has ended and been waited for.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  int ignored = 0;
  ::waitpid(child, &ignored, 0);
  const fs::path stale = dir.Write("labels.pdf.partial-" + std::to_string(child), "half a PDF");
  // One of a run still going (this very process's parent) is left alone.
  const fs::path running = dir.Write("labels.pdf.partial-" + std::to_string(::getppid()), "being written");
  LabelRun run;
  run.bitmap = FullBitmap();
  WritePages(LabelStream(run).bytes, run.family, 10, PageFileFormat::Pdf, out, PageLook{});
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists(out));

  // PNG pages: a killed run of another page count numbered its pages otherwise (12 pages:
  // labels-05.png; 3: labels-2.png). This one-page run removes them too, and leaves
  // files that are not its pages and a run still going.
  const fs::path png = dir.path() / "labels.png";
  const std::string dead = ".partial-" + std::to_string(child);
  const std::vector<fs::path> stalePages = {dir.Write("labels.png" + dead, "a"), dir.Write("labels-05.png" + dead, "b"),
                                            dir.Write("labels-12.png" + dead, "c"), dir.Write("labels-2.png" + dead, "d")};
  const std::vector<fs::path> others = {dir.Write("labels-x.png" + dead, "e"), dir.Write("labels-2.pdf" + dead, "f"),
                                        dir.Write("mylabels-2.png" + dead, "g"), dir.Write("labels--2.png" + dead, "h"),
                                        dir.Write("labels-3.png.partial-" + std::to_string(::getppid()), "i")};
  EXPECT_EQ(WritePages(LabelStream(run).bytes, run.family, 10, PageFileFormat::Png, png, PageLook{}),
            std::vector<fs::path>{png});
  for (const fs::path& file : stalePages) EXPECT_FALSE(fs::exists(file)) << file;
  for (const fs::path& file : others) EXPECT_TRUE(fs::exists(file)) << file;
}

class StringSink : public ByteSink {
 public:
  bool Write(const unsigned char* data, std::size_t size) override {
    text.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
  std::string text;
};

TEST(DotOutputs, PbmHoldsEveryLabelOnTheDotGrid) {
  LabelRun run;
  run.bitmap = RandomBitmap(9);
  run.count = 3;
  StringSink out;
  PbmStrip pbmStrip(out, 3, LabelGridColumns);
  StreamReader reader(run.family, pbmStrip);
  reader.Feed(LabelStream(run).bytes);
  reader.Finish();
  ASSERT_TRUE(pbmStrip.Written());
  const std::string& pbm = out.text;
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

std::string Terminal(const std::string& stream, int columns, bool outline) {
  std::string drawn;
  TerminalStrip terminal(columns, outline, [&](const std::string& text) {
    drawn += text;
    return true;
  });
  StreamReader reader(PrinterKind::Epson, terminal);
  reader.Feed(stream);
  reader.Finish();
  EXPECT_TRUE(terminal.Finish());
  return drawn;
}

TEST(DotOutputs, TerminalDrawsEachLabelOnceWithTheCountOfRepeats) {
  LabelRun run;
  run.bitmap = FullBitmap();
  run.count = 3;
  run.family = PrinterKind::Epson;
  const std::string stream = LabelStream(run).bytes;
  const std::string label = DrawHalfBlocks(ReadStrip(stream, run.family).Label(0), 80);
  std::string rule;
  for (int i = 0; i < 80; ++i) rule += "\u2500";
  rule += "\n";
  EXPECT_EQ(Terminal(stream, 80, true), rule + label + "(and 2 more the same)\n" + rule);
  EXPECT_EQ(Terminal(stream, 80, false), label + "(and 2 more the same)\n");
  // A 4 1/2 x 1 in label 80 columns wide: 18 half-block rows, 9 lines.
  EXPECT_EQ(std::count(label.begin(), label.end(), '\n'), 9);

  // Labels that differ from the one before are drawn each.
  const std::string drawn = Terminal("\x1b@" "A\fB", 40, false);
  EXPECT_NE(drawn.find("(and 9 more the same)"), std::string::npos);
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\n'), 3 * 5 + 1);
}

}  // namespace
}  // namespace tagsmith::render
