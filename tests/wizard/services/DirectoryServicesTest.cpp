// The directory services over real temporary folders: drives, current directories,
// file tests, the 8.3 search and drives that do not answer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <gtest/gtest.h>

#include "Harness.h"
#include "Unprivileged.h"
#include "wizard/services/DirectoryServices.h"

namespace tagsmith {
namespace {

using testing::Harness;
using testing::TempDir;

// 53 characters with the blanks at both ends, which is the width the pop-up test reads from the
// screen at row 10, column 14.
const std::string NotResponding = "  DRIVE NOT RESPONDING-CHECK DRIVE & PRESS ANY KEY   ";

class DirectoryServicesTest : public ::testing::Test {
 protected:
  DirectoryServices& dirs() { return h.session().dirs; }
  // The current directory without drive letter or leading backslash, so the root is "". The
  // service fills a fixed field of 64 bytes, and only its first `length` bytes are the path.
  std::string Current() {
    auto result = dirs().CurrentDirectory();
    EXPECT_EQ(result.text.size(), 64u);
    return result.text.substr(0, static_cast<std::size_t>(result.length));
  }
  // Runs one search to its end and lists the names in the order reported. A result of 0 means an
  // entry was found; FoundName speaks of the latest one, so it is read before FindNext moves on.
  std::vector<std::string> Search(std::string_view pattern, std::uint8_t attributes) {
    std::vector<std::string> names;
    for (auto r = dirs().FindFirst(pattern, attributes); r == 0; r = dirs().FindNext()) names.push_back(dirs().FoundName());
    return names;
  }

  Harness h;
};

TEST_F(DirectoryServicesTest, ChangeDirectoryWithinTheDrive) {
  h.root.Write("Graphics/Party/x.dat", "");
  h.root.Write("other/y.dat", "");

  auto root = dirs().CurrentDirectory();
  EXPECT_EQ(root.text, std::string(64, '\0'));
  EXPECT_EQ(root.length, 0);

  // The rows build on one another and cannot be reordered: each starts in the directory the row
  // before it left. "party", for one, is found only because "\graphics" was entered just before.
  const struct {
    const char* path;
    bool failed;
    const char* after;
  } steps[] = {
      {"\\graphics", false, "GRAPHICS"},
      {"party", false, "GRAPHICS\\PARTY"},        // relative to the current directory
      {"..", false, "GRAPHICS"},
      {"\\GRAPHICS/party\\", false, "GRAPHICS\\PARTY"},  // both separators
      {"\\NOWHERE", true, "GRAPHICS\\PARTY"},    // a failure leaves the directory as it was
      {"\\graphics\\party\\x.dat", true, "GRAPHICS\\PARTY"},  // a file is no directory
      {"\\..", true, "GRAPHICS\\PARTY"},         // nothing lies above the root
      {"\\OTHER\\..\\..", true, "GRAPHICS\\PARTY"},
      {"\\O*", true, "GRAPHICS\\PARTY"},
      {"", true, "GRAPHICS\\PARTY"},
      {"\\.\\OTHER", false, "OTHER"},
      {"\\", false, ""},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.path);
    // ChangeDirectory returns true on failure, so EXPECT_FALSE on it elsewhere in these tests
    // means the change worked.
    EXPECT_EQ(dirs().ChangeDirectory(s.path), s.failed) << s.path;
    EXPECT_EQ(Current(), s.after) << s.path;
  }
}

TEST_F(DirectoryServicesTest, PathsLongerThanSixtyThreeCharactersAreRefused) {
  // 30 + 1 + 30 + 1 + 1 = 63 with the separators but without the leading backslash, which leaves
  // one byte of the 64 for the closing NUL. Going on into D adds a separator and a letter, and the
  // refused change leaves the old path in place.
  const std::string a(30, 'A'), b(30, 'B'), c(1, 'C');
  std::filesystem::create_directories(h.root.path() / a / b / c / "D");
  EXPECT_FALSE(dirs().ChangeDirectory("\\" + a + "\\" + b + "\\" + c));  // 63 characters
  EXPECT_EQ(dirs().CurrentDirectory().length, 63);
  EXPECT_EQ(dirs().CurrentDirectory().text[63], '\0');
  EXPECT_TRUE(dirs().ChangeDirectory("D"));  // 65
  EXPECT_EQ(Current(), a + "\\" + b + "\\" + c);
}

TEST_F(DirectoryServicesTest, EachDriveKeepsItsOwnDirectory) {
  TempDir other;
  std::filesystem::create_directory(other.path() / "ART");
  std::filesystem::create_directory(h.root.path() / "LIBS");
  h.AddDrive('B', other.path());
  EXPECT_EQ(dirs().CurrentDriveLetter(), 'C');
  EXPECT_FALSE(dirs().ChangeDirectory("\\LIBS"));
  // The letter may be given in lower case. SelectDrive is not asked for a result here, so whether
  // it took effect is read from CurrentDriveLetter.
  dirs().SelectDrive('b');
  EXPECT_EQ(dirs().CurrentDriveLetter(), 'B');
  EXPECT_EQ(Current(), "");
  EXPECT_FALSE(dirs().ChangeDirectory("\\ART"));
  dirs().SelectDrive('Q');  // names no drive
  dirs().SelectDrive('1');
  EXPECT_EQ(dirs().CurrentDriveLetter(), 'B');
  dirs().SelectDrive('C');
  // LIBS was entered on C before the switch and is still current there, although ART was entered
  // on B in between.
  EXPECT_EQ(Current(), "LIBS");
}

TEST_F(DirectoryServicesTest, FileExistsAndOpenFile) {
  h.root.Write("glifs.dat", "12345");
  h.root.Write("SUB/inner.nam", "x");
  EXPECT_TRUE(dirs().FileExists("GLIFS.DAT"));
  EXPECT_TRUE(dirs().FileExists("glifS.dat"));
  EXPECT_FALSE(dirs().FileExists("SUB"));  // a directory is not a file
  EXPECT_FALSE(dirs().FileExists("MISSING.DAT"));
  // A pattern is not a file name here, even though GLIFS.DAT would match it.
  EXPECT_FALSE(dirs().FileExists("*.DAT"));
  EXPECT_TRUE(dirs().FileExists("\\SUB\\INNER.NAM"));
  EXPECT_TRUE(dirs().FileExists("sub/inner.nam"));
  // The file lies in SUB while the root is current, and a bare name is not looked for in folders
  // below.
  EXPECT_FALSE(dirs().FileExists("INNER.NAM"));

  auto file = dirs().OpenFile("Glifs.Dat");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Read(3), "123");
  EXPECT_FALSE(dirs().OpenFile("NONE.NAM"));

