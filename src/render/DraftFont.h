#pragma once
// Our own draft font in the manner of a 9-pin printer: a cell of 12 dot columns (10
// characters per inch at 120 dpi) by 9 dot rows (1/72 in each). Capitals stand on rows 0-6,
// descenders use rows 7-8. Letters fire only every other column, as a draft head does, so
// the bold second pass one column to the right fills the gaps.
#include <array>
#include <cstdint>

namespace tagsmith::render {

inline constexpr int GlyphColumns = 12;
inline constexpr int GlyphRows = 9;

// One row per array entry; bit (GlyphColumns - 1 - column) is the dot in that column.
using GlyphRowsBits = std::array<std::uint16_t, GlyphRows>;

struct Glyph {
  GlyphRowsBits rows{};
  bool drawn = false;  // false: the font has no picture for this code

  bool At(int column, int row) const {
    return column >= 0 && column < GlyphColumns && row >= 0 && row < GlyphRows &&
           (rows[static_cast<std::size_t>(row)] & (1u << (GlyphColumns - 1 - column))) != 0;
  }
};

// The glyph of a code in code page 437: 32-126 always drawn, 128-255 where drawn
// (accented letters, symbols, box drawing, blocks, Greek and mathematics).
const Glyph& DraftGlyph(std::uint8_t code);

// Shown for a printable code the font has no picture for: a hatched box, so it is
// never taken for a blank or a real character.
const Glyph& PlaceholderGlyph();

// The glyph leaned to the right, as the italic half of an Epson character table prints it.
Glyph ItalicOf(const Glyph& glyph);

}  // namespace tagsmith::render
