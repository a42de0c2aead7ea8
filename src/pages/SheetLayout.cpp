/*
 * Plans where the labels of a run go on sheets of label stock, then collects their dots into a
 * page bitmap. Planning goes from the stock to a media name, to the page plan for that media, and
 * to one placement for each box in filling order; a step that fails returns nothing and puts the
 * reason in `why`. The page takes labels in that same order, starting after the skipped boxes on
 * its first sheet only. Lengths are in hundredths of a millimetre until a row of pixels is needed.
 */
#include "pages/SheetLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

namespace tagsmith::pages {
namespace {

// A printer may name its sheet with a size a hair off the stock's.
constexpr double SizeTolerance = 100;  // 1 mm

// Width and length are compared each with its own, so the same sheet named the other way round
// does not match.
bool SameSize(const Media& media, double width, double length) {
  return std::abs(media.width - width) <= SizeTolerance && std::abs(media.length - length) <= SizeTolerance;
}

// The printer's own ready entry is preferred; the name is interpreted only when no ready media
// carries it.
std::optional<Media> Named(const std::string& name, const std::vector<Media>& ready) {
  for (const Media& m : ready)
    if (m.name == name) return m;
  return MediaFromName(name);
}

// Rows of an any-sheet stock's labels that fit between the media's top and bottom
// margins, none when its labels are wider than the printable width.
int StripRows(const LabelStock& stock, const Media& media) {
  // The half unit, here and below, absorbs rounding between whole media sizes and fractional label
  // sizes: 25400 / 2540.04 would floor to 9 rows, but 25400.5 / 2540.04 gives 10.
  if (media.width - media.left - media.right + 0.5 < stock.labelWidth) return 0;
  return static_cast<int>(std::floor((media.length - media.top - media.bottom + 0.5) / stock.labelHeight));
}

std::string Percent(double scale) { return std::to_string(static_cast<int>(std::lround(scale * 100))) + "%"; }

}  // namespace

// Only the first sheet is short by `skip`. With 10 boxes, a skip of 3 and 25 labels, the sheets
// hold 7, 10 and 8, and sheet 3 holds 0. The early returns keep the unsigned subtractions from
// wrapping. Needs `skip` below the number of boxes, as LayOutSheet ensures.
std::size_t SheetPlan::LabelsOnPage(std::size_t page, std::size_t labels) const {
  const std::size_t perSheet = cells.size();
  const std::size_t first = perSheet - static_cast<std::size_t>(skip);
  if (page == 0) return std::min(first, labels);
  if (labels <= first) return 0;
  const std::size_t before = first + (page - 1) * perSheet;
  return labels <= before ? 0 : std::min(perSheet, labels - before);
}

// Not capped by a run's length: with 10 boxes and a skip of 3, sheet 2 has 7 + 10 = 17 labels
// before it.
std::size_t SheetPlan::LabelsBefore(std::size_t page) const {
  if (page == 0) return 0;
  return cells.size() - static_cast<std::size_t>(skip) + (page - 1) * cells.size();
}

std::size_t SheetPlan::Pages(std::size_t labels) const {
  if (labels == 0) return 0;
  const std::size_t first = cells.size() - static_cast<std::size_t>(skip);
  if (labels <= first) return 1;
  // Rounds up after the short first sheet: 25 labels with 7 on the first leave 18, and (18 + 9) /
  // 10 = 2 more sheets, 3 in all.
  return 1 + (labels - first + cells.size() - 1) / cells.size();
}

std::optional<std::string> SheetMediaName(const LabelStock& stock, const std::vector<Media>& ready,
                                          const std::optional<std::string>& wanted, std::string& why) {
  if (!stock.AnySheet()) {
    if (!wanted) return stock.paper;
    const std::optional<Media> media = Named(*wanted, ready);
    // Returns the name as it was asked for, not the stock's own name for the sheet, so the later
    // media lookup uses the caller's wording.
    if (media && SameSize(*media, stock.paperWidth, stock.paperLength)) return *wanted;
    why = "the stock " + stock.name + " is printed on " + stock.paper + ", not on " + *wanted;
    return std::nullopt;
  }
  // Taken without checking that a label fits on it; LayOutSheet refuses it later if no row does.
  if (wanted) return *wanted;
  const Media* best = nullptr;
  for (const Media& m : ready)
    if (StripRows(stock, m) > 0 && (!best || StripRows(stock, m) > StripRows(stock, *best))) best = &m;
  if (best) return best->name;
  why = "the printer has no sheet ready that holds the stock " + stock.name + "; ready: ";
  std::vector<std::string> names;
  for (const Media& m : ready) names.push_back(m.name);
  why += ready.empty() ? "none" : ListedValues(names);
  return std::nullopt;
}

std::optional<SheetPlan> LayOutSheet(const LabelStock& stock, const Media& media, const SheetChoice& choice,
                                     std::string& why) {
  SheetPlan plan;
  plan.stock = stock;
  plan.media = media;
  plan.skip = choice.skip;
  if (stock.AnySheet()) {
    const int rows = StripRows(stock, media);
    if (rows < 1) {
      why = "the stock " + stock.name + " does not fit on " + media.name;
      return std::nullopt;
    }
    const double along = media.length - media.top - media.bottom;
    // An any-sheet stock gets its layout made here, in the plan's copy of the stock: one column
    // centred on the media's width, its rows centred between the top and bottom margins. A usable
    // length of 27000 with 10 rows of 2540 leaves 1600, so the first row starts 800 below the top
    // margin.
    plan.stock.layouts = {{1, rows, (media.width - stock.labelWidth) / 2,
                           media.top + (along - rows * stock.labelHeight) / 2, 0, stock.labelHeight}};
  }
  struct Cell {
    double x, y;
  };
  std::vector<Cell> cells;
  for (const StockLayout& layout : plan.stock.layouts)
    for (int row = 0; row < layout.down; ++row)
      for (int column = 0; column < layout.across; ++column)
        cells.push_back({layout.x0 + column * layout.dx, layout.y0 + row * layout.dy});
  // The order on the sheet: row by row from the top, left to right, whatever the order
  // of the template's layouts.
  std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
    return std::tie(a.y, a.x) < std::tie(b.y, b.x);
  });
  if (cells.empty()) {
    why = "the stock " + stock.name + " has no labels";
    return std::nullopt;
  }
  // The negative test must come before the cast, which would turn -1 into a huge number. Staying
  // below the count leaves at least one free box on the first sheet, and the page counts rely on
  // that.
  if (choice.skip < 0 || static_cast<std::size_t>(choice.skip) >= cells.size()) {
    why = "--skip must be from 0 to " + std::to_string(cells.size() - 1) + " for the stock " + stock.name +
          " (got " + std::to_string(choice.skip) + ")";
    return std::nullopt;
  }
  // Each label fitted to its box as to a page of that size: aspect kept, centred, turned
  // where that makes it larger.
  const Placement inBox = PlaceLabel(Media{"", static_cast<int>(std::lround(stock.labelWidth)),
                                           static_cast<int>(std::lround(stock.labelHeight))});
  if (inBox.scale < SmallestScale) {
    why = "a label would print at " + Percent(inBox.scale) + " of its size on the stock " + stock.name +
          " (at least " + Percent(SmallestScale) + " is needed)";
    return std::nullopt;
  }
  // All boxes have the same size, so the one fitted placement serves them all. Its x and y are
  // relative to the box, and the box's corner and the calibration offset are added to them; its
  // media, until now the box itself, becomes the real sheet. The offset is not limited here, so a
  // label may end up in the margins.
  for (const Cell& cell : cells) {
    Placement placement = inBox;
    placement.media = media;
    placement.x += cell.x + choice.offsetX;
    placement.y += cell.y + choice.offsetY;
    plan.cells.push_back(placement);
  }
  return plan;
}

