#pragma once
// The row-ordered graphic turned into the column bytes an 8-pin print head takes.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "core/LibraryFormat.h"

namespace tagsmith {

inline constexpr std::size_t BandCount = 7;
inline constexpr std::size_t BandColumns = 88;
inline constexpr std::size_t BandImageBytes = BandCount * BandColumns;
using BandImage = std::array<std::uint8_t, BandImageBytes>;

using ByteTable = std::array<std::uint8_t, 256>;

// Writes the digits of number in base (2..35) into buffer from its last character
// leftwards; characters left of the digits keep their content. Returns the number of
// digits, or -1 for a bad base, an empty buffer, or a number that does not fit (the
// digits already written then stay).
std::int16_t FormatDigits(std::uint16_t number, std::int16_t base, std::string& buffer);

// Replaces every byte c of text by table[c]; returns the length of text.
std::size_t TranslateBytes(std::string& text, const ByteTable& table);

// 7 bands of 88 column bytes; bit 7 of a column byte is the top dot of its band.
BandImage TransposeBands(const GraphicBitmap& bitmap);
// A short (damaged) bitmap prints its missing rows blank; bytes past 572 are ignored.
BandImage TransposeBands(std::span<const std::uint8_t> bitmap);

}  // namespace tagsmith
