// Labels N-up on label stocks: the stock table, the gLabels template reader, where each
// label of a run goes on the sheet (order, --skip, --offset), and the sheet's pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/LabelStream.h"
#include "core/TransposeBands.h"
#include "pages/LabelPager.h"
#include "pages/LabelStock.h"
#include "pages/SheetLayout.h"
#include "render/DotOutput.h"

#ifndef TAGSMITH_STOCK_FIXTURES
#error "TAGSMITH_STOCK_FIXTURES must name tests/pages/stocks"
#endif

namespace tagsmith::pages {
namespace {

constexpr double In = 2540, Mm = 100, Pt = 2540.0 / 72;
// ippeveprinter's Letter: 0.25 in margins all round.
const Media Letter{"na_letter_8.5x11in", 21590, 27940, 635, 635, 635, 635};
const Media A4{"iso_a4_210x297mm", 21000, 29700, 0, 0, 0, 0};
const Media Envelope{"na_number-10_4.125x9.5in", 10478, 24130, 635, 635, 635, 635};

LabelStock BuiltIn(const std::string& name) {
  for (const LabelStock& stock : BuiltInStocks())
    if (stock.name == name) return stock;
  ADD_FAILURE() << "no built-in stock " << name;
  return {};
}

SheetPlan Laid(const std::string& stock, const Media& media, int skip = 0, double dx = 0, double dy = 0) {
  std::string why;
  auto plan = LayOutSheet(BuiltIn(stock), media, SheetChoice{stock, skip, dx, dy}, why);
  EXPECT_TRUE(plan) << why;
  return plan ? *plan : SheetPlan{};
}

// 4 x 1 in boxes on Letter: the label (4.5 x 1) fills the width at 8/9 of its size, and is
// centred in the box's height.
TEST(SheetLayout, PutsTheLabelsRowByRowWhereTheStockHasThem) {
  const SheetPlan plan = Laid("letter-2x10", Letter);
  ASSERT_EQ(plan.cells.size(), 20u);
  const double height = In * 8 / 9, down = (In - height) / 2;
  struct Cell {
    std::size_t index;
    double x, y;
  };
  for (const Cell& c : {Cell{0, 0.15625 * In, 0.5 * In + down}, Cell{1, 4.34375 * In, 0.5 * In + down},
                        Cell{2, 0.15625 * In, 1.5 * In + down}, Cell{19, 4.34375 * In, 9.5 * In + down}}) {
    SCOPED_TRACE(c.index);
    const Placement& p = plan.cells[c.index];
    EXPECT_NEAR(p.x, c.x, 1e-6);
    EXPECT_NEAR(p.y, c.y, 1e-6);
    EXPECT_NEAR(p.width, 4 * In, 1e-6);
    EXPECT_NEAR(p.height, height, 1e-6);
    EXPECT_FALSE(p.turned);
    EXPECT_NEAR(p.scale, 8.0 / 9, 1e-9);
  }
  // The calibration offset moves every label, and nothing else.
  const SheetPlan moved = Laid("letter-2x10", Letter, 0, 1.5 * Mm, -0.02 * In);
  for (std::size_t k = 0; k < plan.cells.size(); ++k) {
    EXPECT_NEAR(moved.cells[k].x - plan.cells[k].x, 150, 1e-6);
    EXPECT_NEAR(moved.cells[k].y - plan.cells[k].y, -50.8, 1e-6);
  }
}

// Every built-in stock: its labels lie on its sheet and apart, and it holds as many as it
// says it does.
TEST(SheetLayout, EveryBuiltInStockFitsItsSheet) {
  for (const LabelStock& stock : BuiltInStocks()) {
    SCOPED_TRACE(stock.name);
    const Media sheet = stock.AnySheet() ? Letter : *MediaFromName(stock.paper);
    EXPECT_NEAR(sheet.width, stock.AnySheet() ? sheet.width : stock.paperWidth, 1);
    const SheetPlan plan = Laid(stock.name, sheet);
    EXPECT_NE(stock.description.find(std::to_string(plan.cells.size())), std::string::npos) << stock.description;
    for (std::size_t a = 0; a < plan.cells.size(); ++a) {
      const Placement& p = plan.cells[a];
      EXPECT_GE(p.x, 0);
      EXPECT_GE(p.y, 0);
      EXPECT_LE(p.x + p.width, sheet.width);
      EXPECT_LE(p.y + p.height, sheet.length);
      EXPECT_GE(p.scale, SmallestScale);
      for (std::size_t b = a + 1; b < plan.cells.size(); ++b) {
        const Placement& q = plan.cells[b];
        const bool apart = p.x + p.width <= q.x || q.x + q.width <= p.x || p.y + p.height <= q.y || q.y + q.height <= p.y;
        EXPECT_TRUE(apart) << a << " and " << b;
      }
    }
  }
  EXPECT_EQ(BuiltIn("a4-2x8").Count(), 16);
  EXPECT_NEAR(Laid("a4-2x8", A4).cells[0].scale, 99.1 / 114.3, 1e-9);
}

TEST(SheetLayout, TheStripFitsTheSheetItIsPrintedOn) {
  // Letter: ten rows inside the 0.25 in margins, centred both ways.
  const SheetPlan letter = Laid("strip", Letter);
  ASSERT_EQ(letter.cells.size(), 10u);
  EXPECT_NEAR(letter.cells[0].x, 2 * In, 1e-6);
  EXPECT_NEAR(letter.cells[0].y, 0.5 * In, 1e-6);
  EXPECT_NEAR(letter.cells[9].y, 9.5 * In, 1e-6);
  EXPECT_NEAR(letter.cells[0].scale, 1.0, 1e-9);
  // A4 with no margins: eleven rows.
  EXPECT_EQ(Laid("strip", A4).cells.size(), 11u);
  std::string why;
  EXPECT_FALSE(LayOutSheet(BuiltIn("strip"), Envelope, SheetChoice{"strip"}, why));
  EXPECT_NE(why.find("does not fit"), std::string::npos) << why;
  // Not told which sheet: the ready one that holds it, never the envelope.
  why.clear();
  EXPECT_EQ(SheetMediaName(BuiltIn("strip"), {Envelope, Letter}, std::nullopt, why), Letter.name);
  EXPECT_FALSE(SheetMediaName(BuiltIn("strip"), {Envelope}, std::nullopt, why));
  EXPECT_NE(why.find("ready: " + Envelope.name), std::string::npos) << why;
}

TEST(SheetLayout, TheStocksSheetIsTheMedia) {
  std::string why;
  const LabelStock stock = BuiltIn("letter-2x10");
  EXPECT_EQ(SheetMediaName(stock, {Envelope}, std::nullopt, why), Letter.name);
  EXPECT_EQ(SheetMediaName(stock, {}, std::string("na_letter_8.5x11in"), why), Letter.name);
  EXPECT_FALSE(SheetMediaName(stock, {}, std::string("iso_a4_210x297mm"), why));
  EXPECT_NE(why.find("printed on na_letter_8.5x11in, not on iso_a4_210x297mm"), std::string::npos) << why;
}

// With --skip, the first sheet starts further on; a run's last sheet may be partly filled.
TEST(SheetLayout, SkipAndPagesOfARun) {
  const SheetPlan plan = Laid("letter-2x10", Letter, 5);
  struct Case {
    std::size_t labels, pages;
    std::vector<std::size_t> onPage;
  };
  for (const Case& c : {Case{0, 0, {0}}, Case{1, 1, {1, 0}}, Case{15, 1, {15, 0}}, Case{16, 2, {15, 1, 0}},
                        Case{55, 3, {15, 20, 20, 0}}, Case{56, 4, {15, 20, 20, 1}}}) {
    SCOPED_TRACE(c.labels);
    EXPECT_EQ(plan.Pages(c.labels), c.pages);
    for (std::size_t page = 0; page < c.onPage.size(); ++page) EXPECT_EQ(plan.LabelsOnPage(page, c.labels), c.onPage[page]) << page;
  }
  // A new job after sheet k was reported printed starts with the label after it.
  EXPECT_EQ(plan.LabelsBefore(0), 0u);
  EXPECT_EQ(plan.LabelsBefore(1), 15u);
  EXPECT_EQ(plan.LabelsBefore(3), 55u);
  std::string why;
  for (int skip : {-1, 20, 25}) {
    why.clear();
    EXPECT_FALSE(LayOutSheet(BuiltIn("letter-2x10"), Letter, SheetChoice{"letter-2x10", skip}, why)) << skip;
    EXPECT_NE(why.find("--skip must be from 0 to 19"), std::string::npos) << why;
  }
}

// Each dot's centre on the page, in pixels.
std::pair<int, int> Centre(const Placement& p, int x, int y, int dpi) {
  const double along = (x + 0.5) / 540, down = (y + 0.5) / 72;
  return {static_cast<int>((p.x + p.width * along) * dpi / In), static_cast<int>((p.y + p.height * down) * dpi / In)};
}

TEST(SheetPage, DrawsEachLabelInItsOwnBoxInTheOrderTheyCome) {
  constexpr int Dpi = 100;
  const SheetPlan plan = Laid("letter-2x10", Letter, 1);
  SheetPage page(PageSizeFor(Letter, Dpi, Dpi), plan);
  EXPECT_TRUE(page.Empty());
  // Label k: its four corners, and a mark at column 100 + 100 k that tells it apart.
  auto label = [](int k) {
    DotGrid grid(540, 72);
    for (auto [x, y] : {std::pair{0, 0}, {539, 0}, {0, 71}, {539, 71}, {100 + 100 * k, 36}}) grid.Set(x, y);
    return grid;
  };
  for (int k = 0; k < 3; ++k) EXPECT_FALSE(page.Add(label(k)));
  EXPECT_EQ(page.Labels(), 3u);
  const PageSize& size = page.Size();
  std::vector<std::vector<std::uint8_t>> lines(static_cast<std::size_t>(size.height));
  for (int y = 0; y < size.height; ++y) {
    lines[static_cast<std::size_t>(y)].resize(static_cast<std::size_t>(size.BytesPerLine()));
    page.Line(y, lines[static_cast<std::size_t>(y)].data());
  }
  auto ink = [&](std::pair<int, int> at) {
    return (lines[static_cast<std::size_t>(at.second)][static_cast<std::size_t>(at.first / 8)] >> (7 - at.first % 8)) & 1;
  };
  // A dot is a pixel or two at this resolution: look at the pixels around its centre.
  auto inkNear = [&](std::pair<int, int> at) {
    bool any = false;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) any = any || ink({at.first + dx, at.second + dy});
    return any;
  };
  // Labels 0, 1, 2 in boxes 1, 2, 3 (box 0 skipped).
  for (int k = 0; k < 3; ++k) {
    const Placement& box = plan.cells[static_cast<std::size_t>(k + 1)];
    for (auto [x, y] : {std::pair{0, 0}, {539, 0}, {0, 71}, {539, 71}}) EXPECT_TRUE(inkNear(Centre(box, x, y, Dpi))) << k;
    for (int other = 0; other < 3; ++other)
      EXPECT_EQ(inkNear(Centre(box, 100 + 100 * other, 36, Dpi)), other == k) << k << " " << other;
  }
  // Nothing anywhere else: every inked pixel is inside boxes 1 to 3.
  int outside = 0;
  for (int y = 0; y < size.height; ++y)
    for (int x = 0; x < size.width; ++x) {
      if (!ink({x, y})) continue;
      bool inside = false;
      for (int k = 1; k <= 3; ++k) {
        const Placement& b = plan.cells[static_cast<std::size_t>(k)];
        inside = inside || (x >= b.x * Dpi / In - 1 && x <= (b.x + b.width) * Dpi / In + 1 &&
                            y >= b.y * Dpi / In - 1 && y <= (b.y + b.height) * Dpi / In + 1);
      }
      outside += !inside;
    }
  EXPECT_EQ(outside, 0);

