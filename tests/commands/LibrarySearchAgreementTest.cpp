// The wizard, `tagsmith lib`, `tagsmith print` and `tagsmith doctor` list the same
// libraries of one folder that holds every case the search has rules for.
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakePrinter.h"
#include "MemoryTerminal.h"
#include "TempDir.h"
#include "commands/DoctorCommand.h"
#include "commands/PrintLibrary.h"
#include "core/StringTools.h"
#include "host/HostDisk.h"
#include "libtool/Findability.h"
#include "ports/DeviceError.h"
#include "wizard/Session.h"
#include "wizard/Steps.h"

namespace tagsmith {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A real folder as drive C, where some entries carry the system bit and some files
// refuse to open as a file without read permission does (the host's code for it).
class MarkedDisk final : public Disk {
 public:
  MarkedDisk(const fs::path& root, std::set<std::string> system, std::set<std::string> unopenable)
      : inner_({{'C', root}}, 'C'), system_(std::move(system)), unopenable_(std::move(unopenable)) {}
  bool DriveExists(char letter) override { return inner_.DriveExists(letter); }
  char StartDrive() override { return inner_.StartDrive(); }
  bool DirectoryExists(char drive, const DirPath& dir) override { return inner_.DirectoryExists(drive, dir); }
  std::vector<DirEntry> List(char drive, const DirPath& dir) override {
    auto entries = inner_.List(drive, dir);
    for (auto& entry : entries)
      if (system_.contains(entry.name)) entry.attributes |= AttrSystem;
    return entries;
  }
  std::unique_ptr<ReadableFile> OpenRead(char drive, const DirPath& dir, std::string_view name) override {
    if (unopenable_.contains(Upper(name))) throw DeviceError(DiskErrorCode(EACCES), "open: permission denied");
    return inner_.OpenRead(drive, dir, name);
  }

 private:
  HostDisk inner_;
  std::set<std::string> system_, unopenable_;
};

std::vector<std::string> Names(const std::vector<LibraryFiles>& libraries) {
  std::vector<std::string> names;
  for (const auto& library : libraries) names.push_back(library.graphicFile);
  return names;
}

std::vector<std::string> Names(const std::vector<LibraryFinding>& findings) {
  std::vector<std::string> names;
  for (const auto& finding : findings) names.push_back(finding.name);
  return names;
}

TEST(LibrarySearch, TheFourCallersListTheSameLibrariesOfOneFolder) {
  const TempDir root;
  const auto pair = [&](const std::string& base, const std::string& graphic, const std::string& names) {
    root.Write(base + "." + graphic, std::string(572, '\0'));
    root.Write(base + "." + names, std::string(16, ' '));
  };
  root.Write("GLIFS.DAT", std::string(572, '\0'));  // the free library: the first Print Shop slot
  fs::create_directories(root.path() / "GRADIR.DAT");  // a folder named like a graphic file
  root.Write("GRADIR.NAM", std::string(16, ' '));
  pair("GRBLOCK", "DAT", "NAM");  // its name file cannot be opened
  pair("GRCSYS", "DAT", "NAM");   // system files
  for (int k = 1; k <= 8; ++k) pair("GRP0" + std::to_string(k), "DAT", "NAM");  // GLIFS + 10 more: 11 in all
  root.Write("GRNONE.NAM", std::string(16, ' '));  // a name file without its graphic file
  pair("", "SHP", "SDR");  // .SHP and .SDR: hidden files on the host
  pair("party", "shp", "SDR");
  MarkedDisk disk(root.path(), {"GRCSYS.DAT", "GRCSYS.NAM"}, {"GRBLOCK.NAM"});

  const std::vector<std::string> printShop = {"GLIFS.DAT",  "GRADIR.DAT", "GRCSYS.DAT", "GRP01.DAT", "GRP02.DAT",
                                              "GRP03.DAT",  "GRP04.DAT",  "GRP05.DAT",  "GRP06.DAT", "GRP07.DAT"};
  const std::vector<std::string> printMaster = {".SHP", "PARTY.SHP"};
  std::vector<std::string> all = printShop;
  all.insert(all.end(), printMaster.begin(), printMaster.end());

  // The wizard's table.
  testing::FakeClock clock;
  testing::MemoryTerminal terminal{clock};
  testing::FakePrinter printer;
  Session session(terminal, clock, disk, printer);
  EXPECT_EQ(LibraryDiscovery(session), Step::LibraryChooser);
  std::vector<std::string> table;
  for (const auto& slot : session.state.LibraryTable)
    if (slot != std::string(12, ' ')) table.push_back(slot.substr(0, slot.find(' ')));
  EXPECT_EQ(table, all);
  EXPECT_EQ(session.state.LibraryTable[10], ".SHP        ");

  // tagsmith lib: the libraries the wizard's table takes.
  EXPECT_EQ(libtool::ListedLibraries(disk, LibraryKind::PrintShop), printShop);
  EXPECT_EQ(libtool::ListedLibraries(disk, LibraryKind::PrintMaster), printMaster);

  // tagsmith print: the same, and the eleventh only to name it among the folder's libraries.
  const FolderLibraries folder = LibrariesIn(disk, root.path());
  EXPECT_EQ(Names(folder.listed), all);
  EXPECT_EQ(Names(folder.pastTheTenth), std::vector<std::string>{"GRP08.DAT"});
  EXPECT_EQ(folder.listed[1].nameFile, "GRADIR.NAM");
  EXPECT_EQ(folder.listed[10].nameFile, ".SDR");
  EXPECT_EQ(folder.listed[11].kind, LibraryKind::PrintMaster);

  // tagsmith doctor: the same found, and each file passed over with its reason.
  const LibraryFindings findings = FindLibraries(disk, 'C', root.path());
  EXPECT_EQ(Names(findings.found), all);
  const std::vector<std::pair<std::string, std::string>> ignored = {
      {"GRBLOCK.DAT", "a graphic file without its name file GRBLOCK.NAM"},
      {"GRP08.DAT", "only the first 10 Print Shop libraries are listed"},
      {"GRNONE.NAM", "a name file without its graphic file GRNONE.DAT"},
  };
  std::vector<std::pair<std::string, std::string>> told;
  for (const auto& finding : findings.ignored) told.emplace_back(finding.name, finding.text);
  EXPECT_EQ(told, ignored);
}

}  // namespace
}  // namespace tagsmith
