/*
 * Does the label editor's rounding, name centring and count entry in whole numbers.
 */
#include "core/LabelRules.h"

#include <algorithm>

namespace tagsmith {
namespace {
constexpr int NameCentre = 27;
constexpr int CountShrinkThreshold = 100;
}  // namespace

int RoundHalfEven(int numerator, int denominator) {
  int quotient = numerator / denominator;
  // Doubling the remainder finds a half without fractions: 5 / 2 stays 2, 7 / 2 becomes 4.
  const int twiceRemainder = 2 * (numerator % denominator);
  if (twiceRemainder > denominator || (twiceRemainder == denominator && quotient % 2 != 0)) ++quotient;
  return quotient;
}

int GraphicNameColumn(std::size_t length) {
  // 27 - n / 2, rounded: worked as (54 - n) / 2 so that only whole numbers are involved.
  const int n = static_cast<int>(std::min<std::size_t>(length, 12));
  return RoundHalfEven(2 * NameCentre - n, 2);
}

std::int16_t AddCountDigit(std::int16_t count, int digit) {
  int value = count;
  // With 105 and digit 3, 105 / 10 rounds to 10 and the result is 103.
  if (value > CountShrinkThreshold) value = RoundHalfEven(value, 10);
  value = value * 10 + digit;
  return static_cast<std::int16_t>(std::min(value, LargestLabelCount));
}

}  // namespace tagsmith