  // The sheet is full with its last box; the next sheet starts at the first box.
  for (int k = 3; k < 18; ++k) EXPECT_FALSE(page.Add(label(0)));
  EXPECT_TRUE(page.Add(label(0)));
  page.Next();
  EXPECT_TRUE(page.Empty());
  auto read = [&] {
    for (int y = 0; y < size.height; ++y) page.Line(y, lines[static_cast<std::size_t>(y)].data());
  };
  read();
  EXPECT_FALSE(inkNear(Centre(plan.cells[1], 0, 0, Dpi)));
  page.Add(label(0));
  read();
  EXPECT_TRUE(inkNear(Centre(plan.cells[0], 0, 0, Dpi)));
  EXPECT_FALSE(inkNear(Centre(plan.cells[1], 0, 0, Dpi)));
}

TEST(LabelStock, ReadsGlabelsLengths) {
  struct Case {
    const char* text;
    std::optional<double> hundredths;
  };
  for (const Case& c : {Case{"4in", 4 * In}, Case{"0.15625in", 0.15625 * In}, Case{"99.1mm", 99.1 * Mm},
                        Case{"1cm", 10 * Mm}, Case{"9pt", 9 * Pt}, Case{"280.9", 280.9 * Pt}, Case{" 2mm ", 2 * Mm},
                        Case{"", std::nullopt}, Case{"mm", std::nullopt}, Case{"4 inches", std::nullopt},
                        Case{"1.2.3in", std::nullopt}}) {
    SCOPED_TRACE(c.text);
    const auto got = TemplateLength(c.text);
    ASSERT_EQ(got.has_value(), c.hundredths.has_value());
    if (got) {
      EXPECT_NEAR(*got, *c.hundredths, 1e-6);
    }
  }
  EXPECT_EQ(StockKey("Avery 5161"), "avery-5161");
  EXPECT_EQ(StockKey("  Acme__200  B "), "acme-200-b");
}

TEST(LabelStock, ReadsTheRectangularTemplatesOfAFolder) {
  std::vector<std::string> problems;
  const std::vector<LabelStock> stocks = LoadTemplateStocks(TAGSMITH_STOCK_FIXTURES, problems);
  // The cut-off file is named, and the rest is read.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("broken-templates.xml"), std::string::npos) << problems[0];
  std::vector<std::string> names;
  for (const LabelStock& stock : stocks) names.push_back(stock.name);
  // Round labels and a roll of no size are no sheets of rectangles.
  EXPECT_EQ(names, (std::vector<std::string>{"acme-100", "acme-200-b", "acme-300", "acme-101"}));
  ASSERT_EQ(stocks.size(), 4u);

  const LabelStock& letter = stocks[0];
  EXPECT_EQ(letter.paper, "na_letter_8.5x11in");
  EXPECT_EQ(letter.Count(), 20);
  EXPECT_NEAR(letter.labelWidth, 4 * In, 1e-6);
  ASSERT_EQ(letter.layouts.size(), 1u);
  EXPECT_NEAR(letter.layouts[0].dx, 4.1875 * In, 1e-6);
  EXPECT_EQ(stocks[3].layouts[0].down, 10);  // the same as its equiv
  EXPECT_EQ(stocks[3].paper, letter.paper);

  // Two layouts, filled in the sheet's order whatever the file's.
  const LabelStock& blocks = stocks[1];
  EXPECT_EQ(blocks.paper, "iso_a4_210x297mm");
  std::string why;
  const auto plan = LayOutSheet(blocks, A4, SheetChoice{blocks.name}, why);
  ASSERT_TRUE(plan) << why;
  ASSERT_EQ(plan->cells.size(), 4u);
  const double scale = 2.5 / 4.5, inside = (1 - scale) * In / 2;  // 2.5 x 1 in boxes
  const std::vector<std::pair<double, double>> corners{{36 * Pt, 36 * Pt + inside}, {252 * Pt, 36 * Pt + inside},
                                                       {36 * Pt, 400 * Pt + inside}, {36 * Pt, 472 * Pt + inside}};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(plan->cells[k].x, corners[k].first, 1e-6) << k;
    EXPECT_NEAR(plan->cells[k].y, corners[k].second, 1e-6) << k;
  }

