#pragma once
// A field of printer dot positions: one bit per 1/120 in across and 1/72 in down, the
// grid an 8-pin printer fires its pins on at 120 dpi with 8/72 in bands. Rows are packed
// eight dots to a byte, the leftmost dot in bit 7, as in a PBM (P4) file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tagsmith {

inline constexpr int DotsPerInchAcross = 120;
inline constexpr int DotsPerInchDown = 72;

struct DotGrid {
  DotGrid() = default;
  DotGrid(int w, int h)
      : width(w),
        height(h),
        rowBytes(static_cast<std::size_t>(std::max(w, 0) + 7) / 8),
        bits(rowBytes * static_cast<std::size_t>(std::max(h, 0))) {}

  // Outside the grid reads as blank and is never written.
  bool At(int x, int y) const {
    return Inside(x, y) && (bits[Index(x, y)] & Mask(x)) != 0;
  }
  void Set(int x, int y, bool on = true) {
    if (!Inside(x, y)) return;
    if (on) bits[Index(x, y)] |= Mask(x);
    else bits[Index(x, y)] &= static_cast<std::uint8_t>(~Mask(x));
  }

  // Row y, rowBytes long. Pre: 0 <= y < height.
  std::uint8_t* Row(int y) { return bits.data() + static_cast<std::size_t>(y) * rowBytes; }
  const std::uint8_t* Row(int y) const { return bits.data() + static_cast<std::size_t>(y) * rowBytes; }

  bool Blank() const {
    return std::all_of(bits.begin(), bits.end(), [](std::uint8_t byte) { return byte == 0; });
  }
  void Clear() { std::fill(bits.begin(), bits.end(), std::uint8_t{0}); }

  friend bool operator==(const DotGrid&, const DotGrid&) = default;

  int width = 0;
  int height = 0;
  std::size_t rowBytes = 0;
  std::vector<std::uint8_t> bits;  // row after row; bits past width stay 0

 private:
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y) * rowBytes + static_cast<std::size_t>(x) / 8;
  }
  static std::uint8_t Mask(int x) { return static_cast<std::uint8_t>(0x80u >> (x % 8)); }
};

// The library bitmap layout (52 rows of 11 bytes, bit 7 leftmost) as a grid of 88 x 52.
DotGrid GridFromBitmap(const std::uint8_t* bitmap, int widthDots = 88, int heightDots = 52);

}  // namespace tagsmith
