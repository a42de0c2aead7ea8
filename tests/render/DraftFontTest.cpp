// The draft font: every printable code has its own picture, and the built pieces (box
// drawing, accents, italics) are put together the way the code page shows them.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "render/DraftFont.h"

namespace tagsmith::render {
namespace {

std::set<std::pair<int, int>> DotsOf(const Glyph& glyph) {
  std::set<std::pair<int, int>> dots;
  for (int row = 0; row < GlyphRows; ++row)
    for (int column = 0; column < GlyphColumns; ++column)
      if (glyph.At(column, row)) dots.insert({column, row});
  return dots;
}

TEST(DraftFont, EveryPrintableAsciiCodeHasItsOwnPicture) {
  EXPECT_TRUE(DraftGlyph(' ').drawn);
  EXPECT_TRUE(DotsOf(DraftGlyph(' ')).empty());
  std::map<std::set<std::pair<int, int>>, int> seen;
  for (int code = 33; code <= 126; ++code) {
    const Glyph& glyph = DraftGlyph(static_cast<std::uint8_t>(code));
    const auto dots = DotsOf(glyph);
    EXPECT_TRUE(glyph.drawn) << static_cast<char>(code);
    EXPECT_FALSE(dots.empty()) << static_cast<char>(code);
    const auto [it, added] = seen.try_emplace(dots, code);
    EXPECT_TRUE(added) << static_cast<char>(code) << " looks like " << static_cast<char>(it->second);
    EXPECT_NE(dots, DotsOf(PlaceholderGlyph())) << static_cast<char>(code);
  }
}

TEST(DraftFont, CapitalsStandOnRowSixAndDescendersGoBelow) {
  struct Case {
    char code;
    int lowestRow;
    int highestRow;
  };
  const Case cases[] = {{'H', 6, 0}, {'x', 6, 2}, {'g', 8, 2}, {'p', 8, 2}, {'d', 6, 0}, {'_', 8, 8}};
  for (const Case& c : cases) {
    int lowest = -1, highest = GlyphRows;
    for (const auto& [column, row] : DotsOf(DraftGlyph(static_cast<std::uint8_t>(c.code)))) {
      lowest = std::max(lowest, row);
      highest = std::min(highest, row);
    }
    EXPECT_EQ(lowest, c.lowestRow) << c.code;
    EXPECT_EQ(highest, c.highestRow) << c.code;
  }
}

TEST(DraftFont, CodePage437GlyphsWhereDrawnAndControlsAndGapsUndrawn) {
  for (int code : {0x00, 0x0D, 0x1B, 0x7F, 0x9E}) EXPECT_FALSE(DraftGlyph(static_cast<std::uint8_t>(code)).drawn) << code;
  std::vector<int> undrawn;
  for (int code = 0x80; code <= 0xFF; ++code)
    if (!DraftGlyph(static_cast<std::uint8_t>(code)).drawn) undrawn.push_back(code);
  EXPECT_EQ(undrawn, (std::vector<int>{0x9E}));
}

TEST(DraftFont, AccentedLettersKeepTheBodyOfTheirLetter) {
  struct Case {
    int code;
    char base;
  };
  const Case cases[] = {{0x82, 'e'}, {0x84, 'a'}, {0x94, 'o'}, {0xA4, 'n'}, {0x81, 'u'}};
  for (const Case& c : cases) {
    const Glyph& accented = DraftGlyph(static_cast<std::uint8_t>(c.code));
    const Glyph& base = DraftGlyph(static_cast<std::uint8_t>(c.base));
    for (std::size_t row = 2; row < GlyphRows; ++row) EXPECT_EQ(accented.rows[row], base.rows[row]) << c.code << " row " << row;
    EXPECT_NE(accented.rows[0] | accented.rows[1], 0) << c.code;
  }
  // The dotless i under an accent: nothing of the dot is left on row 0 beside the accent.
  EXPECT_EQ(DraftGlyph(0xA1).rows[0], DraftGlyph(0x82).rows[0]);  // i acute, e acute
}

TEST(DraftFont, BoxPiecesJoinTheirNeighbours) {
  const auto horizontal = DotsOf(DraftGlyph(0xC4));  // single line across
  const auto vertical = DotsOf(DraftGlyph(0xB3));    // single line down
  std::set<std::pair<int, int>> expectedAcross, expectedDown;
  // Dots every other column, so the line runs on evenly into the next cell 12 columns on.
  for (int column = 1; column < GlyphColumns; column += 2) expectedAcross.insert({column, 4});
  for (int row = 0; row < GlyphRows; ++row) expectedDown.insert({5, row});
  EXPECT_EQ(horizontal, expectedAcross);
  EXPECT_EQ(vertical, expectedDown);

  std::set<std::pair<int, int>> cross = horizontal;
  cross.insert(vertical.begin(), vertical.end());
  EXPECT_EQ(DotsOf(DraftGlyph(0xC5)), cross);

  // Double corner: the outer lines meet at the top left, the inner ones at the bottom right.
  const Glyph& corner = DraftGlyph(0xC9);
  EXPECT_TRUE(corner.At(3, 2));
  EXPECT_TRUE(corner.At(7, 6));
  EXPECT_FALSE(corner.At(3, 1));  // nothing above the outer corner
  EXPECT_FALSE(corner.At(7, 5));  // nor above the inner one
  EXPECT_FALSE(corner.At(1, 2));  // nor left of it
  // The double cross leaves the middle open.
  const Glyph& doubleCross = DraftGlyph(0xCE);
  for (int column = 4; column <= 6; ++column)
    for (int row = 3; row <= 5; ++row) EXPECT_FALSE(doubleCross.At(column, row)) << column << "," << row;
  EXPECT_TRUE(doubleCross.At(3, 0) && doubleCross.At(7, 8) && doubleCross.At(0 + 1, 2) && doubleCross.At(11, 6));
}

TEST(DraftFont, ItalicLeansTheTopRowsToTheRight) {
  const Glyph& upright = DraftGlyph('I');
  const Glyph italic = ItalicOf(upright);
  EXPECT_EQ(italic.rows[0], upright.rows[0] >> 2);
  EXPECT_EQ(italic.rows[3], upright.rows[3] >> 1);
  EXPECT_EQ(italic.rows[6], upright.rows[6]);
}

}  // namespace
}  // namespace tagsmith::render