  // A sheet of its own size.
  EXPECT_NEAR(stocks[2].paperWidth, 100 * Mm, 1e-6);
  EXPECT_NEAR(stocks[2].paperLength, 150 * Mm, 1e-6);
  EXPECT_EQ(stocks[2].Count(), 5);
}

// The installed gLabels files, where glabels-data is there: its 2 x 10 address stock on
// Letter is the built-in letter-2x10.
TEST(LabelStock, FindsTheInstalledTemplatesByName) {
  if (TemplateFolders().empty()) GTEST_SKIP() << "glabels-data is not installed";
  std::string why;
  const auto stock = FindStock("Avery 5161", why);
  ASSERT_TRUE(stock) << why;
  const LabelStock builtIn = BuiltIn("letter-2x10");
  EXPECT_EQ(stock->paper, builtIn.paper);
  EXPECT_NEAR(stock->labelWidth, builtIn.labelWidth, 1e-6);
  EXPECT_NEAR(stock->labelHeight, builtIn.labelHeight, 1e-6);
  ASSERT_EQ(stock->layouts.size(), 1u);
  const StockLayout& a = stock->layouts[0];
  const StockLayout& b = builtIn.layouts[0];
  EXPECT_EQ(std::tie(a.across, a.down), std::tie(b.across, b.down));
  for (auto [x, y] : {std::pair{a.x0, b.x0}, {a.y0, b.y0}, {a.dx, b.dx}, {a.dy, b.dy}}) EXPECT_NEAR(x, y, 1e-6);
  // Built-in names come first and need no files.
  ASSERT_TRUE(FindStock("Letter 2x10", why));
  EXPECT_FALSE(FindStock("avery-5l61", why));
  EXPECT_NE(why.find("did you mean avery-5161"), std::string::npos) << why;
}

