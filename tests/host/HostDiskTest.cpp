// The host drives: name fitting, error codes, the drive map and the view of host folders.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "host/HostDisk.h"

namespace tagsmith {
namespace {

using testing::TempDir;

// Tests the host drives from the bottom up: first the plain functions that judge names, translate
// errno values and build the drive map, then HostDisk working on a real temporary folder. The map
// and start drive worked out from the settings are what HostDisk is built from. Host files appear
// under upper-case 8.3 names, and lookups must follow the folder as it is at that moment. A
// missing file or folder is an ordinary empty answer, while a drive whose own folder is missing
// throws DeviceError.
TEST(FitsShortName, EightDotThreeOnly) {
  // The base may be empty, so .abc fits, but .profile has seven characters after its dot. A
  // closing dot with nothing after it, a second dot, blanks and bytes outside ASCII do not fit.
  const struct {
    const char* name;
    bool fits;
  } cases[] = {
      {"GR.DAT", true},         {"graphic1.dat", true}, {"ABCDEFGH", true},     {"A.B", true},
      {".abc", true},           {"ABCDEFGHI", false},   {"GRAPHICS.DATA", false}, {"A.B.C", false},
      {".profile", false},      {"A.", false},          {"MY FILE.DAT", false}, {"A+B.DAT", false},
      {"", false},              {"caf\xC3\xA9.dat", false}, {"A[1].DAT", false}, {"$-0_~.!#", true},
  };
  for (const auto& c : cases) EXPECT_EQ(FitsShortName(c.name), c.fits) << c.name;
}

// The three errors for an absent device or medium share one code. Errors that say nothing about
// the disk, such as a refused permission or too many open files, fall to ErrorUndetermined.
TEST(DiskErrorCode, HostFailuresByKind) {
  const struct {
    int error;
    ErrorCode code;
  } cases[] = {{EIO, 72}, {ENOMEDIUM, 71}, {ENXIO, 71}, {ENODEV, 71}, {EACCES, ErrorUndetermined}, {EMFILE, ErrorUndetermined}};
  for (const auto& c : cases) EXPECT_EQ(DiskErrorCode(c.error), c.code) << c.error;
}

TEST(DriveMap, DefaultsAndSettings) {
  const std::filesystem::path start = "/work/here";
  auto plain = DriveSetupFrom(start, "/home/u", {});
  EXPECT_EQ(plain.drives, (std::map<char, std::filesystem::path>{{'C', start}, {'D', "/home/u"}, {'E', "/"}}));
  EXPECT_EQ(plain.startDrive, 'C');
  EXPECT_TRUE(plain.warnings.empty());
  EXPECT_EQ(plain.refusal, "");

  // Without a home folder the letter D is left out, not mapped to an empty path.
  auto noHome = DriveSetupFrom(start, nullptr, {});
  EXPECT_FALSE(noHome.drives.contains('D'));

  auto set = DriveSetupFrom(start, "/home/u", {{'A', "/media/floppy"}, {'C', "libs/../art"}, {'E', ""}});
  EXPECT_EQ(set.drives['A'], "/media/floppy");
  EXPECT_EQ(set.drives['C'], "/work/here/art");  // relative to the start folder
  // Asked with contains because [] would itself add the letter to the map.
  EXPECT_FALSE(set.drives.contains('E'));        // an empty setting takes the letter away
  EXPECT_EQ(set.drives['D'], "/home/u");
  EXPECT_EQ(set.startDrive, 'C');
}

// The drive shown as current must exist; letters past E are set but never offered.
TEST(DriveMap, StartDriveWarningsAndRefusal) {
  const std::string noDriveLeft =
      "no drive from A to E is left to choose; set one of TAGSMITH_DRIVE_A ... TAGSMITH_DRIVE_E to a folder";
  // C is current if it is there, otherwise the first letter left from A on: with C gone, A wins
  // over D, and D over E. A letter past E warns only if its setting is not empty. G alone does not
  // prevent a refusal, since it cannot be chosen.
  const struct {
    const char* what;
    const char* home;
    std::map<char, std::string> settings;
    char startDrive;
    std::vector<std::string> warnings;
    std::string refusal;
  } cases[] = {
      {"without C, home is current", "/home/u", {{'C', ""}}, 'D', {}, ""},
      {"without C and home, the root", nullptr, {{'C', ""}}, 'E', {}, ""},
      {"a floppy comes before them", "/home/u", {{'C', ""}, {'A', "/media/floppy"}}, 'A', {}, ""},
      {"F and Z are set but never offered", "/home/u", {{'F', "/f"}, {'Z', "z"}}, 'C',
       {"TAGSMITH_DRIVE_F is set, but the drive prompt takes only A to E: drive F can never be chosen",
        "TAGSMITH_DRIVE_Z is set, but the drive prompt takes only A to E: drive Z can never be chosen"},
       ""},
      {"an empty F removes nothing there is", "/home/u", {{'F', ""}}, 'C', {}, ""},
      {"nothing from A to E left", "/home/u", {{'C', ""}, {'D', ""}, {'E', ""}, {'G', "/g"}}, 'C',
       {"TAGSMITH_DRIVE_G is set, but the drive prompt takes only A to E: drive G can never be chosen"},
       noDriveLeft},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DriveSetup setup = DriveSetupFrom("/work/here", c.home, c.settings);
    EXPECT_EQ(setup.refusal, c.refusal);
    // After a refusal there is no valid start drive, so the letter in that row is only a filler.
    if (c.refusal.empty()) {
      EXPECT_EQ(setup.startDrive, c.startDrive);
      EXPECT_TRUE(setup.drives.contains(setup.startDrive));
    }
    EXPECT_EQ(setup.warnings, c.warnings);
  }
}

TEST(DriveMap, FromTheEnvironment) {
  TempDir media;
  const auto floppy = media.path() / "floppy";
  // The folder does not exist yet. With C taken away, A comes first whether or not the environment
  // gives a home for D.
  setenv("TAGSMITH_DRIVE_A", floppy.c_str(), 1);
  setenv("TAGSMITH_DRIVE_E", "", 1);
  setenv("TAGSMITH_DRIVE_C", "", 1);
  const DriveSetup setup = DriveSetupFromEnvironment();
  // Unset before the first check, so that no failure can carry the settings into later tests of
  // the same process.
  unsetenv("TAGSMITH_DRIVE_A");
  unsetenv("TAGSMITH_DRIVE_E");
  unsetenv("TAGSMITH_DRIVE_C");
  HostDisk disk(setup.drives, setup.startDrive);
  EXPECT_EQ(disk.StartDrive(), 'A');
  EXPECT_TRUE(disk.DriveExists('A'));
  EXPECT_FALSE(disk.DriveExists('C'));
  EXPECT_FALSE(disk.DriveExists('E'));
  EXPECT_FALSE(disk.DriveExists('F'));
  // DriveExists above was true because the letter is mapped; only looking into the drive shows
  // that its folder is missing.
  try {
    disk.DirectoryExists('A', {});
    ADD_FAILURE() << "a missing folder answered";
  } catch (const DeviceError& error) {
    EXPECT_EQ(error.code, ErrorDriveNotReady);
  }
  // The same HostDisk must answer once the folder appears, as when a disk is put into the drive.
  std::filesystem::create_directory(floppy);
  EXPECT_TRUE(disk.DirectoryExists('A', {}));
}

// C is the temporary folder itself. A points to a folder inside it that is not created here, so it
// serves as a drive that is not ready until a test makes it.
class HostDiskTest : public ::testing::Test {
 protected:
  void SetUp() override { disk = std::make_unique<HostDisk>(std::map<char, std::filesystem::path>{{'C', root.path()}, {'A', root.path() / "floppy"}}, 'C'); }

