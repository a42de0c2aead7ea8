#pragma once
// The small arithmetic rules of the label editor and the label count.
#include <cstddef>
#include <cstdint>
#include <limits>

namespace tagsmith {

// A typed label line: at most 24 characters, each of codes 32 to 126.
inline constexpr std::size_t TypedLineLength = 24;
inline constexpr unsigned char FirstTypedCode = 32;
inline constexpr unsigned char LastTypedCode = 126;
constexpr bool IsTypedCode(unsigned char code) { return code >= FirstTypedCode && code <= LastTypedCode; }

// The most labels a run prints: the count is a signed 16-bit number.
inline constexpr int LargestLabelCount = std::numeric_limits<std::int16_t>::max();

// numerator / denominator taken to the nearest whole number, a half going to the
// even neighbour. Both arguments must be positive or zero (denominator > 0).
int RoundHalfEven(int numerator, int denominator);

// Column on row 10 where a shown graphic name of `length` characters (0-12) starts.
int GraphicNameColumn(std::size_t length);

// The label count after one more digit key: past 100 the count is first divided by
// ten, so it grows slowly; it stops at the largest signed 16-bit value.
std::int16_t AddCountDigit(std::int16_t count, int digit);

}  // namespace tagsmith
