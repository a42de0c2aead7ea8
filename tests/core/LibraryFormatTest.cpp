#include <gtest/gtest.h>

#include "LibraryFixture.h"
#include "MemoryFile.h"
#include "core/GraphicLookup.h"
#include "core/LibraryFormat.h"

namespace tagsmith::testing {
namespace {

TEST(LibraryFormat, NamesPairBothWaysByTheirExactEnding) {
  struct Case {
    const char* library;
    const char* nameFile;
    const char* graphicFile;
    LibraryKind kind;
  };
  const Case cases[] = {
      {"ABC.DAT", "ABC.NAM", "ABC.DAT", LibraryKind::PrintShop},
      {"PARTY.SHP", "PARTY.SDR", "PARTY.SHP", LibraryKind::PrintMaster},
      {"GLIFS.DAT", "GLIFS.NAM", "GLIFS.DAT", LibraryKind::PrintShop},
      // Only upper-case DAT counts; anything else is taken for Print Master.
      {"abc.dat", "abc.SDR", "abc.SHP", LibraryKind::PrintMaster},
      {"GRX.TXT", "GRX.SDR", "GRX.SHP", LibraryKind::PrintMaster},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    EXPECT_EQ(NameFileNameFor(c.library), c.nameFile);
    EXPECT_EQ(GraphicFileNameFor(NameFileNameFor(c.library)), c.graphicFile);
    EXPECT_EQ(LibraryKindOf(c.library), c.kind);
  }
}

TEST(LibraryFormat, RecordCountRoundsHalvesToEven) {
  const std::pair<std::uint32_t, std::int32_t> cases[] = {
      {0, 0},  {7, 0},  {8, 0},  {9, 1},  {16, 1}, {24, 2}, {40, 2}, {56, 4}, {15, 1},
      {16 * 55 + 7, 55}, {16 * 55 + 8, 56}, {16 * 56 + 8, 56}, {16 * 10000, 10000}, {0xFFFFFFFFu, 268435456},
  };
  for (auto [length, count] : cases) EXPECT_EQ(NameRecordCount(length), count) << "length " << length;
}

TEST(LibraryFormat, NameRecordsAreReadAsFarAsTheFileGoes) {
  MemoryFile file(NameRecords({"FIRST", "SECOND"}) + std::string("THIRD\0\0\0", 8));
  EXPECT_EQ(ReadNameRecord(file, 0), "FIRST           ");
  EXPECT_EQ(ReadNameRecord(file, 1), "SECOND          ");
  EXPECT_EQ(ReadNameRecord(file, 2), std::string("THIRD\0\0\0", 8));
  EXPECT_EQ(ReadNameRecord(file, 3), "");
  EXPECT_EQ(ReadNameRecord(file, -1), "");
  ASSERT_EQ(file.reads.size(), 4u);
  EXPECT_EQ(file.reads[2].offset, 32u);
  EXPECT_EQ(file.reads[3].offset, 48u);

  EmptyFile missing;
  EXPECT_EQ(ReadNameRecord(missing, 0), "");
}

TEST(LibraryFormat, NameKeyDropsEveryNulAndBlank) {
  const std::string key = NameKeyOf("HEART");
  EXPECT_EQ(key, "HEART");
  EXPECT_EQ(NameKeyOf(std::string("HEART\0\0\0\0\0\0\0\0\0\0\0", 16)), key);
  EXPECT_EQ(NameKeyOf("HEART           "), key);
  EXPECT_EQ(NameKeyOf("  HEA   RT      "), key);
  EXPECT_EQ(NameKeyOf(std::string(" H\0E A\0RT", 9)), key);
  EXPECT_NE(NameKeyOf("heart"), key);
  EXPECT_EQ(NameKeyOf(std::string("\0 \0 ", 4)), "");
}

// Every byte of the file tells its own offset, so a bitmap shows where it was read.
std::string CountingBytes(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t k = 0; k < n; ++k) bytes[k] = static_cast<char>((k * 7 + k / 251) % 256);
  return bytes;
}
std::uint8_t CountingByte(std::size_t offset) { return static_cast<std::uint8_t>((offset * 7 + offset / 251) % 256); }

// The bitmap of a file of counting bytes: `counted` bytes from `offset` on, then zeros.
GraphicBitmap CountedBitmap(std::size_t offset, std::size_t counted = BitmapBytes) {
  GraphicBitmap bitmap{};
  for (std::size_t k = 0; k < counted; ++k) bitmap[k] = CountingByte(offset + k);
  return bitmap;
}

TEST(LibraryFormat, GraphicRecordsSitAtTheirLayoutsOffsets) {
  struct Case {
    LibraryKind kind;
    std::int32_t index;
    std::uint32_t recordOffset;
    std::size_t recordSize;
    std::size_t bitmapOffset;
  };
  const Case cases[] = {
      {LibraryKind::PrintShop, 0, 0, 572, 0},
      {LibraryKind::PrintShop, 1, 572, 572, 572},
      {LibraryKind::PrintMaster, 0, 0, 577, 4},
      {LibraryKind::PrintMaster, 1, 577, 577, 581},
      {LibraryKind::PrintMaster, 2, 1154, 577, 1158},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recordOffset);
    MemoryFile file(CountingBytes(577 * 4));
    const GraphicBitmap bitmap = ReadGraphicRecord(file, c.kind, c.index);
    EXPECT_EQ(file.reads.size(), 1u);
    if (!file.reads.empty()) {
      EXPECT_EQ(file.reads[0].offset, c.recordOffset);
      EXPECT_EQ(file.reads[0].size, c.recordSize);
    }
    EXPECT_EQ(DifferingBytes(bitmap, CountedBitmap(c.bitmapOffset)), std::vector<std::size_t>{});
  }
}