  // Keeps the order List gave, so that the tests check the sorting too.
  std::vector<std::string> Names(const DirPath& dir = {}) {
    std::vector<std::string> names;
    for (const auto& entry : disk->List('C', dir)) names.push_back(entry.name);
    return names;
  }

  // Declared before disk because members are destroyed in reverse order: the folder outlives the
  // object that reads it.
  TempDir root;
  std::unique_ptr<HostDisk> disk;
};

// The dot sorts before the letters, so .HID comes first, and the folder SUB stands among the files
// by name.
TEST_F(HostDiskTest, ListsShortNamesInUpperCaseOrderOnceEach) {
  root.Write("zeta.shp", "");
  root.Write("Alpha.DAT", "");
  root.Write("alpha.dat", "");  // the same name but for case: shown once
  root.Write("b.nam", "");
  root.Write("LongFileName.dat", "");  // not 8.3: invisible
  root.Write(".hid", "");
  std::filesystem::create_directory(root.path() / "Sub");
  EXPECT_EQ(Names(), (std::vector<std::string>{".HID", "ALPHA.DAT", "B.NAM", "SUB", "ZETA.SHP"}));
  // A missing folder on a working drive lists as empty and does not throw.
  EXPECT_EQ(disk->List('C', {"NOWHERE"}).size(), 0u);
}

TEST_F(HostDiskTest, EntryDataComeFromTheHost) {
  // More than 16 bits can count: a size cut to them would show as 4464.
  root.Write("GR1.DAT", std::string(70000, 'x'));
  root.Write(".h", "");
  std::filesystem::create_directory(root.path() / "d");
  std::tm when{};
  when.tm_year = 2023 - 1900, when.tm_mon = 4, when.tm_mday = 17, when.tm_hour = 13, when.tm_min = 45, when.tm_sec = 31;
  // Lets mktime find out whether summer time applies. The time is local, and the entry must show
  // the same local hour.
  when.tm_isdst = -1;
  const timespec times[2] = {{std::mktime(&when), 0}, {std::mktime(&when), 0}};
  // Set after the file is written, since writing would move its time to now.
  ASSERT_EQ(utimensat(AT_FDCWD, (root.path() / "GR1.DAT").c_str(), times, 0), 0);
  chmod((root.path() / "GR1.DAT").c_str(), 0444);

  const auto entries = disk->List('C', {});
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, ".H");
  EXPECT_EQ(entries[0].attributes & 2, 2);
  EXPECT_EQ(entries[1].name, "D");
  EXPECT_EQ(entries[1].attributes, 16);
  const DirEntry& file = entries[2];
  EXPECT_EQ(file.attributes, 1);  // read-only, nothing else
  EXPECT_EQ(file.size, 70000u);
  // Seconds are kept in steps of two, so 31 becomes 15. The whole is 26624 + 1440 + 15 = 28079.
  EXPECT_EQ(file.time, (13 << 11) | (45 << 5) | 15);
  // Years count from 1980 and months from 1, so tm_mon 4 is stored as 5: 22016 + 160 + 17 = 22193.
  EXPECT_EQ(file.date, ((2023 - 1980) << 9) | (5 << 5) | 17);
}

TEST_F(HostDiskTest, ResolvesComponentsWithoutRegardToCase) {
  root.Write("Graphics/Party/glifs.dat", "abcdef");
  EXPECT_TRUE(disk->DirectoryExists('C', {}));
  EXPECT_TRUE(disk->DirectoryExists('C', {"GRAPHICS", "PARTY"}));
  EXPECT_FALSE(disk->DirectoryExists('C', {"GRAPHICS", "NONE"}));
  EXPECT_FALSE(disk->DirectoryExists('C', {"GRAPHICS", "PARTY", "GLIFS.DAT"}));  // a file is no directory

  auto file = disk->OpenRead('C', {"GRAPHICS", "PARTY"}, "GLIFS.DAT");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Length(), 6u);
  file->Seek(2);
  // Reading moves the position on: after three bytes from 2, only the byte at 5 is left, so the
  // next read comes back short. A position past the end reads as nothing.
  EXPECT_EQ(file->Read(3), "cde");
  EXPECT_EQ(file->Read(10), "f");
  file->Seek(100);
  EXPECT_EQ(file->Read(5), "");