  EXPECT_FALSE(dirs().ChangeDirectory("\\SUB"));
  EXPECT_TRUE(dirs().FileExists("INNER.NAM"));  // bare names are taken in the current directory
  EXPECT_FALSE(dirs().FileExists("GLIFS.DAT"));
  EXPECT_TRUE(dirs().OpenFile("..\\GLIFS.DAT"));
}

TEST_F(DirectoryServicesTest, AnUnreadableFileDoesNotExist) {
  const auto path = h.root.Write("GR1.NAM", "x");
  h.root.Write("GR2.NAM", "x");  // readable: the folder itself is open to the check
  std::filesystem::permissions(path, std::filesystem::perms::none);
  testing::LetUnprivilegedIn(h.root.path());
  // The findings travel as one string because the body may run in a forked child, where a failed
  // expectation would never reach this process.
  const std::string answer = testing::AsUnprivileged([&] {
    return std::string(dirs().FileExists("GR1.NAM") ? "GR1.NAM there" : "GR1.NAM missing") + ", " +
           (dirs().FileExists("GR2.NAM") ? "GR2.NAM there" : "GR2.NAM missing");
  });
  EXPECT_EQ(answer, "GR1.NAM missing, GR2.NAM there");
}

TEST_F(DirectoryServicesTest, AFolderThatMayNotBeReadCannotBeEntered) {
  using std::filesystem::perms;
  // Neither a folder that may not be listed nor one that may be listed but not searched
  // lets anything through it, and neither brings up a pop-up (the trap is not armed, so
  // a device error would end the check).
  for (const perms locked : {perms::owner_write, perms::owner_read}) {
    // Each round has a harness of its own, so the second one meets neither the folders nor the
    // current directory of the first.
    Harness fresh;
    std::filesystem::create_directories(fresh.root.path() / "LOCKED" / "IN");
    fresh.root.Write("LOCKED/IN/GR1.DAT", "x");
    fresh.root.Write("OPEN/GR2.DAT", "x");
    testing::LetUnprivilegedIn(fresh.root.path());
    // The permissions set next are owner bits. Under root, without this change of owner, nobody
    // would fall under the bits for others, which are empty in both rounds, and the two cases
    // would be the same.
    testing::GiveToUnprivileged(fresh.root.path() / "LOCKED");
    // Locked last, since an ordinary user could not create the files inside afterwards.
    std::filesystem::permissions(fresh.root.path() / "LOCKED", locked);
    const std::string answer = testing::AsUnprivileged([&] {
      DirectoryServices& services = fresh.session().dirs;
      const auto flag = [](bool value) { return value ? "1" : "0"; };
      std::string seen;
      seen += std::string("cd LOCKED failed ") + flag(services.ChangeDirectory("\\LOCKED"));
      seen += std::string(", cd IN failed ") + flag(services.ChangeDirectory("\\LOCKED\\IN"));
      // FindFirst gives 0 when it finds something, so a 1 in the answer would mean that the search
      // got in.
      seen += std::string(", LOCKED searched ") + flag(services.FindFirst("\\LOCKED\\*.*", 22) == 0);
      seen += std::string(", IN searched ") + flag(services.FindFirst("\\LOCKED\\IN\\*.*", 22) == 0);
      seen += std::string(", GR1.DAT there ") + flag(services.FileExists("\\LOCKED\\IN\\GR1.DAT"));
      seen += std::string(", OPEN\\GR2.DAT there ") + flag(services.FileExists("\\OPEN\\GR2.DAT"));
      return seen;
    });
    EXPECT_EQ(answer,
              "cd LOCKED failed 1, cd IN failed 1, LOCKED searched 0, IN searched 0, GR1.DAT there 0, "
              "OPEN\\GR2.DAT there 1")
        << int(locked);
    // Without its rights back, an ordinary user could not empty the folder when the harness's
    // directory is removed.
    std::filesystem::permissions(fresh.root.path() / "LOCKED", perms::owner_all);
  }
}

