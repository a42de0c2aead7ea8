#pragma once
// Labels N-up on a sheet of a label stock: which media the sheet is, where each label of
// the run goes on it, and the page being filled as labels arrive. Labels fill a sheet
// row by row from the top, left to right in each row; the first sheet may start further
// on (a sheet already partly used), and a calibration offset moves every label.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pages/IppPrinter.h"
#include "pages/LabelStock.h"
#include "pages/MediaChoice.h"
#include "pages/PageRaster.h"
#include "ports/PagePrinter.h"
#include "render/DotGrid.h"

namespace tagsmith::pages {

// The stock, --skip and --offset, as the host hands them over.
using SheetChoice = SheetRequest;

struct SheetPlan {
  LabelStock stock;
  Media media;                   // the sheet
  std::vector<Placement> cells;  // each label's box on the sheet, in the order they are filled
  int skip = 0;
  // Labels on sheet `page` (from 0) of a run of `labels`.
  std::size_t LabelsOnPage(std::size_t page, std::size_t labels) const;
  // Labels on the sheets before sheet `page` (from 0), however long the run.
  std::size_t LabelsBefore(std::size_t page) const;
  // Sheets that a run of `labels` takes.
  std::size_t Pages(std::size_t labels) const;
};

// The media name to ask the printer for: the stock's sheet, or for a stock that fits
// any sheet the wanted media, else the ready one that holds most of its labels. Nothing,
// with the reason, when the wanted media is not the stock's sheet or none is ready.
std::optional<std::string> SheetMediaName(const LabelStock& stock, const std::vector<Media>& ready,
                                          const std::optional<std::string>& wanted, std::string& why);

// Where the labels go on this sheet. Nothing, with the reason, when the skip is not
// below the labels a sheet holds, or a label would print at less than half its size.
std::optional<SheetPlan> LayOutSheet(const LabelStock& stock, const Media& media, const SheetChoice& choice,
                                     std::string& why);

// The stock looked up and laid out on the media the printer will use.
std::optional<SheetPlan> PlanSheet(const SheetChoice& choice, const Media& media, std::string& why);

// How pages are made for this printer, and with a stock where its labels go: the
// stock's sheet is the media asked for (the wanted media must be that sheet).
struct SheetPagePlan {
  PagePlan pages;
  std::optional<SheetPlan> sheet;
};
std::optional<SheetPagePlan> PlanSheetPages(const PrinterFacts& facts, const std::optional<std::string>& media,
                                            const std::optional<SheetChoice>& sheet, std::string& why);

// For `tagsmith doctor`: the stock, how many labels a sheet holds, at what size, and
// whether any reaches into the printer's margins.
std::string DescribeSheet(const SheetPlan& plan, int dpi);

// One sheet being filled, at the printer's resolution: each label is drawn into its box
// the moment it arrives, as the single-label page draws it.
class SheetPage {
 public:
  SheetPage(const PageSize& size, const SheetPlan& plan);
  // Draws the label in the next free box; true when that filled the sheet (a full sheet
  // takes no more until Next).
  bool Add(const DotGrid& label);
  // No label on this sheet yet.
  bool Empty() const { return next_ == first_; }
  std::size_t Labels() const { return next_ - first_; }
  // A fresh sheet, every box free.
  void Next();
  // Row y of the sheet, BytesPerLine bytes, 1 = ink.
  void Line(int y, std::uint8_t* out) const;
  const PageSize& Size() const { return size_; }

 private:
  PageSize size_;
  SheetPlan plan_;
  std::size_t first_ = 0, next_ = 0;
  std::vector<std::uint8_t> bits_;
};

}  // namespace tagsmith::pages
