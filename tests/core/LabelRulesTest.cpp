// The arithmetic behind the label editor's name position and the label count.
#include <gtest/gtest.h>

#include <vector>

#include "core/LabelRules.h"

namespace tagsmith {
namespace {

TEST(GraphicNameColumn, HalvesGoToTheEvenNeighbour) {
  // The column is 27 - n / 2 with halves rounded to even: length 1 gives 26.5 and so 26, length 3
  // gives 25.5 and also 26. That is why 26, 24 and 22 each stand three times in a row.
  const int expected[] = {27, 26, 26, 26, 25, 24, 24, 24, 23, 22, 22, 22, 21};
  for (std::size_t n = 0; n <= 12; ++n) EXPECT_EQ(GraphicNameColumn(n), expected[n]) << "length " << n;
}

TEST(RoundHalfEven, RoundsToNearestAndHalvesToEven) {
  struct Case {
    int numerator, denominator, expected;
  };
  for (const Case& c : std::vector<Case>{{135, 10, 14}, {125, 10, 12}, {124, 10, 12}, {126, 10, 13},
                                         {115, 10, 12}, {105, 10, 10}, {32767, 10, 3277}, {0, 10, 0}})
    EXPECT_EQ(RoundHalfEven(c.numerator, c.denominator), c.expected) << c.numerator << " / " << c.denominator;
}

std::int16_t CountAfter(const std::vector<int>& digits) {
  std::int16_t count = 0;
  for (int digit : digits) count = AddCountDigit(count, digit);
  return count;
}

// Up to 100 a digit is appended: count * 10 + digit. Past 100 the count is first divided by ten,
// halves going to even, so the new digit takes the place of the last one.
TEST(AddCountDigit, ShrinksOnlyPastOneHundred) {
  struct Case {
    std::vector<int> digits;
    int expected;
  };
  const std::vector<Case> cases{
      {{}, 0},
      {{0, 0, 7}, 7},
      {{1, 2, 3}, 123},
      {{1, 2, 3, 4}, 124},        // 123 / 10 = 12.3 -> 12
      {{1, 3, 5, 7}, 147},        // 13.5 -> 14
      {{1, 2, 5, 9}, 129},        // 12.5 -> 12
      {{1, 0, 0, 5}, 1005},       // 100 is not past one hundred
      {{1, 0, 1, 5}, 105},        // 101 is
      {{1, 0, 0, 5, 9}, 1009},    // 100.5 -> 100
      {{1, 0, 0, 5, 9, 9}, 1019}, // 100.9 -> 101
  };
  for (const Case& c : cases) {
    std::string typed;
    for (int d : c.digits) typed += static_cast<char>('0' + d);
    EXPECT_EQ(CountAfter(c.digits), c.expected) << "typed " << typed;
  }
}

TEST(AddCountDigit, StopsAtTheSixteenBitLimitWithoutWrapping) {
  EXPECT_EQ(AddCountDigit(32760, 9), 32767);  // 3276 * 10 + 9 would be 32769
  // 3276.7 rounds to 3277, so even a zero would give 32770 and is held at the limit.
  EXPECT_EQ(AddCountDigit(32767, 0), 32767);
  EXPECT_EQ(AddCountDigit(32767, 9), 32767);
  EXPECT_EQ(AddCountDigit(32740, 9), 32749);  // just below the limit it still grows

  // Thousands of nines climb to the limit and stay there.
  std::int16_t count = 0;
  int keys = 0;
  // Past 999 each nine adds 10, as 1009 becomes 101 * 10 + 9 = 1019, so the limit takes 3180 keys.
  // The bound on keys ends the loop if the count stops growing before that.
  while (count < 32767 && keys < 100000) {
    count = AddCountDigit(count, 9);
    ++keys;
    if (count < 0) {
      ADD_FAILURE() << "the count went negative after " << keys << " keys";
      break;
    }
  }
  EXPECT_EQ(count, 32767);
  EXPECT_GT(keys, 1000);
}

}  // namespace
}  // namespace tagsmith
