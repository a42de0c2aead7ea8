#include "pages/PageRaster.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "render/StreamReader.h"


namespace tagsmith::pages {
namespace {

int Pixels(double hundredths, int dpi) { return static_cast<int>(std::lround(hundredths * dpi / HundredthsPerInch)); }

// Turns an 8 x 8 block of pixels, a byte a row (row 0 in the high byte, the leftmost
// pixel in bit 7): column c of the block becomes its row c.
std::uint64_t Transpose8(std::uint64_t x) {
  std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= t ^ (t << 28);
  return x;
}

// Box pixel (x, y) is upright pixel (y, box.width - 1 - x): the label's top edge runs
// down the right side. Done in blocks of 8 x 8, blank blocks passed over.
void Turn(const render::Raster& upright, render::Raster& box) {
  const std::vector<std::uint8_t> blank(upright.rowBytes, 0);
  const std::uint8_t* rows[8];
  for (std::size_t k = 0; k < box.rowBytes; ++k) {
    // Box bit j of byte column k comes from upright row box.width - 1 - (8k + j).
    for (int j = 0; j < 8; ++j) {
      const long uy = static_cast<long>(box.width) - 1 - static_cast<long>(8 * k) - j;
      rows[j] = uy >= 0 && uy < upright.height ? upright.bits.data() + static_cast<std::size_t>(uy) * upright.rowBytes
                                               : blank.data();
    }
    for (std::size_t m = 0; m < upright.rowBytes; ++m) {
      // Eight blank blocks in a row are passed over at once.
      if (m % 8 == 0 && m + 8 <= upright.rowBytes) {
        std::uint64_t any = 0;
        for (const std::uint8_t* row : rows) {
          std::uint64_t word;
          std::memcpy(&word, row + m, 8);
          any |= word;
        }
        if (any == 0) {
          m += 7;
          continue;
        }
      }
      std::uint64_t block = 0;
      for (const std::uint8_t* row : rows) block = block << 8 | row[m];
      if (block == 0) continue;
      block = Transpose8(block);
      // Block row i is box row 8m + i.
      const std::size_t top = 8 * m;
      for (std::size_t i = 0; i < 8 && top + i < static_cast<std::size_t>(box.height); ++i)
        box.bits[(top + i) * box.rowBytes + k] = static_cast<std::uint8_t>(block >> (56 - 8 * i));
    }
  }
}

std::uint64_t BigEndian(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

constexpr std::array<std::array<std::uint8_t, 8>, 256> GrayOfByte = [] {
  std::array<std::array<std::uint8_t, 8>, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte)
    for (unsigned bit = 0; bit < 8; ++bit) table[byte][bit] = (byte & (0x80u >> bit)) ? 0 : 255;
  return table;
}();

}  // namespace

PageSize PageSizeFor(const Media& media, int xDpi, int yDpi) {
  return {Pixels(media.width, xDpi), Pixels(media.length, yDpi), xDpi, yDpi};
}

PageRaster::PageRaster(const PageSize& size, const Placement& placement, int columns, int rows)
    : size_(size), placement_(placement), columns_(columns), rows_(rows) {
  boxLeft_ = Pixels(placement.x, size.xDpi);
  boxTop_ = Pixels(placement.y, size.yDpi);
  boxWidth_ = Pixels(placement.width, size.xDpi);
  boxHeight_ = Pixels(placement.height, size.yDpi);
  static_assert(LabelColumns == render::LabelGridColumns && LabelRows == render::LabelGridRows);
}

void PageRaster::Draw(const DotGrid& label) {
  const render::GridRegion region{0, 0, columns_, rows_};
  const double scale = placement_.scale;
  if (!placement_.turned) {
    box_ = render::RasterizeGrid(label, region, boxWidth_, boxHeight_, size_.xDpi * scale, size_.yDpi * scale,
                                 render::DefaultDotDiameterInches);
    return;
  }
  // Drawn upright, the label's length along the page's height, then turned so that its
  // top edge runs down the right side of the box.
  const render::Raster upright = render::RasterizeGrid(label, region, boxHeight_, boxWidth_, size_.yDpi * scale,
                                                       size_.xDpi * scale, render::DefaultDotDiameterInches);
  box_.width = std::max(boxWidth_, 0);
  box_.height = std::max(boxHeight_, 0);
  box_.rowBytes = static_cast<std::size_t>(box_.width + 7) / 8;
  box_.bits.assign(box_.rowBytes * static_cast<std::size_t>(box_.height), 0);
  Turn(upright, box_);
}

void PageRaster::Line(int y, std::uint8_t* out) const {
  std::memset(out, 0, static_cast<std::size_t>(size_.BytesPerLine()));
  OrLine(y, out);
}

void PageRaster::OrLine(int y, std::uint8_t* out) const {
  const int row = y - boxTop_;
  if (row < 0 || row >= box_.height || size_.width <= 0) return;
  const std::uint8_t* source = box_.bits.data() + static_cast<std::size_t>(row) * box_.rowBytes;
  const int sourceBytes = static_cast<int>(box_.rowBytes);
  // Page byte d holds box pixels 8d - boxLeft_ on: from source bytes i - 1 and i, with
  // i = d - whole, shifted right by shift.
  const int whole = boxLeft_ >= 0 ? boxLeft_ / 8 : -((-boxLeft_ + 7) / 8);
  const int shift = boxLeft_ - 8 * whole;
  const int bytes = size_.BytesPerLine();
  auto at = [&](int i) -> unsigned { return i >= 0 && i < sourceBytes ? source[i] : 0u; };
  const int first = std::max(0, whole), last = std::min(bytes - 1, whole + sourceBytes);
  if (first > last) return;
  auto put = [&](int d, unsigned pair) { out[d] |= static_cast<std::uint8_t>(pair >> shift); };
  put(first, at(first - whole - 1) << 8 | at(first - whole));
  // In the middle all source bytes lie inside the row: 8 page bytes at a time.
  int d = first + 1;
  for (; d + 8 <= last && d - whole + 8 <= sourceBytes; d += 8) {
    const std::uint64_t words = BigEndian(source + (d - whole)) >> shift |
                                (shift ? static_cast<std::uint64_t>(source[d - whole - 1]) << (64 - shift) : 0);
    std::uint64_t page = BigEndian(out + d) | words;
    if constexpr (std::endian::native == std::endian::little) page = __builtin_bswap64(page);
    std::memcpy(out + d, &page, 8);
  }
  for (; d < last && d - whole < sourceBytes; ++d)
    put(d, static_cast<unsigned>(source[d - whole - 1]) << 8 | source[d - whole]);
  for (; d <= last; ++d) put(d, at(d - whole - 1) << 8 | at(d - whole));
  // The page's bits past its width stay clear.
  if (last == bytes - 1) out[last] &= static_cast<std::uint8_t>(0xFF00u >> (size_.width - 8 * (bytes - 1)));
}

void GrayLine(const std::uint8_t* bits, int width, std::uint8_t* gray) {
  const int full = width / 8;
  for (int b = 0; b < full; ++b) std::memcpy(gray + 8 * b, GrayOfByte[bits[b]].data(), 8);
  if (const int rest = width - 8 * full; rest > 0) std::memcpy(gray + 8 * full, GrayOfByte[bits[full]].data(), static_cast<std::size_t>(rest));
}

}  // namespace tagsmith::pages
