// A label's page against a plain drawing of it: every pixel asks every dot near it
// whether its centre lies inside that dot (or is the pixel under the dot's centre), with
// the label's box placed, and turned, by hand. The page must match it bit for bit, for
// distinct labels, at several scales and resolutions, upright and turned, alone and on a
// sheet, and as gray.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pages/PageRaster.h"
#include "pages/SheetLayout.h"

namespace tagsmith::pages {
namespace {

constexpr int Columns = PageRaster::LabelColumns;
constexpr int Rows = PageRaster::LabelRows;

// Random dots of a density of its own, with solid and empty stretches, so that runs of
// dots, gaps and lone dots all occur; the corners are set.
DotGrid DistinctLabel(unsigned seed) {
  std::mt19937 random(seed);
  const double density = std::uniform_real_distribution<double>(0.05, 0.95)(random);
  std::bernoulli_distribution ink(density);
  DotGrid grid(Columns, Rows);
  for (int y = 0; y < Rows; ++y) {
    const int solidFrom = static_cast<int>(random() % Columns), solidTo = solidFrom + static_cast<int>(random() % 40);
    for (int x = 0; x < Columns; ++x) grid.Set(x, y, (x >= solidFrom && x < solidTo) || (x % 97 > 8 && ink(random)));
  }
  grid.Set(0, 0);
  grid.Set(Columns - 1, Rows - 1);
  return grid;
}

// Pixel (px, py) of a label drawn upright at xDpi x yDpi.
bool UprightInk(const DotGrid& label, int px, int py, double xDpi, double yDpi) {
  const double pitchX = xDpi / 120, pitchY = yDpi / 72;
  const double radiusX = render::DefaultDotDiameterInches * xDpi / 2;
  const double radiusY = render::DefaultDotDiameterInches * yDpi / 2;
  const int fromX = std::max(0, static_cast<int>((px - radiusX - 2) / pitchX) - 1);
  const int toX = std::min(Columns - 1, static_cast<int>((px + radiusX + 2) / pitchX) + 1);
  const int fromY = std::max(0, static_cast<int>((py - radiusY - 2) / pitchY) - 1);
  const int toY = std::min(Rows - 1, static_cast<int>((py + radiusY + 2) / pitchY) + 1);
  for (int gy = fromY; gy <= toY; ++gy)
    for (int gx = fromX; gx <= toX; ++gx) {
      if (!label.At(gx, gy)) continue;
      const double cx = (gx + 0.5) * pitchX, cy = (gy + 0.5) * pitchY;
      const bool centreRow = py == static_cast<int>(std::floor(cy));
      if (centreRow && px == static_cast<int>(std::floor(cx))) return true;
      if (!centreRow && (py < cy - radiusY - 0.5 || py > cy + radiusY - 0.5)) continue;
      const double dy = (py + 0.5 - cy) / radiusY;
      if (std::abs(dy) > 1) continue;
      const double halfWidth = radiusX * std::sqrt(1 - dy * dy);
      if (px >= cx - halfWidth - 0.5 && px <= cx + halfWidth - 0.5) return true;
    }
  return false;
}

int Pixels(double hundredths, int dpi) { return static_cast<int>(std::lround(hundredths * dpi / 2540.0)); }

// The page's rows as the plain drawing has them, 1 bit a pixel, OR'ed into `rows`.
void DrawPlainly(const DotGrid& label, const Placement& place, const PageSize& size,
                 std::vector<std::vector<std::uint8_t>>& rows) {
  const int left = Pixels(place.x, size.xDpi), top = Pixels(place.y, size.yDpi);
  const int width = Pixels(place.width, size.xDpi), height = Pixels(place.height, size.yDpi);
  for (int y = std::max(top, 0); y < std::min(top + height, size.height); ++y)
    for (int x = std::max(left, 0); x < std::min(left + width, size.width); ++x) {
      const int bx = x - left, by = y - top;
      // Turned, the label's top edge runs down the right side of its box.
      const bool ink = place.turned
                           ? UprightInk(label, by, width - 1 - bx, size.yDpi * place.scale, size.xDpi * place.scale)
                           : UprightInk(label, bx, by, size.xDpi * place.scale, size.yDpi * place.scale);
      if (ink) rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
}

std::vector<std::vector<std::uint8_t>> BlankRows(const PageSize& size) {
  return std::vector<std::vector<std::uint8_t>>(static_cast<std::size_t>(size.height),
                                                std::vector<std::uint8_t>(static_cast<std::size_t>(size.BytesPerLine())));
}

// The first pixel where `line` differs from the plain row, or -1.
int FirstDifference(const std::vector<std::uint8_t>& line, const std::vector<std::uint8_t>& plain) {
  for (std::size_t b = 0; b < line.size(); ++b)
    if (line[b] != plain[b]) return static_cast<int>(8 * b) + std::countl_zero(static_cast<std::uint8_t>(line[b] ^ plain[b]));
  return -1;
}

TEST(PageRaster, DrawsEveryPixelAsThePlainDrawingDoes) {
  struct Case {
    Media media;
    int xDpi, yDpi;
  };
  const std::vector<Case> cases{
      // Turned at 69%, at the three usual resolutions, and at one that is not square.
      {{"oe_address-label_1.25x3.5in", 3175, 8890, 100, 100, 525, 525}, 203, 203},
      {{"oe_address-label_1.25x3.5in", 3175, 8890, 100, 100, 525, 525}, 300, 300},
      {{"oe_address-label_1.25x3.5in", 3175, 8890, 100, 100, 525, 525}, 600, 600},
      {{"oe_address-label_1.25x3.5in", 3175, 8890, 100, 100, 525, 525}, 300, 600},
      // Turned at 132%.
      {{"na_index-4x6_4x6in", 10160, 15240, 100, 100, 100, 100}, 203, 203},
      // Upright: at its own size, at 132%, at 87% with an uneven margin.
      {{"strip", 11430, 2540, 0, 0, 0, 0}, 600, 600},
      {{"wide_6x4in", 15240, 10160, 100, 100, 100, 100}, 300, 300},
      {{"shipping_4x2in", 10160, 5080, 137, 0, 61, 0}, 203, 406},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    const Placement place = PlaceLabel(c.media);
    const PageSize size = PageSizeFor(c.media, c.xDpi, c.yDpi);
    PageRaster page(size, place);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(size.BytesPerLine()));
    for (int label = 0; label < 2; ++label, ++seed) {
      SCOPED_TRACE(c.media.name + " at " + std::to_string(c.xDpi) + "x" + std::to_string(c.yDpi) + ", label " +
                   std::to_string(seed) + (place.turned ? ", turned" : ""));
      const DotGrid grid = DistinctLabel(seed);
      page.Draw(grid);
      auto plain = BlankRows(size);
      DrawPlainly(grid, place, size, plain);
      int wrongRows = 0;
      for (int y = 0; y < size.height; ++y) {
        page.Line(y, line.data());
        const int x = FirstDifference(line, plain[static_cast<std::size_t>(y)]);
        if (x >= 0 && ++wrongRows <= 3) ADD_FAILURE() << "row " << y << " differs from pixel " << x;
      }
      EXPECT_EQ(wrongRows, 0);
    }
  }
}

TEST(PageRaster, ASheetIsTheOrOfItsLabelsDrawnPlainly) {
  const Media letter{"na_letter_8.5x11in", 21590, 27940, 635, 635, 635, 635};
  std::string why;
  auto plan = PlanSheet(SheetChoice{"letter-2x10"}, letter, why);
  ASSERT_TRUE(plan) << why;
  plan->skip = 3;  // the labels start on the second row, right
  const PageSize size = PageSizeFor(letter, 150, 150);
  SheetPage sheet(size, *plan);
  auto plain = BlankRows(size);
  for (std::size_t k = 0; k < 4; ++k) {
    const DotGrid grid = DistinctLabel(100 + static_cast<unsigned>(k));
    sheet.Add(grid);
    DrawPlainly(grid, plan->cells[3 + k], size, plain);
  }
  std::vector<std::uint8_t> line(static_cast<std::size_t>(size.BytesPerLine()));
  int wrongRows = 0, inked = 0;
  for (int y = 0; y < size.height; ++y) {
    sheet.Line(y, line.data());
    inked += line != std::vector<std::uint8_t>(line.size());
    const int x = FirstDifference(line, plain[static_cast<std::size_t>(y)]);
    if (x >= 0 && ++wrongRows <= 3) ADD_FAILURE() << "row " << y << " differs from pixel " << x;
  }
  EXPECT_EQ(wrongRows, 0);
  EXPECT_GT(inked, 3 * 120);  // three rows of labels, 8/9 in high at 150 dpi
}

TEST(GrayLine, InkIsBlackAndPaperWhiteUpToTheWidth) {
  std::mt19937 random(5);
  for (const int width : {1, 7, 8, 9, 16, 23, 1200}) {
    SCOPED_TRACE(width);
    std::vector<std::uint8_t> bits(static_cast<std::size_t>((width + 7) / 8));
    for (auto& byte : bits) byte = static_cast<std::uint8_t>(random());
    // One more byte than the width, which must be left alone.
    std::vector<std::uint8_t> gray(static_cast<std::size_t>(width) + 1, 77);
    GrayLine(bits.data(), width, gray.data());
    for (int x = 0; x < width; ++x)
      ASSERT_EQ(gray[static_cast<std::size_t>(x)], (bits[static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1 ? 0 : 255) << x;
    EXPECT_EQ(gray.back(), 77);
  }
}

}  // namespace
}  // namespace tagsmith::pages