std::optional<SheetPlan> PlanSheet(const SheetChoice& choice, const Media& media, std::string& why) {
  const std::optional<LabelStock> stock = FindStock(choice.stock, why);
  if (!stock) return std::nullopt;
  return LayOutSheet(*stock, media, choice, why);
}

// Without a sheet request this is the plain page plan. With one, the stock must settle the media
// name before PlanPages runs, and the layout must come after it, because the labels are laid out
// on the media that plan settled on.
std::optional<SheetPagePlan> PlanSheetPages(const PrinterFacts& facts, const std::optional<std::string>& media,
                                            const std::optional<SheetChoice>& sheet, std::string& why) {
  if (!sheet) {
    auto pages = PlanPages(facts, media, why);
    if (!pages) return std::nullopt;
    return SheetPagePlan{*pages, std::nullopt};
  }
  const std::optional<LabelStock> stock = FindStock(sheet->stock, why);
  if (!stock) return std::nullopt;
  const auto name = SheetMediaName(*stock, facts.ready, media, why);
  if (!name) return std::nullopt;
  auto pages = PlanPages(facts, name, why);
  if (!pages) return std::nullopt;
  auto plan = LayOutSheet(*stock, pages->placement.media, *sheet, why);
  if (!plan) return std::nullopt;
  return SheetPagePlan{*pages, std::move(*plan)};
}