TEST_F(DirectoryServicesTest, SearchReportsInNameOrderAndKeepsItsPlace) {
  for (const char* name : {"gr2.dat", "GR1.DAT", "gr10.dat", "xgr.dat", "GRAPHIC1.DA", "graphics-long.dat", "GR1.NAM"})
    h.root.Write(name, "");
  std::filesystem::create_directory(h.root.path() / "grdir.dat");
  h.root.Write(".dat", "");  // hidden

  // Names are compared character by character, so GR10.DAT comes before GR2.DAT. GRAPHIC1.DA has
  // another extension, and graphics-long.dat does not fit eight characters before the dot; neither
  // is reported. The folder GRDIR.DAT appears with 22 but not with 0 in the next search.
  EXPECT_EQ(Search("gr*.dat", 22), (std::vector<std::string>{"GR1.DAT", "GR10.DAT", "GR2.DAT", "GRDIR.DAT"}));
  EXPECT_EQ(Search("gr*.dat", 0), (std::vector<std::string>{"GR1.DAT", "GR10.DAT", "GR2.DAT"}));
  EXPECT_EQ(Search("*.dat", 0), (std::vector<std::string>{"GR1.DAT", "GR10.DAT", "GR2.DAT", "XGR.DAT"}));
  EXPECT_EQ(Search("*.DAT", AttrHidden), (std::vector<std::string>{".DAT", "GR1.DAT", "GR10.DAT", "GR2.DAT", "XGR.DAT"}));

  // A file test between two steps of the search does not move it.
  ASSERT_EQ(dirs().FindFirst("gr*.dat", 22), 0);
  EXPECT_EQ(dirs().FoundName(), "GR1.DAT");
  EXPECT_TRUE(dirs().FileExists("GR1.NAM"));
  EXPECT_FALSE(dirs().FileExists("GR10.NAM"));
  ASSERT_EQ(dirs().FindNext(), 0);
  EXPECT_EQ(dirs().FoundName(), "GR10.DAT");
  ASSERT_EQ(dirs().FindNext(), 0);
  ASSERT_EQ(dirs().FindNext(), 0);
  // The two steps above passed GR2.DAT and reached the fourth and last match, the folder
  // GRDIR.DAT.
  EXPECT_EQ(dirs().FoundAttributes(), AttrDirectory);
  EXPECT_NE(dirs().FindNext(), 0);
  // A search that has run out stays that way when it is asked again.
  EXPECT_NE(dirs().FindNext(), 0);

  EXPECT_NE(dirs().FindFirst("*.shp", 22), 0);
  EXPECT_EQ(dirs().FindFirst("", 22), -1);
  EXPECT_NE(dirs().FindFirst("\\NOWHERE\\*.*", 22), 0);
}

