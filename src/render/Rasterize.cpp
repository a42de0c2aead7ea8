#include "render/Rasterize.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

namespace tagsmith::render {
namespace {

// Sets pixels first..last of a row of rowBytes (both inside the row). Spans of dots are
// short: most are one 8-byte read and write.
void FillSpan(std::uint8_t* row, std::size_t rowBytes, int first, int last) {
  const auto head = static_cast<std::size_t>(first >> 3);
  const int length = last - first + 1;
  if (length <= 56 && head + 8 <= rowBytes) {
    const std::uint64_t bits = (~std::uint64_t{0} << (64 - length)) >> (first & 7);
    std::uint64_t word;
    std::memcpy(&word, row + head, 8);
    if constexpr (std::endian::native == std::endian::little) word |= __builtin_bswap64(bits);
    else word |= bits;
    std::memcpy(row + head, &word, 8);
    return;
  }
  const auto tail = static_cast<std::size_t>(last >> 3);
  const auto headBits = static_cast<std::uint8_t>(0xFFu >> (first & 7));
  const auto tailBits = static_cast<std::uint8_t>(0xFF00u >> ((last & 7) + 1));
  if (head == tail) {
    row[head] |= static_cast<std::uint8_t>(headBits & tailBits);
    return;
  }
  row[head] |= headBits;
  if (tail > head + 1) std::memset(row + head + 1, 0xFF, tail - head - 1);
  row[tail] |= tailBits;
}

// std::ceil and std::floor to int, without a library call for each dot; the same results
// for every value in int's range.
int CeilInt(double v) {
  const int t = static_cast<int>(v);
  return t < v ? t + 1 : t;
}
int FloorInt(double v) {
  const int t = static_cast<int>(v);
  return t > v ? t - 1 : t;
}

// The runs of set dots of one grid row between columns x0 and x1 (x1 excluded), as
// first and last column.
void DotRuns(const std::uint8_t* dots, int x0, int x1, std::vector<std::pair<int, int>>& runs) {
  runs.clear();
  int start = -1;  // of the run being read
  for (int byte = x0 / 8; byte * 8 < x1; ++byte) {
    unsigned bits = dots[byte];
    if (byte * 8 < x0) bits &= 0xFFu >> (x0 - byte * 8);
    if (x1 - byte * 8 < 8) bits &= 0xFF00u >> (x1 - byte * 8);
    // Each pass finds the next change: a set dot outside a run, a clear one inside.
    for (int from = 0;;) {
      const unsigned change = (start < 0 ? bits : ~bits) & (0xFFu >> from);
      if (change == 0) break;
      from = std::countl_zero(static_cast<std::uint8_t>(change));
      if (start < 0) {
        start = byte * 8 + from;
      } else {
        runs.emplace_back(start, byte * 8 + from - 1);
        start = -1;
      }
    }
  }
  if (start >= 0) runs.emplace_back(start, x1 - 1);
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
  if (x0 >= x1 || y0 >= y1) return raster;

  std::vector<double> centreX(static_cast<std::size_t>(x1));  // by grid column, from x0
  for (int gx = x0; gx < x1; ++gx) centreX[static_cast<std::size_t>(gx)] = (gx - region.x + 0.5) * pitchX;
  const double* const centres = centreX.data();
  // A few parts in 10^9 above the rounding of the centres: where a row's half width is
  // this wide, the spans of neighbouring dots meet, so a run of dots is one span.
  const double joinedFrom = pitchX + 1e-9;

  std::vector<std::pair<int, int>> runs;
  for (int gy = y0; gy < y1; ++gy) {
    const double cy = (gy - region.y + 0.5) * pitchY;
    const int centreRow = static_cast<int>(std::floor(cy));
    const int firstRow = std::max(0, std::min(centreRow, static_cast<int>(std::ceil(cy - radiusY - 0.5))));
    const int lastRow = std::min(raster.height - 1, std::max(centreRow, static_cast<int>(std::floor(cy + radiusY - 0.5))));
    if (firstRow > lastRow) continue;
    DotRuns(grid.Row(gy), x0, x1, runs);
    if (runs.empty()) continue;
    for (int py = firstRow; py <= lastRow; ++py) {
      const double dy = (py + 0.5 - cy) / radiusY;
      const double halfWidth = radiusY > 0 && std::abs(dy) <= 1 ? radiusX * std::sqrt(1 - dy * dy) : -1;
      const bool joined = 2 * halfWidth >= joinedFrom;
      const bool throughCentre = py == centreRow;
      std::uint8_t* row = raster.bits.data() + static_cast<std::size_t>(py) * raster.rowBytes;
      const int lastPixel = raster.width - 1;
      // The span of dots from..to, widened to the pixel under a centre on the row through it.
      auto fill = [&](int from, int to) {
        const double left = centres[from], right = centres[to];
        int first = CeilInt(left - halfWidth - 0.5);
        int last = FloorInt(right + halfWidth - 0.5);
        if (throughCentre) {
          first = std::min(first, FloorInt(left));
          last = std::max(last, FloorInt(right));
        }
        first = std::max(first, 0);
        last = std::min(last, lastPixel);
        if (first <= last) FillSpan(row, raster.rowBytes, first, last);
      };
      if (joined) {
        for (const auto& [from, to] : runs) fill(from, to);
      } else {
        for (const auto& [from, to] : runs)
          for (int gx = from; gx <= to; ++gx) fill(gx, gx);
      }
    }
  }
  return raster;
}

}  // namespace tagsmith::render
