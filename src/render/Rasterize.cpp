#include "render/Rasterize.h"

#include <algorithm>
#include <cmath>

namespace tagsmith::render {
namespace {

// Sets pixels first..last (inclusive, already inside the row).
void FillSpan(std::uint8_t* row, int first, int last) {
  int x = first;
  while (x <= last && x % 8 != 0) row[x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8)), ++x;
  while (x + 7 <= last) row[x / 8] = 0xFF, x += 8;
  while (x <= last) row[x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8)), ++x;
}

}  // namespace

Raster RasterizeGrid(const DotGrid& grid, GridRegion region, int widthPx, int heightPx, double xDpi, double yDpi,
                     double dotDiameterInches) {
  Raster raster;
  raster.width = std::max(widthPx, 0);
  raster.height = std::max(heightPx, 0);
  raster.rowBytes = static_cast<std::size_t>(raster.width + 7) / 8;
  raster.bits.assign(raster.rowBytes * static_cast<std::size_t>(raster.height), 0);
  if (raster.width == 0 || raster.height == 0 || !(xDpi > 0) || !(yDpi > 0)) return raster;

  // In pixels, with pixel p covering [p, p + 1): centres at p + 0.5.
  const double pitchX = xDpi / DotsPerInchAcross;
  const double pitchY = yDpi / DotsPerInchDown;
  const double radiusX = std::max(dotDiameterInches, 0.0) * xDpi / 2;
  const double radiusY = std::max(dotDiameterInches, 0.0) * yDpi / 2;
  const int x0 = std::max(region.x, 0);
  const int x1 = std::min(region.x + region.width, grid.width);
  const int y0 = std::max(region.y, 0);
  const int y1 = std::min(region.y + region.height, grid.height);

  std::vector<int> starts;  // the dots of one grid row, as pixel spans per raster row
  for (int gy = y0; gy < y1; ++gy) {
    const std::uint8_t* dots = grid.Row(gy);
    const double cy = (gy - region.y + 0.5) * pitchY;
    const int centreRow = static_cast<int>(std::floor(cy));
    const int firstRow = std::max(0, std::min(centreRow, static_cast<int>(std::ceil(cy - radiusY - 0.5))));
    const int lastRow = std::min(raster.height - 1, std::max(centreRow, static_cast<int>(std::floor(cy + radiusY - 0.5))));
    if (firstRow > lastRow) continue;
    // The dot columns of this row inside the region.
    starts.clear();
    for (int byte = x0 / 8; byte * 8 < x1; ++byte) {
      const std::uint8_t bits = dots[byte];
      if (bits == 0) continue;
      for (int bit = 0; bit < 8; ++bit) {
        const int gx = byte * 8 + bit;
        if (gx >= x0 && gx < x1 && (bits & (0x80u >> bit))) starts.push_back(gx);
      }
    }
    if (starts.empty()) continue;
    for (int py = firstRow; py <= lastRow; ++py) {
      const double dy = (py + 0.5 - cy) / radiusY;
      const double halfWidth = radiusY > 0 && std::abs(dy) <= 1 ? radiusX * std::sqrt(1 - dy * dy) : -1;
      std::uint8_t* row = raster.bits.data() + static_cast<std::size_t>(py) * raster.rowBytes;
      int spanFirst = 0, spanLast = -2;
      for (int gx : starts) {
        const double cx = (gx - region.x + 0.5) * pitchX;
        int first = static_cast<int>(std::ceil(cx - halfWidth - 0.5));
        int last = static_cast<int>(std::floor(cx + halfWidth - 0.5));
        if (py == centreRow) {
          const int centre = static_cast<int>(std::floor(cx));
          first = std::min(first, centre);
          last = std::max(last, centre);
        }
        if (first > last) continue;
        if (first <= spanLast + 1) {
          spanLast = std::max(spanLast, last);
          continue;
        }
        if (spanLast >= spanFirst && spanLast >= 0 && spanFirst < raster.width)
          FillSpan(row, std::max(spanFirst, 0), std::min(spanLast, raster.width - 1));
        spanFirst = first;
        spanLast = last;
      }
      if (spanLast >= spanFirst && spanLast >= 0 && spanFirst < raster.width)
        FillSpan(row, std::max(spanFirst, 0), std::min(spanLast, raster.width - 1));
    }
  }
  return raster;
}

}  // namespace tagsmith::render
