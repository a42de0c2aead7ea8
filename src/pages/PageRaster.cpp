#include "pages/PageRaster.h"

#include <cmath>
#include <cstring>

#include "render/DotOutput.h"

namespace tagsmith::pages {
namespace {

int Pixels(double hundredths, int dpi) { return static_cast<int>(std::lround(hundredths * dpi / HundredthsPerInch)); }

// Pixel p of a box `pixels` long that shows `cells` cells: the cell whose block holds it.
std::vector<int> CellsOf(int pixels, int cells) {
  std::vector<int> map(static_cast<std::size_t>(std::max(pixels, 0)));
  for (int p = 0; p < pixels; ++p) map[static_cast<std::size_t>(p)] = static_cast<int>(static_cast<long long>(p) * cells / pixels);
  return map;
}

}  // namespace

PageSize PageSizeFor(const Media& media, int xDpi, int yDpi) {
  return {Pixels(media.width, xDpi), Pixels(media.length, yDpi), xDpi, yDpi};
}

PageRaster::PageRaster(const PageSize& size, const Placement& placement) : size_(size), turned_(placement.turned) {
  boxLeft_ = Pixels(placement.x, size.xDpi);
  boxTop_ = Pixels(placement.y, size.yDpi);
  boxWidth_ = Pixels(placement.width, size.xDpi);
  boxHeight_ = Pixels(placement.height, size.yDpi);
  const int across = turned_ ? render::LabelGridRows : render::LabelGridColumns;
  const int down = turned_ ? render::LabelGridColumns : render::LabelGridRows;
  cellOfColumn_ = CellsOf(boxWidth_, across);
  cellOfRow_ = CellsOf(boxHeight_, down);
}

void PageRaster::Line(const DotGrid& label, int y, std::uint8_t* out) const {
  std::memset(out, 0, static_cast<std::size_t>(size_.BytesPerLine()));
  const int row = y - boxTop_;
  if (row < 0 || row >= boxHeight_) return;
  const int cellDown = cellOfRow_[static_cast<std::size_t>(row)];
  for (int column = 0; column < boxWidth_; ++column) {
    const int x = boxLeft_ + column;
    if (x < 0 || x >= size_.width) continue;
    const int cellAcross = cellOfColumn_[static_cast<std::size_t>(column)];
    // Turned: the label's top edge runs down the right side, its left edge along the top.
    const bool dot = turned_ ? label.At(cellDown, render::LabelGridRows - 1 - cellAcross) : label.At(cellAcross, cellDown);
    if (dot) out[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  }
}

}  // namespace tagsmith::pages
