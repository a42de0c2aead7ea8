// Discovery decisions in real folders: which files count as libraries, where they go
// in the table and which step follows.
#include <gtest/gtest.h>

#include "Harness.h"
#include "wizard/Steps.h"

namespace tagsmith {
namespace {

using testing::Harness;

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

}  // namespace
}  // namespace tagsmith
