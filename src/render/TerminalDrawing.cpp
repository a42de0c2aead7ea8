/*
 * Converts packed bitmaps to dot grids and draws grids as text, two pixel rows to a line.
 * HalfBlockSizeFor fixes the pixel counts from the paper size, and DrawHalfBlocks maps each pixel
 * back to a rectangle of dots. A grid or width limit of zero or less yields an empty drawing.
 */
#include "render/TerminalDrawing.h"

#include <algorithm>
#include <cmath>

namespace tagsmith {

DotGrid GridFromBitmap(const std::uint8_t* bitmap, int widthDots, int heightDots) {
  DotGrid grid(widthDots, heightDots);
  // Each bitmap row is padded to whole bytes, so 90 dots take 12; the leftmost dot is the high
  // bit.
  const int rowBytes = (widthDots + 7) / 8;
  for (int y = 0; y < heightDots; ++y) {
    for (int x = 0; x < widthDots; ++x) {
      const std::uint8_t byte = bitmap[y * rowBytes + x / 8];
      grid.Set(x, y, (byte & (0x80 >> (x % 8))) != 0);
    }
  }
  return grid;
}

HalfBlockSize HalfBlockSizeFor(const DotGrid& grid, int maxColumns) {
  if (grid.width <= 0 || grid.height <= 0 || maxColumns <= 0) return {};
  const double widthInches = static_cast<double>(grid.width) / DotsPerInchAcross;
  const double heightInches = static_cast<double>(grid.height) / DotsPerInchDown;
  // No finer than one pixel per dot across: more would only repeat columns.
  const int columns = std::min(maxColumns, grid.width);
  const double pixelInches = widthInches / columns;
  // A 540 x 72 grid at 80 columns is 4.5 in by 1 in: a pixel is 0.05625 in, and 17.8 rounds to 18
  // rows, or 9 lines.
  const int pixelRows = std::max(1, static_cast<int>(std::lround(heightInches / pixelInches)));
  return {columns, pixelRows};
}

std::string DrawHalfBlocks(const DotGrid& grid, int maxColumns) {
  const HalfBlockSize size = HalfBlockSizeFor(grid, maxColumns);
  if (size.columns == 0) return {};
  // Pixel p covers dots [p * extent / count, (p + 1) * extent / count).
  auto anyDot = [&](int px, int py) {
    // With an odd row count the last line has no lower pixel, which counts as blank.
    if (py >= size.pixelRows) return false;
    const int x0 = px * grid.width / size.columns;
    const int x1 = std::max(x0 + 1, (px + 1) * grid.width / size.columns);
    const int y0 = py * grid.height / size.pixelRows;
    // There can be more pixel rows than dot rows: with 120 over 72, pixel 0 would cover dots 0 to
    // 0, so the range is widened to one dot.
    const int y1 = std::max(y0 + 1, (py + 1) * grid.height / size.pixelRows);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (grid.At(x, y)) return true;
    return false;
  };
  std::string out;
  for (int py = 0; py < size.pixelRows; py += 2) {
    for (int px = 0; px < size.columns; ++px) {
      const bool top = anyDot(px, py);
      const bool bottom = anyDot(px, py + 1);
      if (top && bottom) out += "\u2588";
      else if (top) out += "\u2580";
      else if (bottom) out += "\u2584";
      else out += ' ';
    }
    out += '\n';
  }
  return out;
}

}  // namespace tagsmith
