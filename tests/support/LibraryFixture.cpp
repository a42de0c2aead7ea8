/*
 * Builds graphic libraries for tests as a pair of files, one of bitmaps and one of names. WriteTo
 * picks the layout and the name file's ending from the graphic file's ending, gathers one bitmap
 * per name and hands the finished bytes to WriteBytes. Record k of one file therefore belongs to
 * record k of the other.
 */
#include "LibraryFixture.h"

#include <fstream>
#include <stdexcept>

namespace tagsmith::testing {

GraphicBitmap PatternBitmap(int seed) {
  GraphicBitmap bitmap{};
  for (std::size_t k = 0; k < bitmap.size(); ++k)
    bitmap[k] = static_cast<std::uint8_t>((k * 7 + static_cast<std::size_t>(seed) * 31 + k / 11 + 1) & 0xFF);
  // The formula above repeats every 256 seeds, so the seed's low 16 bits are stored as well: seed
  // 258 starts with the bytes 2 and 1.
  bitmap[0] = static_cast<std::uint8_t>(seed & 0xFF);
  bitmap[1] = static_cast<std::uint8_t>((seed >> 8) & 0xFF);
  return bitmap;
}

std::vector<std::size_t> DifferingBytes(const GraphicBitmap& got, const GraphicBitmap& expected) {
  std::vector<std::size_t> differing;
  for (std::size_t k = 0; k < got.size(); ++k)
    if (got[k] != expected[k]) differing.push_back(k);
  return differing;
}

std::string NameRecords(const std::vector<std::string>& names, char fill) {
  std::string bytes;
  // Taken by value because resize changes the copy.
  for (std::string name : names) {
    name.resize(16, fill);
    bytes += name;
  }
  return bytes;
}

std::string PrintShopGraphics(const std::vector<GraphicBitmap>& bitmaps) {
  std::string bytes;
  for (const auto& bitmap : bitmaps) bytes.append(bitmap.begin(), bitmap.end());
  return bytes;
}

std::string PrintMasterGraphics(const std::vector<GraphicBitmap>& bitmaps) {
  std::string bytes;
  for (const auto& bitmap : bitmaps) {
    // The length is given because the literal holds a zero byte, at which the string would
    // otherwise end.
    bytes += std::string("\x0B\x34\x58\x00", 4);
    bytes.append(bitmap.begin(), bitmap.end());
    bytes.push_back('\0');
  }
  return bytes;
}

void WriteBytes(const std::filesystem::path& dir, const std::string& name, const std::string& bytes) {
  std::filesystem::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write fixture " + (dir / name).string());
}

void LibraryFixture::WriteTo(const std::filesystem::path& dir) const {
  // The name must have at least three characters; with fewer the subtraction wraps round and
  // substr throws.
  const std::string ending = graphicFile.substr(graphicFile.size() - 3);
  const bool printShop = ending == "DAT" || ending == "dat";
  // The first letter of the ending sets the case: "party.shp" gets "party.sdr", and "GRTEST.DAT"
  // gets "GRTEST.NAM".
  const bool lower = ending[0] >= 'a';
  std::string nameFile = graphicFile.substr(0, graphicFile.size() - 3) +
                         (printShop ? (lower ? "nam" : "NAM") : (lower ? "sdr" : "SDR"));
  std::vector<GraphicBitmap> all;
  // When bitmaps are given, there must be one for each name, as BitmapOf doesn't check the index.
  for (std::size_t k = 0; k < names.size(); ++k) all.push_back(BitmapOf(k));
  WriteBytes(dir, graphicFile, printShop ? PrintShopGraphics(all) : PrintMasterGraphics(all));
  WriteBytes(dir, nameFile, NameRecords(names, fill));
}

std::vector<std::string> NumberedNames(const std::string& stem, int n) {
  std::vector<std::string> names;
  for (int k = 1; k <= n; ++k) {
    std::string number = std::to_string(k);
    // The test keeps the subtraction from wrapping: 7 becomes "007", while 1000 keeps its four
    // digits.
    if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
    names.push_back(stem + number);
  }
  return names;
}

}  // namespace tagsmith::testing