  EXPECT_FALSE(disk->OpenRead('C', {}, "GRAPHICS"));  // a directory is not a file
  EXPECT_FALSE(disk->OpenRead('C', {}, "MISSING.DAT"));
  EXPECT_FALSE(disk->OpenRead('C', {"NONE"}, "GLIFS.DAT"));
  // A letter that is not in the map gives no file, unlike a mapped drive without its folder, which
  // throws.
  EXPECT_FALSE(disk->OpenRead('Q', {}, "GLIFS.DAT"));
}

// Needs a host file system that tells case apart; on another the second write would replace the
// first file.
TEST_F(HostDiskTest, CaseTwinsOpenTheFirstInNameOrder) {
  root.Write("AB.DAT", "upper");
  root.Write("ab.dat", "lower");
  auto file = disk->OpenRead('C', {}, "AB.DAT");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Read(10), "upper");  // "A" sorts before "a"
}

// What an open finds is the folder as it is now, however recently or long ago it was
// last read: files added, removed, a case twin that now comes first, a file become a folder.
TEST_F(HostDiskTest, AFolderChangedBetweenOpensIsSeenAsItIsNow) {
  // The marker keeps a file that cannot be opened apart from an empty one.
  auto text = [&](const char* name) {
    auto file = disk->OpenRead('C', {}, name);
    return file ? file->Read(10) : std::string("(none)");
  };
  // Each change is followed at once by an open, so several may fall within one tick of the
  // folder's time stamp. Comparing that stamp alone could miss some of them.
  const auto check = [&] {
    root.Write("one.dat", "one");
    EXPECT_EQ(text("ONE.DAT"), "one");
    root.Write("two.dat", "two");
    EXPECT_EQ(text("TWO.DAT"), "two");
    std::filesystem::remove(root.path() / "one.dat");
    EXPECT_EQ(text("ONE.DAT"), "(none)");
    root.Write("ab.dat", "lower");
    EXPECT_EQ(text("AB.DAT"), "lower");
    // The lower-case twin was opened just before, and the new file must still take its place.
    root.Write("AB.DAT", "upper");
    EXPECT_EQ(text("AB.DAT"), "upper");
    std::filesystem::remove(root.path() / "two.dat");
    std::filesystem::create_directory(root.path() / "two.dat");
    EXPECT_EQ(text("TWO.DAT"), "(none)");
    EXPECT_TRUE(disk->DirectoryExists('C', {"TWO.DAT"}));
  };
  {
    SCOPED_TRACE("a folder changed just now");
    check();
  }
  // A folder last changed an hour ago, read once, then changed.
  std::filesystem::remove_all(root.path() / "two.dat");
  for (const char* name : {"ab.dat", "AB.DAT"}) std::filesystem::remove(root.path() / name);
  // Removing files sets the folder's time to now, so the old time can be given only after the
  // clean-up.
  const timespec hourAgo[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, root.path().c_str(), hourAgo, 0), 0);
  // Reads the folder while it still bears the old time, so that anything remembered from this read
  // is out of date once check starts.
  EXPECT_EQ(text("ONE.DAT"), "(none)");
  SCOPED_TRACE("a folder changed an hour ago");
  check();
}

TEST_F(HostDiskTest, APipeIsNeitherListedNorOpened) {
  // The name fits 8.3, so only its kind can keep it out. A plain open for reading would wait for a
  // writer that never comes.
  ASSERT_EQ(mkfifo((root.path() / "GLIFS.DAT").c_str(), 0600), 0);
  EXPECT_TRUE(disk->List('C', {}).empty());
  EXPECT_FALSE(disk->OpenRead('C', {}, "GLIFS.DAT"));  // and the open does not hang
}

TEST_F(HostDiskTest, AMissingDriveFolderIsADriveNotReady) {
  // Asked twice, so that a first failure cannot change the second answer.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      disk->DirectoryExists('A', {});
      FAIL() << "no device error";
    } catch (const DeviceError& error) {
      EXPECT_EQ(error.code, ErrorDriveNotReady);
    }
  }
  EXPECT_THROW(disk->List('A', {}), DeviceError);
  EXPECT_THROW(disk->OpenRead('A', {}, "X.DAT"), DeviceError);
  std::filesystem::create_directory(root.path() / "floppy");
  EXPECT_TRUE(disk->DirectoryExists('A', {}));
}

}  // namespace
}  // namespace tagsmith