TEST_F(DirectoryServicesTest, FoundDataOfTheLastEntry) {
  h.root.Write("BIG.SHP", std::string(70000, 'x'));
  std::tm when{};
  // tm counts years from 1900 and months from 0, so 11 is December. The -1 for tm_isdst lets
  // mktime find out whether summer time applies, and the result is local time.
  when.tm_year = 1999 - 1900, when.tm_mon = 11, when.tm_mday = 31, when.tm_hour = 23, when.tm_min = 58, when.tm_sec = 59;
  when.tm_isdst = -1;
  const timespec times[2] = {{std::mktime(&when), 0}, {std::mktime(&when), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (h.root.path() / "BIG.SHP").c_str(), times, 0), 0);
  ASSERT_EQ(dirs().FindFirst("*.SHP", 0), 0);
  // 70000 is 1 * 65536 + 4464, so the high word is 1 and the low word 4464.
  EXPECT_EQ(dirs().FoundSize().low, 70000 & 0xFFFF);
  EXPECT_EQ(dirs().FoundSize().high, 1);
  const auto time = dirs().FoundTime();
  EXPECT_EQ(time.hours, 23);
  EXPECT_EQ(time.minutes, 58);
  EXPECT_EQ(time.seconds, 58);  // two-second steps
  const auto date = dirs().FoundDate();
  EXPECT_EQ(date.month, 12);
  EXPECT_EQ(date.day, 31);
  EXPECT_EQ(date.year, 1999);
}

TEST_F(DirectoryServicesTest, ADirectoryThatDisappearsBetweenTwoSearches) {
  h.root.Write("LIBS/GR1.DAT", "");
  ASSERT_FALSE(dirs().ChangeDirectory("\\LIBS"));
  EXPECT_EQ(Search("gr*.dat", 22), std::vector<std::string>{"GR1.DAT"});
  std::filesystem::remove_all(h.root.path() / "LIBS");
  EXPECT_EQ(dirs().FindFirst("gr*.dat", 22), SearchNoSuchPath);  // no pop-up: a missing path is no device error
  EXPECT_FALSE(dirs().FileExists("GR1.DAT"));
  // The drive still names the vanished folder as current; a change to the root is what leads out
  // of it.
  EXPECT_EQ(Current(), "LIBS");
  EXPECT_FALSE(dirs().ChangeDirectory("\\"));
}

TEST_F(DirectoryServicesTest, ADriveThatDoesNotAnswerShowsThePopUpAndIsTriedAgain) {
  TempDir media;
  const auto floppy = media.path() / "floppy";
  // The folder behind A: does not exist yet, which stands for an empty drive. Selecting the drive
  // works all the same; the first access is what brings up the pop-up.
  h.AddDrive('A', floppy);
  h.session().trap.Arm();
  dirs().SelectDrive('A');
  EXPECT_EQ(dirs().CurrentDriveLetter(), 'A');
  int popups = 0;
  // The whole script is queued before ChangeDirectory, which then runs through it in a single
  // call: the first try fails and shows the pop-up, "k" leads to a second failure, and the next
  // "k" to a third try that succeeds.
  h.terminal.Then([&] {
    ++popups;
    EXPECT_EQ(h.Text(10, 14, 53), NotResponding);
  });
  h.terminal.Type("k");  // the drive is still empty: the pop-up comes back
  h.terminal.Then([&] {
    ++popups;
    EXPECT_EQ(h.Text(10, 14, 53), NotResponding);
    // Made while the second pop-up is still showing, so the try after its key finds the folder.
    std::filesystem::create_directories(floppy / "ART");
  });
  h.terminal.Type("k");
  EXPECT_FALSE(dirs().ChangeDirectory("\\ART"));
  EXPECT_EQ(popups, 2);
  EXPECT_EQ(Current(), "ART");
}

}  // namespace
}  // namespace tagsmith