std::string DescribeSheet(const SheetPlan& plan, int dpi) {
  const Media& media = plan.media;
  std::string text = "N-up on the stock " + plan.stock.name + ": " + std::to_string(plan.cells.size()) +
                     " labels a sheet of " + media.name + " at " + std::to_string(dpi) + " dpi, each at " +
                     Percent(plan.cells.front().scale) + " of its size" +
                     (plan.cells.front().turned ? ", turned a quarter" : "");
  if (plan.skip > 0) text += ", the first " + std::to_string(plan.skip) + " left empty";
  bool inMargin = false;
  for (const Placement& cell : plan.cells)
    inMargin = inMargin || cell.x < media.left || cell.y < media.top || cell.x + cell.width > media.width - media.right ||
               cell.y + cell.height > media.length - media.bottom;
  if (inMargin) text += "; some labels reach into the printer's margins, where it may not print (move them with --offset)";
  return text;
}

SheetPage::SheetPage(const PageSize& size, const SheetPlan& plan) : size_(size), plan_(plan) {
  // Starting both at the skip keeps the skipped boxes out of Labels() and lets Empty() hold until
  // a label is drawn.
  first_ = next_ = static_cast<std::size_t>(plan.skip);
  bits_.assign(static_cast<std::size_t>(size.BytesPerLine()) * static_cast<std::size_t>(size.height), 0);
}

// True means the sheet should be put out and Next called. On a sheet that is already full the
// label is not drawn, so it has to be added again after Next.
bool SheetPage::Add(const DotGrid& label) {
  if (next_ >= plan_.cells.size()) return true;  // full: Next() first
  const Placement& placement = plan_.cells[next_];
  PageRaster box(size_, placement);
  box.Draw(label);
  // Only the rows of the label's box hold its ink.
  const std::size_t bytes = static_cast<std::size_t>(size_.BytesPerLine());
  // One row of slack on each side covers rounding at the box's edges: a top edge at row 300.4 is
  // copied from row 299. The clamps keep a box moved past the sheet's edge from writing outside
  // the bitmap.
  const int top = std::max(0, static_cast<int>(std::floor(placement.y * size_.yDpi / HundredthsPerInch)) - 1);
  const int bottom =
      std::min(size_.height, static_cast<int>(std::ceil((placement.y + placement.height) * size_.yDpi / HundredthsPerInch)) + 1);
  // OR'ed in, not copied, because labels side by side share rows and a copy would wipe out those
  // already drawn.
  for (int y = top; y < bottom; ++y) box.OrLine(y, bits_.data() + static_cast<std::size_t>(y) * bytes);
  ++next_;
  return next_ == plan_.cells.size();
}

// Also drops the skip, which applies to the first sheet only, so later sheets fill from box 0.
void SheetPage::Next() {
  std::fill(bits_.begin(), bits_.end(), 0);
  first_ = next_ = 0;
}

void SheetPage::Line(int y, std::uint8_t* out) const {
  const std::size_t bytes = static_cast<std::size_t>(size_.BytesPerLine());
  // A row outside the sheet reads as blank paper, so a caller may ask past the last row and still
  // gets a full line of bytes.
  if (y < 0 || y >= size_.height) {
    std::memset(out, 0, bytes);
    return;
  }
  std::memcpy(out, bits_.data() + static_cast<std::size_t>(y) * bytes, bytes);
}

}  // namespace tagsmith::pages
