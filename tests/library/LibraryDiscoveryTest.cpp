// Discovery decisions in real folders: which files count as libraries, where they go
// in the table and which step follows.
#include <map>

#include <gtest/gtest.h>

#include "Harness.h"
#include "host/HostDisk.h"
#include "wizard/Steps.h"

namespace tagsmith {
namespace {

using testing::Harness;
using testing::TempDir;

std::string Slot(const std::string& name) { return name + std::string(12 - name.size(), ' '); }

// The table as the test expects it: Print Shop names from slot 1, Print Master from 11.
std::array<std::string, 20> Table(const std::vector<std::string>& printShop, const std::vector<std::string>& printMaster) {
  std::array<std::string, 20> table;
  table.fill(std::string(12, ' '));
  for (std::size_t i = 0; i < printShop.size(); ++i) table[i] = Slot(printShop[i]);
  for (std::size_t i = 0; i < printMaster.size(); ++i) table[10 + i] = Slot(printMaster[i]);
  return table;
}

TEST(LibraryDiscovery, DecidesFromWhatTheDirectoryHolds) {
  const struct {
    const char* name;
    std::vector<std::string> files;  // a name ending in "/" is a folder
    Step next;
    std::vector<std::string> printShop, printMaster;
    std::string libraryName;  // after the run; "OLD.DAT" stands for "left alone"
    bool autoChosen;
  } cases[] = {
      {"only the free library", {"GLIFS.DAT"}, Step::GraphicChooser, {"GLIFS.DAT"}, {}, "GLIFS.DAT", true},
      {"the free library in lower case", {"glifs.dat"}, Step::GraphicChooser, {"GLIFS.DAT"}, {}, "GLIFS.DAT", true},
      {"free library and one Print Shop", {"GLIFS.DAT", "GR1.DAT", "GR1.NAM"}, Step::LibraryChooser,
       {"GLIFS.DAT", "GR1.DAT"}, {}, "OLD.DAT", false},
      {"one Print Master only", {"party.shp", "PARTY.sdr"}, Step::GraphicChooser, {}, {"PARTY.SHP"}, "PARTY.SHP", true},
      {"one Print Shop only", {"GRAPHIC1.DAT", "graphic1.nam"}, Step::GraphicChooser, {"GRAPHIC1.DAT"}, {},
       "GRAPHIC1.DAT", true},
      {"one of each kind", {"GR1.DAT", "GR1.NAM", "PARTY.SHP", "PARTY.SDR"}, Step::LibraryChooser, {"GR1.DAT"},
       {"PARTY.SHP"}, "OLD.DAT", false},
      {"name files all missing", {"GR1.DAT", "GR2.DAT", "PARTY.SHP", "GR1.SDR", "PARTY.NAM"}, Step::NoLibrary, {}, {},
       "OLD.DAT", false},
      {"a folder named like a library", {"GRX.DAT/", "GRX.NAM"}, Step::GraphicChooser, {"GRX.DAT"}, {}, "GRX.DAT", true},
      {"a folder is no name file", {"GRX.DAT", "GRX.NAM/"}, Step::NoLibrary, {}, {}, "OLD.DAT", false},
      {"names the patterns do not match", {"GRAPHIC1.DA", "GRAPHIC1.NAM", "XGR.DAT", "XGR.NAM", "GLIFS.DA"},
       Step::NoLibrary, {}, {}, "OLD.DAT", false},
      {"a skipped library leaves no gap", {"GLIFS.DAT", "GR1.DAT", "GR2.DAT", "GR2.NAM", "GR3.DAT", "GR3.NAM"},
       Step::LibraryChooser, {"GLIFS.DAT", "GR2.DAT", "GR3.DAT"}, {}, "OLD.DAT", false},
      {"only Print Master libraries", {"A.SHP", "A.SDR", "B.SHP", "B.SDR"}, Step::LibraryChooser, {},
       {"A.SHP", "B.SHP"}, "OLD.DAT", false},
      {"a name longer than 8.3 is not seen", {"GRAPHICS1.DAT", "GRAPHICS1.NAM"}, Step::NoLibrary, {}, {}, "OLD.DAT",
       false},
  };
  for (const auto& c : cases) {
    Harness h;
    for (const auto& file : c.files) {
      if (file.back() == '/') {
        std::filesystem::create_directories(h.root.path() / file);
      } else {
        h.root.Write(file, "x");
      }
    }
    h.state().LibraryName = "OLD.DAT";
    h.state().LibraryAutoChosen = true;
    EXPECT_EQ(LibraryDiscovery(h.session()), c.next) << c.name;
    EXPECT_EQ(h.state().LibraryTable, Table(c.printShop, c.printMaster)) << c.name;
    EXPECT_EQ(h.state().LibraryName, c.libraryName) << c.name;
    EXPECT_EQ(h.state().LibraryAutoChosen, c.autoChosen) << c.name;
  }
}

// Writes libraries named stem10, stem11, ... and returns the names the table keeps.
std::vector<std::string> WriteLibraries(Harness& h, const std::string& stem, const std::string& ext,
                                        const std::string& nameExt, int count, std::size_t room) {
  std::vector<std::string> kept;
  for (int i = 10; i < 10 + count; ++i) {
    const std::string base = stem + std::to_string(i);
    h.root.Write(base + ext, "");
    h.root.Write(base + nameExt, "");
    if (kept.size() < room) kept.push_back(base + ext);
  }
  return kept;
}

TEST(LibraryDiscovery, AnEleventhPrintShopLibraryStaysOutOfThePrintMasterHalf) {
  Harness h;
  h.root.Write("GLIFS.DAT", "");
  auto printShop = WriteLibraries(h, "GR", ".DAT", ".NAM", 12, 9);
  printShop.insert(printShop.begin(), "GLIFS.DAT");
  EXPECT_EQ(LibraryDiscovery(h.session()), Step::LibraryChooser);
  EXPECT_EQ(h.state().LibraryTable, Table(printShop, {}));
}

TEST(LibraryDiscovery, KeepsTheFirstTenOfEachKindAndRunsAlike) {
  Harness h;
  const auto printShop = WriteLibraries(h, "GR", ".DAT", ".NAM", 12, 10);
  const auto printMaster = WriteLibraries(h, "PM", ".SHP", ".SDR", 12, 10);
  const auto expected = Table(printShop, printMaster);
  h.state().LibraryName = "OLD.DAT";
  EXPECT_EQ(LibraryDiscovery(h.session()), Step::LibraryChooser);
  EXPECT_EQ(h.state().LibraryTable, expected);
  EXPECT_EQ(h.state().LibraryName, "OLD.DAT");
  h.state().LibraryTable.fill("junk");
  EXPECT_EQ(LibraryDiscovery(h.session()), Step::LibraryChooser);
  EXPECT_EQ(h.state().LibraryTable, expected);
}

// Real folders behind a disk that fails once at a chosen file probe or listing.
class FailingDisk final : public Disk {
 public:
  explicit FailingDisk(const std::filesystem::path& root) : inner_({{'C', root}}, 'C') {}
  bool DriveExists(char letter) override { return inner_.DriveExists(letter); }
  char StartDrive() override { return inner_.StartDrive(); }
  bool DirectoryExists(char drive, const DirPath& dir) override { return inner_.DirectoryExists(drive, dir); }
  std::vector<DirEntry> List(char drive, const DirPath& dir) override {
    Attempt("listing " + std::to_string(++listings));
    return inner_.List(drive, dir);
  }
  std::unique_ptr<ReadableFile> OpenRead(char drive, const DirPath& dir, std::string_view name) override {
    Attempt(std::string(name));
    return inner_.OpenRead(drive, dir, name);
  }

