#include "core/TransposeBands.h"

#include <algorithm>

namespace tagsmith {
namespace {

constexpr std::size_t RowBytes = 11;
constexpr std::size_t RowsPerBand = 8;
constexpr std::size_t PaddedBytes = BandImageBytes;  // 56 rows: the last band is filled up blank
constexpr std::size_t BandBytes = RowBytes * RowsPerBand;
constexpr std::int16_t BinaryBase = 2;
constexpr char ZeroDigit = '0';
const std::string EightZeroDigits(8, ZeroDigit);

char DigitFor(int remainder) {
  return static_cast<char>(remainder < 10 ? '0' + remainder : 'A' + (remainder - 10));
}

// Every character but "0" weighs the row's weight; "0" weighs nothing.
ByteTable WeightTable(std::uint8_t weight) {
  ByteTable table;
  table.fill(weight);
  table[static_cast<unsigned char>(ZeroDigit)] = 0;
  return table;
}

}  // namespace

std::int16_t FormatDigits(std::uint16_t number, std::int16_t base, std::string& buffer) {
  if (base < 2 || base > 35) return -1;
  if (buffer.empty()) return -1;
  std::int16_t written = 0;
  unsigned quotient = number;
  for (std::size_t position = buffer.size(); position-- > 0;) {
    buffer[position] = DigitFor(static_cast<int>(quotient % static_cast<unsigned>(base)));
    ++written;
    quotient /= static_cast<unsigned>(base);
    if (quotient == 0) return written;
  }
  return -1;
}

std::size_t TranslateBytes(std::string& text, const ByteTable& table) {
  for (char& c : text) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
  return text.size();
}

BandImage TransposeBands(const GraphicBitmap& bitmap) { return TransposeBands(std::span<const std::uint8_t>(bitmap)); }

BandImage TransposeBands(std::span<const std::uint8_t> bitmap) {
  std::array<std::uint8_t, PaddedBytes> padded{};
  std::copy_n(bitmap.begin(), std::min(bitmap.size(), BitmapBytes), padded.begin());

  // RowGroup k collects row k of every band, band 0 first.
  std::array<std::string, RowsPerBand> rowGroups;
  for (std::size_t bandStart = 0; bandStart < PaddedBytes; bandStart += BandBytes)
    for (std::size_t k = 0; k < RowsPerBand; ++k) {
      const auto* row = padded.data() + bandStart + RowBytes * k;
      rowGroups[k].append(row, row + RowBytes);
    }

  std::array<std::string, RowsPerBand> bitStrings;
  const std::size_t groupBytes = rowGroups[0].size();
  for (std::size_t j = 0; j < groupBytes; ++j)
    for (std::size_t k = 0; k < RowsPerBand; ++k) {
      std::string digits = EightZeroDigits;
      FormatDigits(static_cast<unsigned char>(rowGroups[k][j]), BinaryBase, digits);
      bitStrings[k] += digits;
    }
  rowGroups = {};

  std::array<ByteTable, RowsPerBand> weightTables;
  for (std::size_t k = 0; k < RowsPerBand; ++k) weightTables[k] = WeightTable(static_cast<std::uint8_t>(0x80u >> k));
  for (std::size_t k = 0; k < RowsPerBand; ++k) TranslateBytes(bitStrings[k], weightTables[k]);

  BandImage bands{};
  for (std::size_t j = 0; j < BandImageBytes; ++j) {
    unsigned sum = 0;
    for (const auto& bits : bitStrings) sum += static_cast<unsigned char>(bits[j]);
    bands[j] = static_cast<std::uint8_t>(sum);
  }
  return bands;
}

}  // namespace tagsmith