TEST(LibraryFormat, MissingBitmapBytesStayZero) {
  // The file ends 100 bytes into graphic 1's bitmap.
  MemoryFile shop(CountingBytes(572 + 100));
  GraphicBitmap bitmap = ReadGraphicRecord(shop, LibraryKind::PrintShop, 1);
  EXPECT_EQ(DifferingBytes(bitmap, CountedBitmap(572, 100)), std::vector<std::size_t>{});

  MemoryFile master(CountingBytes(577 + 4 + 10));
  bitmap = ReadGraphicRecord(master, LibraryKind::PrintMaster, 1);
  EXPECT_EQ(DifferingBytes(bitmap, CountedBitmap(581, 10)), std::vector<std::size_t>{});

  const GraphicBitmap zero{};
  MemoryFile small(CountingBytes(572));
  EXPECT_EQ(ReadGraphicRecord(small, LibraryKind::PrintShop, 5), zero);
  EXPECT_EQ(ReadGraphicRecord(small, LibraryKind::PrintShop, -1), zero);
  EmptyFile missing;
  EXPECT_EQ(ReadGraphicRecord(missing, LibraryKind::PrintMaster, 0), zero);
}

TEST(LibraryFormat, OffsetsPastSixteenBitsAreComputedInFull) {
  // Graphic 115 of a Print Shop file starts at 65,780: past what 16 bits hold.
  MemoryFile file(CountingBytes(572 * 116));
  const GraphicBitmap bitmap = ReadGraphicRecord(file, LibraryKind::PrintShop, 115);
  EXPECT_EQ(file.reads[0].offset, 65780u);
  EXPECT_EQ(bitmap[0], CountingByte(65780));
}

TEST(GraphicLookup, FindsTheFirstRecordWithTheChosenKey) {
  std::string bytes = NameRecords({"STAR", "MOON", "STAR", "BIGDOG", "BIG DOG"}) +
                      NameRecords({"CASTLE"}, '\0') + std::string("\x1A" "HIDDEN         ", 16) + "SHORT";
  struct Case {
    std::string chosen;  // as read back from the screen: 16 characters, NULs shown as blanks
    std::optional<std::int32_t> index;
  };
  const Case cases[] = {
      {"STAR            ", 0},
      {"MOON            ", 1},
      {"BIG DOG         ", 3},  // also matches the BIGDOG before it
      {"CASTLE          ", 5},  // stored with NUL fill
      {"\x1A" "HIDDEN         ", 6},
      {"SHORT           ", 7},  // the short final record
      {"  STAR          ", 0},
      {"star            ", std::nullopt},
      {"COMET           ", std::nullopt},  // the file ends first
      {"                ", std::nullopt},  // an empty slot
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    MemoryFile file(bytes);
    EXPECT_EQ(FindGraphicIndex(file, c.chosen), c.index);
  }
}

// 10,000 names are 160,000 bytes: two blocks of 65,536 and one of 28,928, each read once.
TEST(GraphicLookup, ReadsTheNameFileInBlocks) {
  MemoryFile file(NameRecords(NumberedNames("G", 10000)));
  EXPECT_EQ(FindGraphicIndex(file, "G10000          "), 9999);
  ASSERT_EQ(file.reads.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(file.reads[k].offset, 65536u * k);
    EXPECT_EQ(file.reads[k].size, 65536u);
  }

  MemoryFile twice(NameRecords(NumberedNames("G", 10000)));
  EXPECT_EQ(FindGraphicIndex(twice, "G4097           "), 4096);  // the first record of the second block
  EXPECT_EQ(twice.reads.size(), 2u);
  EXPECT_EQ(FindGraphicIndex(twice, "MISSING         "), std::nullopt);
  EXPECT_EQ(twice.reads.size(), 5u);  // read again from the start, to the end
  EXPECT_EQ(twice.reads[2].offset, 0u);
}

// The caller's check runs before every record, inside a block too, and can end the search.
TEST(GraphicLookup, ChecksBetweenEveryTwoRecords) {
  struct Stop {};
  MemoryFile file(NameRecords(NumberedNames("G", 10000)));
  int checks = 0;
  EXPECT_EQ(FindGraphicIndex(file, "G00003          ", [&] { ++checks; }), std::nullopt);  // no such key: all read
  EXPECT_EQ(checks, 10001);  // and once more before finding the end
  checks = 0;
  EXPECT_EQ(FindGraphicIndex(file, "G003            ", [&] { ++checks; }), 2);
  EXPECT_EQ(checks, 3);
  checks = 0;
  const std::size_t readsBefore = file.reads.size();
  EXPECT_THROW(FindGraphicIndex(file, "G10000          ",
                                [&] {
                                  if (++checks == 5000) throw Stop{};
                                }),
               Stop);
  EXPECT_EQ(file.reads.size() - readsBefore, 2u);  // record 4999 lies in the second block
}

}  // namespace
}  // namespace tagsmith::testing