  std::map<std::string, ErrorCode> failOnce;  // what fails, and with which code
  std::vector<std::string> attempts;

 private:
  void Attempt(const std::string& what) {
    attempts.push_back(what);
    if (const auto it = failOnce.find(what); it != failOnce.end()) {
      const ErrorCode code = it->second;
      failOnce.erase(it);
      throw DeviceError(code);
    }
  }

  HostDisk inner_;
  int listings = 0;
};

// A session over a FailingDisk on a fresh folder, the trap armed.
struct FailingRun {
  FailingRun() : disk(root.path()), session(terminal, clock, disk, printer) { session.trap.Arm(); }
  TempDir root;
  FailingDisk disk;
  testing::FakeClock clock;
  testing::MemoryTerminal terminal{clock};
  testing::FakePrinter printer;
  Session session;
};

TEST(LibraryDiscovery, ADiskFailureDuringTheSearchIsRetriedWhereItHappened) {
  FailingRun run;
  const TempDir& root = run.root;
  FailingDisk& disk = run.disk;
  testing::MemoryTerminal& terminal = run.terminal;
  Session& session = run.session;
  for (const char* file : {"GLIFS.DAT", "GR1.DAT", "GR1.NAM", "GR2.DAT", "GR3.DAT", "GR3.NAM", "A.SHP", "A.SDR"})
    root.Write(file, "x");
  // Listings: 1 every name (to know which name files are there), 2 gr*.dat, 3 *.shp.
  disk.failOnce = {{"GR3.NAM", ErrorDiskDamaged}, {"listing 3", ErrorDriveNotReady}};
  std::vector<std::string> messages;  // of each pop-up, before its key
  for (int k = 0; k < 2; ++k) {
    terminal.Then([&] {
      std::string text;
      for (int column = 14; column < 14 + 53; ++column) text.push_back(static_cast<char>(session.console.CellAt(10, column).ch));
      messages.push_back(text);
    });
    terminal.Type("k");
  }

  EXPECT_EQ(LibraryDiscovery(session), Step::LibraryChooser);
  EXPECT_EQ(messages, (std::vector<std::string>{"      DISK DAMAGED-CHECK DISK & PRESS ANY KEY        ",
                                                 "  DRIVE NOT RESPONDING-CHECK DRIVE & PRESS ANY KEY   "}));
  EXPECT_EQ(session.state.LibraryTable, Table({"GLIFS.DAT", "GR1.DAT", "GR3.DAT"}, {"A.SHP"}));
  // Only the failed operation came again: the search went on from where it stood.
  EXPECT_EQ(disk.attempts, (std::vector<std::string>{"glifS.dat", "listing 1", "listing 2", "GR1.NAM", "GR3.NAM",
                                                     "GR3.NAM", "listing 3", "listing 4", "A.SDR"}));
}

// Hundreds of graphic files without name files: the directory is read a fixed number
// of times, and a name file is only looked for where the directory holds one.
TEST(LibraryDiscovery, UnpairedGraphicFilesCostNoLookUpEach) {
  FailingRun run;
  const TempDir& root = run.root;
  for (int k = 100; k < 400; ++k) {
    root.Write("GR" + std::to_string(k) + ".DAT", "x");
    root.Write("P" + std::to_string(k) + ".SHP", "x");
  }
  root.Write("gr250.nam", "x");  // lower case on the host
  root.Write("GR120.NAM", "x");
  std::filesystem::create_directories(root.path() / "GR130.NAM");  // a folder is no name file
  root.Write("P399.SDR", "x");
  root.Write("P100.NAM", "x");  // the other kind's ending

  EXPECT_EQ(LibraryDiscovery(run.session), Step::LibraryChooser);
  EXPECT_EQ(run.session.state.LibraryTable, Table({"GR120.DAT", "GR250.DAT"}, {"P399.SHP"}));
  std::vector<std::string> opens;
  int listings = 0;
  for (const auto& attempt : run.disk.attempts) {
    if (attempt.starts_with("listing")) {
      ++listings;
    } else {
      opens.push_back(attempt);
    }
  }
  EXPECT_EQ(opens, (std::vector<std::string>{"glifS.dat", "GR120.NAM", "GR250.NAM", "P399.SDR"}));
  EXPECT_LE(listings, 3);
}

}  // namespace
}  // namespace tagsmith
