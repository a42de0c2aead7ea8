#pragma once
// One label drawn as a page at a printer's resolution: 1 bit a pixel, 1 = ink, rows
// packed 8 pixels to a byte with the leftmost in bit 7. The renderer draws the dots
// (round, at their exact centres, scaled with the label); this puts them in the label's
// box on the page, turned when the placement says so.
#include <cstdint>
#include <vector>

#include "pages/MediaChoice.h"
#include "render/DotGrid.h"
#include "render/Rasterize.h"

namespace tagsmith::pages {

struct PageSize {
  int width = 0;   // pixels
  int height = 0;  // pixels
  int xDpi = 0;
  int yDpi = 0;
  int BytesPerLine() const { return (width + 7) / 8; }
};

PageSize PageSizeFor(const Media& media, int xDpi, int yDpi);

class PageRaster {
 public:
  // What is drawn is `columns` x `rows` cells of 1/120 x 1/72 in: a label, or a whole
  // printed form.
  PageRaster(const PageSize& size, const Placement& placement, int columns = LabelColumns, int rows = LabelRows);
  static constexpr int LabelColumns = 540;
  static constexpr int LabelRows = 72;
  // The label (or form) to draw.
  void Draw(const DotGrid& label);
  // Row y of the page with the label last drawn, BytesPerLine bytes.
  void Line(int y, std::uint8_t* out) const;
  // The same row OR'ed into `out`, which is left as it is elsewhere (a sheet of labels).
  void OrLine(int y, std::uint8_t* out) const;
  const PageSize& Size() const { return size_; }

 private:
  PageSize size_;
  Placement placement_;
  int columns_ = LabelColumns, rows_ = LabelRows;
  int boxLeft_ = 0, boxTop_ = 0, boxWidth_ = 0, boxHeight_ = 0;  // pixels
  render::Raster box_;  // the label's box, upright or turned as on the page
};

// A row of 1-bit pixels (1 = ink) as 8-bit gray (0 = black, 255 = paper): `width` bytes.
void GrayLine(const std::uint8_t* bits, int width, std::uint8_t* gray);

}  // namespace tagsmith::pages
