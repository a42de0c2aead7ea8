// Finding the library a path names, and its graphics by name as the wizard finds them.
#include "commands/PrintLibrary.h"

#include <gtest/gtest.h>

#include "MemoryFile.h"
#include "LibraryFixture.h"
#include "TempDir.h"
#include "commands/LabelRecord.h"
#include "core/GraphicLookup.h"

namespace tagsmith {
namespace {

using testing::LibraryFixture;
using testing::TempDir;

// Flattens both outcomes into one string, so a single table can hold successes and refusals alike.
// Only InputError is turned into text; an exception of another type escapes and fails the test.
std::string Located(const std::filesystem::path& path) {
  try {
    const LibraryFiles files = LocateLibrary(path);
    return files.graphicFile + "+" + files.nameFile + (files.kind == LibraryKind::PrintShop ? " PrintShop" : " PrintMaster");
  } catch (const InputError& error) {
    return std::string("error: ") + error.what();
  }
}

TEST(PrintLibrary, APathNamesOneLibrary) {
  const TempDir dir;
  LibraryFixture("GRSTAR.DAT", {"STAR"}).WriteTo(dir.path() / "ps");
  LibraryFixture("PARTY.SHP", {"HAT"}).WriteTo(dir.path() / "pm");
  LibraryFixture("GLIFS.DAT", {"CAT"}).WriteTo(dir.path() / "free");
  // The fixture wrote both files, so the name file is deleted here. GLIFS is still located without
  // it, and the result still carries the name GLIFS.NAM, whereas GRLONE.DAT below is refused for
  // the same lack.
  std::filesystem::remove(dir.path() / "free" / "GLIFS.NAM");
  // The two names differ in case from each other and from the expected result, which is in
  // capitals: pairing must ignore case, even on a file system that does not.
  dir.Write("lower/grsmall.dat", std::string(572, '\0'));
  dir.Write("lower/GrSmall.Nam", "DOT");
  dir.Write("alone/GRLONE.DAT", std::string(572, '\0'));
  // A complete pair, yet searching the folder passes over it; only naming ABC.DAT itself gets it
  // accepted.
  dir.Write("other/ABC.DAT", std::string(572, '\0'));
  dir.Write("other/ABC.NAM", "X");
  dir.Write("other/GRONLY.DAT", std::string(572, '\0'));  // no name file: no library
  // Empty files are enough here, because the two libraries are counted without a look at their
  // contents.
  dir.Write("two/GRA.DAT", "");
  dir.Write("two/GRA.NAM", "");
  dir.Write("two/B.SHP", "");
  dir.Write("two/B.SDR", "");
  dir.Write("text/notes.txt", "");
  const std::string folder = dir.path().string();

  struct Case {
    std::string path;
    std::string located;
  };
  const Case cases[] = {
      {"ps/GRSTAR.DAT", "GRSTAR.DAT+GRSTAR.NAM PrintShop"},
      {"ps/GRSTAR.NAM", "GRSTAR.DAT+GRSTAR.NAM PrintShop"},
      {"ps", "GRSTAR.DAT+GRSTAR.NAM PrintShop"},
      {"pm/PARTY.SDR", "PARTY.SHP+PARTY.SDR PrintMaster"},
      {"pm", "PARTY.SHP+PARTY.SDR PrintMaster"},
      {"free", "GLIFS.DAT+GLIFS.NAM PrintShop"},  // its name file may be missing
      {"lower/grsmall.dat", "GRSMALL.DAT+GRSMALL.NAM PrintShop"},
      {"lower", "GRSMALL.DAT+GRSMALL.NAM PrintShop"},
      // Named outright, any DAT pairs with its NAM, as the wizard pairs names.
      {"other/ABC.DAT", "ABC.DAT+ABC.NAM PrintShop"},
      {"other", "error: " + folder + "/other: no library in this folder"},
      {"alone/GRLONE.DAT", "error: " + folder + "/alone/GRLONE.DAT: its name file GRLONE.NAM is not beside it"},
      {"two", "error: " + folder + "/two: this folder holds 2 libraries (GRA.DAT, B.SHP); name the graphic file of one"},
      {"text/notes.txt", "error: " + folder +
                             "/text/notes.txt: not a library file (a library is a .DAT and .NAM or a .SHP and .SDR pair)"},
      {"missing", "error: " + folder + "/missing: no such file or folder"},
  };
  for (const Case& c : cases) EXPECT_EQ(Located(dir.path() / c.path), c.located) << c.path;
}

TEST(PrintLibrary, NamesAreFoundAsTheWizardFindsThem) {
  const TempDir dir;
  // Inner blanks, NUL fill, a twin, a hidden record, an empty record.
  std::string names = testing::NameRecords({"BIG DOG", "STAR", "BIGDOG", "STAR"});
  // Each record takes 16 bytes, here 5 letters and 11 NULs. The count constructor is needed
  // because a string literal would end at its first NUL.
  names += std::string("HEART") + std::string(11, '\0');
  names += std::string("\x1AHIDDEN") + std::string(9, ' ');
  names += std::string(16, ' ');
  testing::WriteBytes(dir.path(), "GRTEST.NAM", names);
  // One 572-byte graphic for each of the seven name records: four from NameRecords and the three
  // appended.
  testing::WriteBytes(dir.path(), "GRTEST.DAT", std::string(7 * 572, '\0'));
  PrintLibrary library(LocateLibrary(dir.path()));

  struct Case {
    std::string name;
    std::optional<std::int32_t> index;
  };
  // Blanks don't count and the first match wins, so BIGDOG gives 0 although record 2 is spelled
  // exactly so, and STAR gives 1, not 3. Case does count. A blank name finds nothing, even though
  // record 6 is blank.
  const Case cases[] = {
      {"BIG DOG", 0}, {"BIGDOG", 0}, {" B I G D O G ", 0}, {"STAR", 1}, {"HEART", 4},
      {"heart", std::nullopt}, {"", std::nullopt}, {"   ", std::nullopt}, {"\x1AHIDDEN", 5}, {"PLANET", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(library.Find(c.name), c.index);
    // The wizard's own search over the same bytes.
    testing::MemoryFile file(names);
    // Both searches are held to the same index, so the library can't drift from the wizard's
    // lookup unnoticed.
    EXPECT_EQ(FindGraphicIndex(file, c.name), c.index);
  }
}

TEST(PrintLibrary, ClosestNamesAreThoseMeantMostLikely) {
  const TempDir dir;
  LibraryFixture("GRTEST.DAT", {"STAR", "STARS", "MOON", "LETTER A", "LETTER B", "SUN", "STAR"}).WriteTo(dir.path());
  PrintLibrary library(LocateLibrary(dir.path()));
  EXPECT_EQ(library.ClosestNames("STRA", 3), (std::vector<std::string>{"STAR", "STARS", "SUN"}));
  // Unlike Find, the suggestions ignore case.
  EXPECT_EQ(library.ClosestNames("star", 2), (std::vector<std::string>{"STAR", "STARS"}));
  // Edit distance alone would not give this: SUN is three edits from A, LETTER A seven. Sharing a
  // whole word has to weigh more.
  EXPECT_EQ(library.ClosestNames("A", 1), (std::vector<std::string>{"LETTER A"}));
  // Seven records with STAR twice leave six names. The limit of 10 is not reached, so even names
  // unlike MOON are listed.
  EXPECT_EQ(library.ClosestNames("MOON", 10).size(), 6u);  // each name once
}

TEST(PrintLibrary, NamesInCodePage437CanBeTypedInUtf8) {
  const TempDir dir;
  // The literal is split because a hex escape takes in every hex digit after it, and the final A
  // would become part of it.
  LibraryFixture("GRTEST.DAT", {"CAF\x90", "NA\xA5" "A"}).WriteTo(dir.path());  // CAFÉ, NAÑA
  PrintLibrary library(LocateLibrary(dir.path()));
  EXPECT_EQ(library.Find("CAF\xC3\x89"), 0);
  EXPECT_EQ(library.Find("NA\xC3\x91" "A"), 1);
  // Suggestions come back in UTF-8, not in the bytes of the name file, so they can be shown and
  // typed again.
  EXPECT_EQ(library.ClosestNames("CAFE", 1), (std::vector<std::string>{"CAF\xC3\x89"}));
}

TEST(PrintLibrary, BandsComeFromTheNamedRecordOfEitherLayout) {
  const TempDir dir;
  const LibraryFixture printMaster("PARTY.SHP", {"HAT", "CAKE", "BALLOON"});
  printMaster.WriteTo(dir.path());
  PrintLibrary library(LocateLibrary(dir.path() / "PARTY.SHP"));
  // Index 2 is the last of the three graphics. The expected bands are built from the fixture's own
  // bitmap, which is why the fixture is kept in a variable here.
  EXPECT_EQ(library.Bands(2), TransposeBands(printMaster.BitmapOf(2)));
  // Past the end of the graphic file the picture is blank, as in the wizard.
  EXPECT_EQ(library.Bands(7), BandImage{});
}

}  // namespace
}  // namespace tagsmith