// The preview hands the pager a whole stream at once: an IBM stream is still read as one.
TEST(LabelPager, AWholeStreamAtOnceIsReadInItsOwnFamily) {
  GraphicBitmap bitmap{};
  for (std::size_t k = 0; k < bitmap.size(); ++k) bitmap[k] = static_cast<std::uint8_t>(k * 37 + 11);
  const LabelLines text{PadLabelLine("AT ONCE"), PadLabelLine(""), PadLabelLine(""), PadLabelLine("")};
  for (PrinterKind kind : {PrinterKind::Ibm, PrinterKind::Epson}) {
    const LabelStream stream(TransposeBands(bitmap), text, kind, 5);
    std::string all;
    for (std::size_t step = 0; step < stream.size(); ++step) all += stream[step].bytes;
    std::vector<DotGrid> labels;
    LabelPager pager([&](const DotGrid& grid) { labels.push_back(grid); });
    pager.Feed({reinterpret_cast<const std::uint8_t*>(all.data()), all.size()});
    pager.Finish();
    const std::vector<DotGrid> whole =
        render::LabelGridsOf({reinterpret_cast<const std::uint8_t*>(all.data()), all.size()}, kind);
    ASSERT_EQ(labels.size(), 5u) << (kind == PrinterKind::Ibm ? "IBM" : "Epson");
    ASSERT_EQ(whole.size(), 5u);
    for (std::size_t k = 0; k < labels.size(); ++k) EXPECT_TRUE(labels[k] == whole[k]) << k;
  }
}

