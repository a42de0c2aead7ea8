#pragma once
// Writes library files of either layout from names and bitmaps, for tests.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/LibraryFormat.h"

namespace tagsmith::testing {

// A bitmap no other seed gives: every byte depends on the seed and its position.
GraphicBitmap PatternBitmap(int seed);

// Where two bitmaps differ, so that a failed comparison names the bytes.
std::vector<std::size_t> DifferingBytes(const GraphicBitmap& got, const GraphicBitmap& expected);

// Name records of 16 bytes: each name cut or filled out with `fill`.
std::string NameRecords(const std::vector<std::string>& names, char fill = ' ');

// Graphic file bytes; Print Master records get the lead and tail bytes real files carry.
std::string PrintShopGraphics(const std::vector<GraphicBitmap>& bitmaps);
std::string PrintMasterGraphics(const std::vector<GraphicBitmap>& bitmaps);

struct LibraryFixture {
  LibraryFixture(std::string graphic, std::vector<std::string> names_, char fill_ = ' ',
                 std::vector<GraphicBitmap> bitmaps_ = {})
      : graphicFile(std::move(graphic)), names(std::move(names_)), fill(fill_), bitmaps(std::move(bitmaps_)) {}

  std::string graphicFile;  // e.g. "GRTEST.DAT" or "PARTY.SHP"; the layout follows its ending
  std::vector<std::string> names;
  char fill = ' ';
  // Empty: PatternBitmap(k) for name k.
  std::vector<GraphicBitmap> bitmaps;

  // Writes the graphic file and its name file (ending NAM or SDR) into dir.
  void WriteTo(const std::filesystem::path& dir) const;
  GraphicBitmap BitmapOf(std::size_t k) const { return bitmaps.empty() ? PatternBitmap(static_cast<int>(k)) : bitmaps[k]; }
};

// "NAME001", "NAME002", ...: n distinct names.
std::vector<std::string> NumberedNames(const std::string& stem, int n);

// Writes raw bytes to dir/name.
void WriteBytes(const std::filesystem::path& dir, const std::string& name, const std::string& bytes);

}  // namespace tagsmith::testing
