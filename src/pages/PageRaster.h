#pragma once
// One label drawn as a page at a printer's resolution: 1 bit a pixel, 1 = ink, rows
// packed 8 pixels to a byte with the leftmost in bit 7. Every dot of the label's grid
// becomes a solid block of whole pixels, the blocks of a row or column differing by at
// most one pixel, so dots stay sharp and no beat pattern appears.
#include <cstdint>
#include <vector>

#include "pages/MediaChoice.h"
#include "render/DotGrid.h"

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
  // `label` is a grid of 1/120 x 1/72 in cells; it is drawn into the placement's box.
  PageRaster(const PageSize& size, const Placement& placement);
  // Row y of the page for this label, BytesPerLine bytes.
  void Line(const DotGrid& label, int y, std::uint8_t* out) const;
  const PageSize& Size() const { return size_; }

 private:
  PageSize size_;
  bool turned_ = false;
  int boxLeft_ = 0, boxTop_ = 0, boxWidth_ = 0, boxHeight_ = 0;
  std::vector<int> cellOfColumn_;  // for each pixel column of the box, the label cell along it
  std::vector<int> cellOfRow_;     // for each pixel row of the box
};

}  // namespace tagsmith::pages