TEST(SheetLayout, PlansThePagesOfAPrinterWithAStock) {
  PrinterFacts facts;
  facts.formats = {"application/pdf", "image/pwg-raster"};
  facts.resolutions = {{300, 300}, {600, 600}};
  facts.ready = {Letter, Envelope};
  std::string why;
  auto plan = PlanSheetPages(facts, std::nullopt, SheetChoice{"letter-2x10"}, why);
  ASSERT_TRUE(plan) << why;
  ASSERT_TRUE(plan->sheet);
  EXPECT_EQ(plan->pages.placement.media, Letter);
  EXPECT_EQ(plan->sheet->cells.size(), 20u);
  EXPECT_EQ(plan->pages.xDpi, 600);
  // Without a stock, the printer's own choice stands.
  plan = PlanSheetPages(facts, std::nullopt, std::nullopt, why);
  ASSERT_TRUE(plan) << why;
  EXPECT_FALSE(plan->sheet);
  // A stock that is not there, or a sheet that is not the stock's.
  EXPECT_FALSE(PlanSheetPages(facts, std::nullopt, SheetChoice{"letter-2x11"}, why));
  EXPECT_NE(why.find("no label stock is called letter-2x11 (did you mean letter-2x10"), std::string::npos) << why;
  EXPECT_FALSE(PlanSheetPages(facts, std::string("iso_a4_210x297mm"), SheetChoice{"letter-2x10"}, why));
}

}  // namespace
}  // namespace tagsmith::pages
