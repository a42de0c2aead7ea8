// tagsmith-mklib, run as the user runs it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "LibraryFixture.h"
#include "MemoryFile.h"
#include "TempDir.h"
#include "core/LibraryFormat.h"

namespace tagsmith::testing {
namespace {

namespace fs = std::filesystem;

// Runs tagsmith-mklib through the shell inside a temporary folder and judges it from outside: by
// exit status, by what it printed to the error stream and by the files left behind. Input pictures
// are built in code, so the bytes expected in the library are known beforehand. Good input must
// give files equal to the fixture's records byte for byte. Bad input or a blocked target must give
// a message naming the culprit and leave the folder as it was.
struct Result {
  int status;
  std::string errors;
};

// The arguments go into the command unquoted, so the shell splits them at blanks and a file name
// with a blank cannot be passed this way. The folder and the tool's path are quoted.
Result RunTool(const TempDir& dir, const std::string& arguments) {
  const char* build = std::getenv("TAGSMITH_BUILD_DIR");
  const fs::path tool = fs::path(build ? build : ".") / "tagsmith-mklib";
  const fs::path errors = dir.path() / "errors.txt";
  const std::string command =
      "cd '" + dir.path().string() + "' && '" + tool.string() + "' " + arguments + " >/dev/null 2>'" + errors.string() + "'";
  const int status = std::system(command.c_str());
  std::ifstream in(errors);
  std::stringstream text;
  text << in.rdbuf();
  // Callers count the folder's entries afterwards, so the captured text must not stay behind as
  // one more file.
  fs::remove(errors);
  // std::system returns a wait status, not the exit code: an exit with 3 arrives as 768 on Linux.
  // No normal exit becomes -1, which the refusal tests still see as a failure.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

// A file that cannot be opened reads as an empty string, so a missing library shows up as a failed
// comparison.
std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A plain PBM with a diagonal line and its bitmap worked out dot by dot.
std::string PlainDiagonal(GraphicBitmap& bitmap) {
  // Cleared first because the dots are only ever ORed in.
  bitmap = {};
  std::string pbm = "P1\n# a diagonal\n88 52\n";
  for (int y = 0; y < 52; ++y) {
    for (int x = 0; x < 88; ++x) {
      // The diagonal ends at column 51, so the last column is filled too, to put a dot in the last
      // byte of each row.
      const bool dot = x == y || x == 87;
      pbm += dot ? "1" : "0";
      // A row is 11 bytes, leftmost dot in the high bit. Dot (10, 10) lands in byte 110 + 1 = 111
      // with mask 0x80 >> 2 = 0x20.
      if (dot) bitmap[static_cast<std::size_t>(11 * y + x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    pbm += "\n";
  }
  return pbm;
}

// The header must end in exactly one white-space character, since the dots start with the very
// next byte.
std::string RawPbm(const GraphicBitmap& bitmap, const std::string& header = "P4\n88 52\n") {
  return header + std::string(bitmap.begin(), bitmap.end());
}

TEST(MakeLibrary, BuildsEitherLayoutFromPlainAndRawImages) {
  TempDir dir;
  GraphicBitmap diagonal;
  dir.Write("Diagonal.pbm", PlainDiagonal(diagonal));
  const GraphicBitmap pattern = PatternBitmap(7);
  // A comment, a line break between the numbers and a closing blank are all legal in a PBM header.
  dir.Write("pattern.pbm", RawPbm(pattern, "P4 # raw\n88\n52 "));

  ASSERT_EQ(RunTool(dir, "GRTEST.DAT Diagonal.pbm pattern.pbm").status, 0);
  EXPECT_EQ(FileBytes(dir.path() / "GRTEST.DAT"), PrintShopGraphics({diagonal, pattern}));
  EXPECT_EQ(FileBytes(dir.path() / "GRTEST.NAM"), NameRecords({"DIAGONAL", "PATTERN"}));

  // Names from a list keep their case, unlike those taken from file names, and the CR of a CR LF
  // line end is not part of the name.
  dir.Write("names.txt", "Big Dog\r\nCAKE\n");
  ASSERT_EQ(RunTool(dir, "--names names.txt --nul-fill PARTY.SHP Diagonal.pbm pattern.pbm").status, 0);
  const std::string shp = FileBytes(dir.path() / "PARTY.SHP");
  EXPECT_EQ(shp, PrintMasterGraphics({diagonal, pattern}));
  // Checked against literal bytes as well, 11, 52, 88 and 0. The length of 4 keeps the closing NUL
  // in the string.
  EXPECT_EQ(shp.substr(577, 4), std::string("\x0B\x34\x58\x00", 4));
  EXPECT_EQ(FileBytes(dir.path() / "PARTY.SDR"), NameRecords({"Big Dog", "CAKE"}, '\0'));

  // What was written reads back through the program's own readers.
  MemoryFile file(shp);
  EXPECT_EQ(ReadGraphicRecord(file, LibraryKind::PrintMaster, 1), pattern);
}

TEST(MakeLibrary, RefusesBadInputNamingTheFileAndWritesNothing) {
  struct Case {
    const char* arguments;
    const char* mentions;
  };
  // Where a bad picture is given, a good one stands before it, so a tool that wrote as it read
  // would leave something behind.
  const Case cases[] = {
      {"GRBAD.DAT good.pbm wide.pbm", "wide.pbm: is 89 x 52 dots"},
      {"GRBAD.DAT good.pbm grey.pgm", "grey.pgm: is not a PBM image"},
      {"GRBAD.DAT good.pbm short.pbm", "short.pbm: ends before its last dot"},
      {"GRBAD.DAT good.pbm letters.pbm", "letters.pbm: holds a character other than 0 and 1"},
      {"GRBAD.DAT good.pbm ABCDEFGHIJKLMNOPQ.pbm", "ABCDEFGHIJKLMNOPQ.pbm: name \"ABCDEFGHIJKLMNOPQ\" is longer than 16"},
      {"--names two.txt GRBAD.DAT good.pbm", "two.txt: has 2 names for 1 images"},
      {"--names blank.txt GRBAD.DAT good.pbm", "blank.txt line 1: name is empty"},
      {"GRBAD.PIC good.pbm", "GRBAD.PIC: a library's graphic file must end in .DAT"},
      {"GRBAD.DAT good.pbm missing.pbm", "missing.pbm: cannot be read"},
      {"GRBAD.DAT good.pbm --names", "--names needs the name of a list file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    TempDir dir;
    dir.Write("good.pbm", RawPbm(PatternBitmap(1)));
    // 89 dots need 12 bytes a row, so this file is complete and only its width is wrong.
    dir.Write("wide.pbm", "P4\n89 52\n" + std::string(12 * 52, '\0'));
    dir.Write("grey.pgm", "P5\n88 52\n255\n" + std::string(88 * 52, '\0'));
    // One byte less than the 11 * 52 = 572 a picture needs.
    dir.Write("short.pbm", "P4\n88 52\n" + std::string(571, '\0'));
    // This picture is also too short, yet the message must be about the stray 2.
    dir.Write("letters.pbm", "P1\n88 52\n" + std::string(100, '0') + "2");
    dir.Write("ABCDEFGHIJKLMNOPQ.pbm", RawPbm(PatternBitmap(2)));
    dir.Write("two.txt", "ONE\nTWO\n");
    dir.Write("blank.txt", "   \n");
    const Result result = RunTool(dir, c.arguments);
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.errors.find(c.mentions), std::string::npos) << result.errors;
    for (const char* name : {"GRBAD.DAT", "GRBAD.NAM", "GRBAD.PIC", "GRBAD.SDR"})
      EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 8u);  // no temporary left behind either
  }
}

// Each of the two files is blocked in turn, so whichever the tool writes first, the other being
// blocked must not leave it half done.
TEST(MakeLibrary, AFolderInTheWayOfEitherFileLeavesTheOtherUnwritten) {
  for (const char* folder : {"GRX.NAM", "GRX.DAT"}) {
    SCOPED_TRACE(folder);
    TempDir dir;
    dir.Write("good.pbm", RawPbm(PatternBitmap(1)));
    fs::create_directory(dir.path() / folder);
    const Result result = RunTool(dir, "GRX.DAT good.pbm");
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.errors.find(std::string(folder) + ": exists and is not a file"), std::string::npos) << result.errors;
    for (const char* name : {"GRX.DAT", "GRX.NAM"})
      if (name != std::string(folder)) {
        EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
      }
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
    // The picture and the folder in the way.
    EXPECT_EQ(entries, 2u);
  }
}

}  // namespace
}  // namespace tagsmith::testing
