/*
 * Finds and reads the records of a graphics library, whose names and bitmaps lie in two files
 * paired by their endings. Single records are read by computed offset, while NameRecordScanner
 * walks the name file in large blocks. FindGraphicIndex uses the scanner to turn a chosen name
 * into a record number, which also serves as the number of the graphic.
 */
#include "core/LibraryFormat.h"

#include <algorithm>

#include "core/GraphicLookup.h"
#include "core/StringTools.h"

namespace tagsmith {
namespace {

constexpr std::size_t EndingLength = 3;

// Compares case exactly, so a name ending in "dat" does not count as "DAT" and is treated as Print
// Master.
bool EndsExactly(std::string_view name, std::string_view ending) {
  return name.size() >= ending.size() && name.substr(name.size() - ending.size()) == ending;
}

// Swaps the last three characters whatever they are; a name shorter than that is replaced
// entirely.
std::string ReplaceEnding(std::string_view name, std::string_view ending) {
  std::string result(name.substr(0, name.size() - std::min(name.size(), EndingLength)));
  result += ending;
  return result;
}

// Reads n bytes at offset; the seek and the read are each one retryable operation
// when the file is a LibraryFile.
std::string ReadAt(ReadableFile& file, std::uint32_t offset, std::size_t n) {
  file.Seek(offset);
  return file.Read(n);
}

}  // namespace

std::string NameFileNameFor(std::string_view libraryName) {
  return ReplaceEnding(libraryName,
                       EndsExactly(libraryName, PrintShopGraphicEnding) ? PrintShopNameEnding : PrintMasterNameEnding);
}

std::string GraphicFileNameFor(std::string_view nameFileName) {
  return ReplaceEnding(nameFileName, EndsExactly(nameFileName, PrintShopNameEnding) ? PrintShopGraphicEnding
                                                                                     : PrintMasterGraphicEnding);
}

LibraryKind LibraryKindOf(std::string_view graphicFileName) {
  return EndsExactly(graphicFileName, PrintShopGraphicEnding) ? LibraryKind::PrintShop : LibraryKind::PrintMaster;
}

std::int32_t NameRecordCount(std::uint32_t length) {
  std::uint32_t whole = length / NameRecordBytes;
  const std::uint32_t rest = length % NameRecordBytes;
  const std::uint32_t half = NameRecordBytes / 2;
  // 24 bytes are one and a half records and give 2; 40 bytes are two and a half and also give 2.
  if (rest > half || (rest == half && whole % 2 == 1)) ++whole;
  return static_cast<std::int32_t>(whole);
}

std::string ReadNameRecord(ReadableFile& nameFile, std::int32_t n) {
  // Multiplied in 64 bits so that a large n is caught by the check below instead of wrapping round
  // to a wrong record.
  const std::uint64_t offset = static_cast<std::uint64_t>(n) * NameRecordBytes;
  if (n < 0 || offset > UINT32_MAX) return {};
  return ReadAt(nameFile, static_cast<std::uint32_t>(offset), NameRecordBytes);
}

std::string NameKeyOf(std::string_view name) {
  std::string key;
  for (char c : name)
    if (c != '\0' && c != ' ') key.push_back(c);
  return key;
}

GraphicBitmap ReadGraphicRecord(ReadableFile& graphicFile, LibraryKind kind, std::int32_t n) {
  GraphicBitmap bitmap{};
  if (n < 0) return bitmap;
  const bool printShop = kind == LibraryKind::PrintShop;
  const std::size_t recordBytes = printShop ? PrintShopRecordBytes : PrintMasterRecordBytes;
  // Print Master graphic 2 starts at 2 * 577 = 1154, and its bitmap four bytes later.
  const std::size_t skip = printShop ? 0 : PrintMasterBitmapOffset;
  // 32-bit offsets reach about 7.4 million graphics; past that nothing is read.
  const std::uint64_t offset = static_cast<std::uint64_t>(n) * recordBytes;
  if (offset > UINT32_MAX) return bitmap;
  const std::string record = ReadAt(graphicFile, static_cast<std::uint32_t>(offset), recordBytes);
  for (std::size_t k = 0; k < BitmapBytes && skip + k < record.size(); ++k)
    bitmap[k] = static_cast<std::uint8_t>(record[skip + k]);
  return bitmap;
}

std::string_view NameRecordScanner::Next() {
  // A new block is read only when the last one is used up. Blocks hold 65536 / 16 = 4096 whole
  // records, so no record is split between two.
  if (used_ >= block_.size()) {
    // Offsets are 32 bits: nothing past 4 GB is read, as for a single record.
    const std::uint64_t room = (std::uint64_t{1} << 32) - consumed_;
    if (atEnd_ || room == 0) return {};
    // Later blocks continue from the current file position, so nothing else may move this file
    // during a scan.
    if (consumed_ == 0) file_.Seek(0);
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(NameBlockBytes, room));
    block_ = file_.Read(wanted);
    used_ = 0;
    consumed_ += block_.size();
    // A block shorter than requested is taken as the end, which spares another read.
    atEnd_ = block_.size() < wanted;
    if (block_.empty()) return {};
  }
  const std::string_view record = std::string_view(block_).substr(used_, NameRecordBytes);
  used_ += record.size();
  return record;
}

namespace {

// NameKeyOf(record) == key, without building the key.
bool HasNameKey(std::string_view record, std::string_view key) {
  std::size_t matched = 0;
  for (char c : record) {
    if (c == '\0' || c == ' ') continue;
    if (matched == key.size() || key[matched] != c) return false;
    ++matched;
  }
  // The whole key must be used up, or a record "AB" would match the key "ABC".
  return matched == key.size();
}

}  // namespace

std::optional<std::int32_t> FindGraphicIndex(ReadableFile& nameFile, std::string_view chosenName,
                                             const std::function<void()>& beforeEachRecord) {
  std::string wanted(chosenName);
  wanted.resize(static_cast<std::size_t>(RemoveChar(wanted, ' ')));
  if (wanted.empty()) return std::nullopt;
  NameRecordScanner scanner(nameFile);
  for (std::int32_t n = 0;; ++n) {
    // Runs before the end is known: a file of three records without a match calls it four times.
    if (beforeEachRecord) beforeEachRecord();
    const std::string_view record = scanner.Next();
    if (record.empty()) return std::nullopt;
    if (HasNameKey(record, wanted)) return n;
  }
}

}  // namespace tagsmith
