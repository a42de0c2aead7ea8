#pragma once
// The two layouts of a graphics library: a name file of 16-byte records and a graphic
// file of bitmaps, record for record in the same order. Readers work over any
// ReadableFile, so they never see where the bytes come from.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ports/Disk.h"

namespace tagsmith {

inline constexpr std::size_t BitmapBytes = 572;  // 52 rows of 11 bytes, bit 7 leftmost
using GraphicBitmap = std::array<std::uint8_t, BitmapBytes>;

enum class LibraryKind { PrintShop, PrintMaster };

inline constexpr std::size_t NameRecordBytes = 16;
inline constexpr std::size_t PrintShopRecordBytes = 572;
inline constexpr std::size_t PrintMasterRecordBytes = 577;
inline constexpr std::size_t PrintMasterBitmapOffset = 4;
// Hidden name records start with the DOS end-of-file character.
inline constexpr std::uint8_t HiddenNameMark = 26;

// What Print Master files carry around each bitmap; readers skip it, our writers write it.
inline constexpr std::uint8_t PrintMasterRecordLead[4] = {0x0B, 0x34, 0x58, 0x00};
inline constexpr std::uint8_t PrintMasterRecordTail = 0x00;

inline constexpr std::string_view PrintShopGraphicEnding = "DAT";
inline constexpr std::string_view PrintShopNameEnding = "NAM";
inline constexpr std::string_view PrintMasterGraphicEnding = "SHP";
inline constexpr std::string_view PrintMasterNameEnding = "SDR";

std::string NameFileNameFor(std::string_view libraryName);
std::string GraphicFileNameFor(std::string_view nameFileName);
LibraryKind LibraryKindOf(std::string_view graphicFileName);

// length / 16, rounded to the nearest whole number, a half to the even neighbour.
std::int32_t NameRecordCount(std::uint32_t length);

// Up to 16 bytes at offset 16 x n: fewer at the end of the file, none past it.
std::string ReadNameRecord(ReadableFile& nameFile, std::int32_t n);

// The bytes without every 0 and every 32.
std::string NameKeyOf(std::string_view name);

// A name file is scanned in blocks of this many bytes (whole records).
inline constexpr std::size_t NameBlockBytes = 65536;

// The records of a name file in order from the first: one positioning, then one read
// per block. Through a LibraryFile each block read is one retryable operation, so a
// failed one is read again and the scan goes on with the record it stood at.
class NameRecordScanner {
 public:
  explicit NameRecordScanner(ReadableFile& nameFile) : file_(nameFile) {}
  // The next record: 16 bytes, fewer for a short final one; empty after the last.
  // Valid until the next call.
  std::string_view Next();

 private:
  ReadableFile& file_;
  std::string block_;
  std::size_t used_ = 0;
  std::uint64_t consumed_ = 0;  // bytes of the file in the blocks read so far
  bool atEnd_ = false;
};

// Graphic n; bytes the file does not have stay 0, so missing rows print blank.
GraphicBitmap ReadGraphicRecord(ReadableFile& graphicFile, LibraryKind kind, std::int32_t n);

// A file with no bytes: what a library file that does not exist reads as.
class EmptyFile final : public ReadableFile {
 public:
  std::uint32_t Length() override { return 0; }
  void Seek(std::uint32_t) override {}
  std::string Read(std::size_t) override { return {}; }
};


}  // namespace tagsmith
