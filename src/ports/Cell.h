#pragma once
#include <array>
#include <cstdint>

namespace tagsmith {

inline constexpr int ScreenRows = 25;
inline constexpr int ScreenColumns = 80;
inline constexpr int ScreenCellCount = ScreenRows * ScreenColumns;

// The single horizontal line of code page 437, used for rules.
inline constexpr char HorizontalLineGlyph = static_cast<char>(196);

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// Row-major, row 1 first; cell (row, column) is at (row - 1) * 80 + column - 1.
using ScreenCells = std::array<Cell, ScreenCellCount>;

struct CursorState {
  int row = 1;
  int column = 1;
  bool visible = true;
  friend bool operator==(const CursorState&, const CursorState&) = default;
};

}  // namespace tagsmith
