#include "pages/PageRaster.h"

#include <cmath>
#include <cstring>

#include "render/StreamReader.h"


namespace tagsmith::pages {
namespace {

int Pixels(double hundredths, int dpi) { return static_cast<int>(std::lround(hundredths * dpi / HundredthsPerInch)); }

}  // namespace

PageSize PageSizeFor(const Media& media, int xDpi, int yDpi) {
  return {Pixels(media.width, xDpi), Pixels(media.length, yDpi), xDpi, yDpi};
}

PageRaster::PageRaster(const PageSize& size, const Placement& placement, int columns, int rows)
    : size_(size), placement_(placement), columns_(columns), rows_(rows) {
  boxLeft_ = Pixels(placement.x, size.xDpi);
  boxTop_ = Pixels(placement.y, size.yDpi);
  boxWidth_ = Pixels(placement.width, size.xDpi);
  boxHeight_ = Pixels(placement.height, size.yDpi);
  static_assert(LabelColumns == render::LabelGridColumns && LabelRows == render::LabelGridRows);
}

void PageRaster::Draw(const DotGrid& label) {
  const render::GridRegion region{0, 0, columns_, rows_};
  const double scale = placement_.scale;
  if (!placement_.turned) {
    box_ = render::RasterizeGrid(label, region, boxWidth_, boxHeight_, size_.xDpi * scale, size_.yDpi * scale,
                                 render::DefaultDotDiameterInches);
    return;
  }
  // Drawn upright, the label's length along the page's height, then turned so that its
  // top edge runs down the right side of the box.
  const render::Raster upright = render::RasterizeGrid(label, region, boxHeight_, boxWidth_, size_.yDpi * scale,
                                                       size_.xDpi * scale, render::DefaultDotDiameterInches);
  box_.width = boxWidth_;
  box_.height = boxHeight_;
  box_.rowBytes = static_cast<std::size_t>(boxWidth_ + 7) / 8;
  box_.bits.assign(box_.rowBytes * static_cast<std::size_t>(boxHeight_), 0);
  for (int uy = 0; uy < upright.height; ++uy) {
    const std::uint8_t* row = upright.bits.data() + static_cast<std::size_t>(uy) * upright.rowBytes;
    const int x = boxWidth_ - 1 - uy;
    for (int byte = 0; byte < static_cast<int>(upright.rowBytes); ++byte) {
      if (row[byte] == 0) continue;
      for (int bit = 0; bit < 8; ++bit) {
        if (!(row[byte] & (0x80u >> bit))) continue;
        const int y = byte * 8 + bit;
        if (y < boxHeight_) box_.bits[static_cast<std::size_t>(y) * box_.rowBytes + static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
      }
    }
  }
}

void PageRaster::Line(int y, std::uint8_t* out) const {
  std::memset(out, 0, static_cast<std::size_t>(size_.BytesPerLine()));
  const int row = y - boxTop_;
  if (row < 0 || row >= box_.height) return;
  const std::uint8_t* source = box_.bits.data() + static_cast<std::size_t>(row) * box_.rowBytes;
  for (int bx = 0; bx < static_cast<int>(box_.rowBytes); ++bx) {
    const std::uint8_t bits = source[bx];
    if (bits == 0) continue;
    for (int bit = 0; bit < 8; ++bit) {
      if (!(bits & (0x80u >> bit))) continue;
      const int x = boxLeft_ + bx * 8 + bit;
      if (x >= 0 && x < size_.width && bx * 8 + bit < box_.width) out[x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
    }
  }
}

}  // namespace tagsmith::pages
