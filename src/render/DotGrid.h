#pragma once
// A field of printer dot positions: one cell per 1/120 in across and 1/72 in down,
// the grid an 8-pin printer fires its pins on at 120 dpi with 8/72 in bands.
#include <cstdint>
#include <vector>

namespace tagsmith {

inline constexpr int DotsPerInchAcross = 120;
inline constexpr int DotsPerInchDown = 72;

struct DotGrid {
  DotGrid() = default;
  DotGrid(int w, int h) : width(w), height(h), dots(static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) {}

  // Outside the grid reads as blank and is never written.
  bool At(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height && dots[Index(x, y)] != 0;
  }
  void Set(int x, int y, bool on = true) {
    if (x >= 0 && y >= 0 && x < width && y < height) dots[Index(x, y)] = on ? 1 : 0;
  }

  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> dots;  // row-major, 1 = a dot

 private:
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
  }
};

// The library bitmap layout (52 rows of 11 bytes, bit 7 leftmost) as a grid of 88 x 52.
DotGrid GridFromBitmap(const std::uint8_t* bitmap, int widthDots = 88, int heightDots = 52);

}  // namespace tagsmith
