#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/TransposeBands.h"

namespace tagsmith {
namespace {

TEST(FormatDigits, WritesDigitsFromTheRightAndReportsTheirCount) {
  const struct {
    std::uint16_t number;
    std::int16_t base;
    std::string buffer;
    std::string after;
    std::int16_t written;
  } cases[] = {
      {0, 2, "00000000", "00000000", 1},
      {5, 2, "00000000", "00000101", 3},
      {255, 2, "00000000", "11111111", 8},
      {256, 2, "00000000", "00000000", -1},  // nine digits: the eight written stay
      {35, 35, "000", "010", 2},
      {34, 35, "000", "00Y", 1},
      {10, 11, "..", ".A", 1},
      {5, 10, "xyz", "xy5", 1},             // characters left of the digits are kept
      {65535, 16, "????", "FFFF", 4},
      {65535, 16, "???", "FFF", -1},        // the first character is written, quotient 15 remains
      {65535, 10, "      ", " 65535", 5},
      {7, 36, "00", "00", -1},              // base 36 is out of range
      {7, 1, "00", "00", -1},
      {7, 0, "00", "00", -1},
      {7, -2, "00", "00", -1},
      {7, 2, "", "", -1},
  };
  for (const auto& c : cases) {
    std::string buffer = c.buffer;
    EXPECT_EQ(FormatDigits(c.number, c.base, buffer), c.written) << c.number << " base " << c.base << " in '" << c.buffer << "'";
    EXPECT_EQ(buffer, c.after) << c.number << " base " << c.base << " in '" << c.buffer << "'";
  }
}

TEST(TranslateBytes, MapsEveryByteThroughTheTable) {
  ByteTable reversed;
  for (int i = 0; i < 256; ++i) reversed[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);
  std::string text;
  for (int i = 0; i < 256; ++i) text.push_back(static_cast<char>(i));
  EXPECT_EQ(TranslateBytes(text, reversed), 256u);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(static_cast<unsigned char>(text[static_cast<std::size_t>(i)]), 255 - i);

  std::string empty;
  EXPECT_EQ(TranslateBytes(empty, reversed), 0u);
  EXPECT_TRUE(empty.empty());
}

// The data model's formula, bit by bit, on the bitmap padded to 56 rows.
BandImage BitByBit(const GraphicBitmap& bitmap) {
  auto dot = [&](int row, int column) {
    if (row >= 52) return 0;
    return (bitmap[static_cast<std::size_t>(11 * row + column / 8)] >> (7 - column % 8)) & 1;
  };
  BandImage bands{};
  for (int band = 0; band < 7; ++band)
    for (int column = 0; column < 88; ++column) {
      int sum = 0;
      for (int k = 0; k < 8; ++k) sum += dot(8 * band + k, column) << (7 - k);
      bands[static_cast<std::size_t>(88 * band + column)] = static_cast<std::uint8_t>(sum);
    }
  return bands;
}

TEST(TransposeBands, HandWorkedBitmaps) {
  GraphicBitmap blank{};
  EXPECT_EQ(TransposeBands(blank), BandImage{});

  GraphicBitmap full;
  full.fill(255);
  BandImage fullBands;
  std::fill_n(fullBands.begin(), 528, 255);
  std::fill(fullBands.begin() + 528, fullBands.end(), 240);  // rows 52-55 are the padding
  EXPECT_EQ(TransposeBands(full), fullBands);

  const struct {
    std::size_t bitmapByte;
    std::uint8_t value;
    std::size_t bandByte;
    std::uint8_t expected;
  } singleDots[] = {
      {0, 128, 0, 128},   // row 0, column 0: top pin of band 0's first column
      {78, 128, 8, 1},    // row 7, column 8: bottom pin
      {571, 1, 615, 16},  // row 51, column 87: fourth pin of the last band
      {11 * 9 + 1, 0x40, 88 + 9, 0x40},  // row 9, column 9: band 1, second pin
  };
  for (const auto& c : singleDots) {
    GraphicBitmap bitmap{};
    bitmap[c.bitmapByte] = c.value;
    BandImage expected{};
    expected[c.bandByte] = c.expected;
    EXPECT_EQ(TransposeBands(bitmap), expected) << "bitmap byte " << c.bitmapByte;
  }
}

TEST(TransposeBands, EqualsTheFormulaForEveryDotAndForRandomBitmaps) {
  // Each of the 4576 dots alone lands on exactly one bit of the band image.
  std::vector<std::size_t> wrongDots;
  for (std::size_t bit = 0; bit < BitmapBytes * 8; ++bit) {
    GraphicBitmap bitmap{};
    bitmap[bit / 8] = static_cast<std::uint8_t>(0x80u >> (bit % 8));
    if (TransposeBands(bitmap) != BitByBit(bitmap)) wrongDots.push_back(bit);
  }
  EXPECT_EQ(wrongDots, std::vector<std::size_t>{});
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> byteValue(0, 255);
  std::vector<int> wrongRounds;
  for (int round = 0; round < 300; ++round) {
    GraphicBitmap bitmap;
    for (auto& b : bitmap) b = static_cast<std::uint8_t>(byteValue(random));
    if (TransposeBands(bitmap) != BitByBit(bitmap)) wrongRounds.push_back(round);
  }
  EXPECT_EQ(wrongRounds, std::vector<int>{});
}

TEST(TransposeBands, AShortBitmapPrintsItsMissingRowsBlank) {
  const std::vector<std::uint8_t> firstRowOnly(11, 255);
  BandImage expected{};
  std::fill_n(expected.begin(), 88, 128);
  EXPECT_EQ(TransposeBands(std::span<const std::uint8_t>(firstRowOnly)), expected);
}

}  // namespace
}  // namespace tagsmith
