#pragma once
// The printer's dots drawn at another device's resolution: a 1-bit raster for a page or
// label printer (203, 300, 600 dpi) or a picture file. Each dot is a round spot centred
// exactly where the pin struck, so rows and columns keep their true pitch at any
// resolution (no beat pattern where 120 or 72 does not divide the resolution), and every
// pixel is either ink or paper.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/DotGrid.h"

namespace tagsmith::render {

// A part of a grid, in dots; the parts outside the grid read as blank.
struct GridRegion {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Packed rows, rowBytes each, 1 = ink, the leftmost pixel in bit 7; bits past width are 0.
struct Raster {
  int width = 0;
  int height = 0;
  std::size_t rowBytes = 0;
  std::vector<std::uint8_t> bits;

  bool At(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height &&
           (bits[static_cast<std::size_t>(y) * rowBytes + static_cast<std::size_t>(x) / 8] & (0x80u >> (x % 8))) != 0;
  }
};

// An ink dot a touch wider than the 1/72 in between pins, so rows of dots close up as
// they do on paper.
inline constexpr double DefaultDotDiameterInches = 1.0 / 60;

// The region's dots in a raster of widthPx x heightPx at xDpi x yDpi: the region's top
// left corner is the raster's, and a pixel is ink when its centre lies inside a dot of
// dotDiameterInches (and always the pixel under a dot's centre, so no dot is lost at a
// low resolution). Whatever falls outside the raster is cut off.
Raster RasterizeGrid(const DotGrid& grid, GridRegion region, int widthPx, int heightPx, double xDpi, double yDpi,
                     double dotDiameterInches = DefaultDotDiameterInches);

}  // namespace tagsmith::render
