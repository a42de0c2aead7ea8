// The printer's dots drawn at other resolutions, for page and label printers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "render/Rasterize.h"

namespace tagsmith::render {
namespace {

DotGrid RandomGrid(int width, int height, unsigned seed) {
  DotGrid grid(width, height);
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) grid.Set(x, y, random() % 3 == 0);
  return grid;
}

TEST(Rasterize, AtTheGridsOwnResolutionAPointDotIsItsPixel) {
  const DotGrid grid = RandomGrid(61, 13, 7);
  const Raster raster = RasterizeGrid(grid, {0, 0, grid.width, grid.height}, grid.width, grid.height, 120, 72, 0);
  for (int y = 0; y < grid.height; ++y)
    for (int x = 0; x < grid.width; ++x) ASSERT_EQ(raster.At(x, y), grid.At(x, y)) << x << "," << y;
  EXPECT_EQ(raster.rowBytes, 8u);
  // Bits past the width stay clear.
  for (int y = 0; y < raster.height; ++y) EXPECT_EQ(raster.bits[y * raster.rowBytes + 7] & 0x07, 0);
}

TEST(Rasterize, ADotIsARoundSpotCentredWhereThePinStruck) {
  // 360 dpi: a dot is 3 pixels across and 5 down; 1/60 in is 6 pixels, a radius of 3.
  DotGrid grid(20, 20);
  grid.Set(10, 10);
  const Raster raster = RasterizeGrid(grid, {0, 0, 20, 20}, 60, 100, 360, 360);
  const double cx = 31.5, cy = 52.5;  // 10.5 dots of 3 and of 5 pixels
  int ink = 0;
  for (int y = 0; y < raster.height; ++y)
    for (int x = 0; x < raster.width; ++x) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      EXPECT_EQ(raster.At(x, y), d <= 3.0) << x << "," << y;
      ink += raster.At(x, y);
    }
  EXPECT_GT(ink, 20);
}

TEST(Rasterize, SolidAreasStaySolidAndSpotsKeepTheirPitchAtResolutionsThatDoNotDivide) {
  for (const double dpi : {203.0, 300.0, 600.0}) {
    DotGrid grid(120, 72);
    for (int y = 0; y < 36; ++y)
      for (int x = 0; x < 120; ++x) grid.Set(x, y);  // the top half inch solid
    for (int x = 0; x < 120; x += 4) grid.Set(x, 60);  // a row of lone dots
    const int size = static_cast<int>(dpi);
    const Raster raster = RasterizeGrid(grid, {0, 0, 120, 72}, size, size, dpi, dpi);
    const int solidRows = static_cast<int>(dpi / 2);
    for (int y = 0; y < solidRows; ++y)
      for (int x = 0; x < size; ++x) ASSERT_TRUE(raster.At(x, y)) << dpi << ": " << x << "," << y;
    // The row through the lone dots' centres: one span a dot, all of nearly one width,
    // each starting where its dot's pitch puts it.
    const int row = static_cast<int>((60.5) * dpi / 72);
    std::vector<std::pair<int, int>> spans;
    for (int x = 0; x < size; ++x)
      if (raster.At(x, row) && (x == 0 || !raster.At(x - 1, row))) spans.push_back({x, x});
      else if (raster.At(x, row)) spans.back().second = x;
    ASSERT_EQ(spans.size(), 30u) << dpi;
    std::set<int> widths;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      if (i > 0) widths.insert(spans[i].second - spans[i].first);  // the first is cut at the edge
      const double centre = (4.0 * static_cast<double>(i) + 0.5) * dpi / 120;
      EXPECT_LE(std::abs((spans[i].first + spans[i].second + 1) / 2.0 - centre), 1.0) << dpi << " dot " << i;
    }
    EXPECT_LE(*widths.rbegin() - *widths.begin(), 1) << dpi;
  }
}

TEST(Rasterize, TheRegionChoosesWhichDotsAndTheRasterCutsOff) {
  DotGrid grid(30, 10);
  grid.Set(5, 2);
  grid.Set(29, 9);
  // From dot (5, 2) on, at the grid's own resolution.
  Raster raster = RasterizeGrid(grid, {5, 2, 10, 5}, 10, 5, 120, 72, 0);
  EXPECT_TRUE(raster.At(0, 0));
  int ink = 0;
  for (std::uint8_t byte : raster.bits) ink += __builtin_popcount(byte);
  EXPECT_EQ(ink, 1);
  // A region reaching past the grid reads blank there; a raster smaller than the region cuts.
  raster = RasterizeGrid(grid, {20, 5, 20, 10}, 5, 5, 120, 72, 0);
  for (std::uint8_t byte : raster.bits) EXPECT_EQ(byte, 0);
  raster = RasterizeGrid(grid, {20, 5, 20, 10}, 20, 10, 120, 72, 0);
  EXPECT_TRUE(raster.At(9, 4));
  EXPECT_EQ(RasterizeGrid(grid, {0, 0, 30, 10}, 0, 0, 300, 300).bits.size(), 0u);
}

}  // namespace
}  // namespace tagsmith::render
