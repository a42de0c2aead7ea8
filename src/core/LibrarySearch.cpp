#include "core/LibrarySearch.h"

#include <unordered_set>

#include "core/SearchRules.h"
#include "ports/DeviceError.h"

namespace tagsmith {
namespace {

// Any case names it; this is how the wizard has always asked for it.
constexpr std::string_view FreeLibraryProbe = "glifS.dat";
constexpr std::size_t EndingLength = 3;

class Searcher {
 public:
  Searcher(Disk& disk, char drive, const DirPath& dir, const LibrarySearchOptions& options)
      : disk_(disk), drive_(drive), dir_(dir), options_(options) {}

  LibrarySearch Run() {
    bool freeLibrary = false;
    Attempt([&] { freeLibrary = FileOpens(disk_, drive_, dir_, FreeLibraryProbe); });
    if (freeLibrary)
      result_.printShop.push_back(
          {std::string(FreeLibraryFile), NameFileNameFor(FreeLibraryFile), LibraryKind::PrintShop, true});
    Attempt([&] {
      files_.clear();
      for (const DirEntry& entry : Listing())
        if ((entry.attributes & AttrDirectory) == 0) files_.insert(entry.name);
    });
    SearchKind(PrintShopPattern, LibraryKind::PrintShop, result_.printShop);
    SearchKind(PrintMasterPattern, LibraryKind::PrintMaster, result_.printMaster);
    return std::move(result_);
  }

 private:
  void Attempt(const std::function<void()>& operation) {
    if (options_.runDiskOperation) {
      options_.runDiskOperation(operation);
    } else {
      operation();
    }
  }

  std::vector<DirEntry> Listing() { return disk_.DirectoryExists(drive_, dir_) ? disk_.List(drive_, dir_) : std::vector<DirEntry>{}; }

  // Each kind is a directory search of its own, as the wizard's FindFirst makes it.
  void SearchKind(std::string_view pattern, LibraryKind kind, std::vector<FoundLibrary>& listed) {
    std::vector<DirEntry> entries;
    Attempt([&] { entries = Listing(); });
    for (const DirEntry& entry : entries) {
      if (!MatchesSearchPattern(pattern, entry.name) || !AttributesAdmitted(entry.attributes, LibrarySearchAttributes) ||
          entry.name.size() < EndingLength)
        continue;
      const bool room = listed.size() < static_cast<std::size_t>(LibrariesPerKind);
      if (!room && !options_.tellPastTheTenth) continue;
      const std::string nameFile = NameFileNameFor(entry.name);
      bool paired = files_.contains(nameFile);
      if (paired && room) Attempt([&] { paired = FileOpens(disk_, drive_, dir_, nameFile); });
      if (!paired) {
        result_.passedOver.push_back({entry.name, nameFile, kind, PassOverReason::NoNameFile});
      } else if (!room) {
        result_.passedOver.push_back({entry.name, nameFile, kind, PassOverReason::PastTheTenth});
      } else {
        listed.push_back({entry.name, nameFile, kind, false});
      }
    }
  }

  Disk& disk_;
  char drive_;
  const DirPath& dir_;
  const LibrarySearchOptions& options_;
  std::unordered_set<std::string> files_;  // the names of the directory's files, not folders
  LibrarySearch result_;
};

}  // namespace

bool FileOpens(Disk& disk, char drive, const DirPath& dir, std::string_view name) {
  try {
    return disk.OpenRead(drive, dir, name) != nullptr;
  } catch (const DeviceError& error) {
    if (error.code == ErrorUndetermined) return false;
    throw;
  }
}

std::vector<FoundLibrary> LibrarySearch::Listed() const {
  std::vector<FoundLibrary> all = printShop;
  all.insert(all.end(), printMaster.begin(), printMaster.end());
  return all;
}

LibrarySearch SearchLibraries(Disk& disk, char drive, const DirPath& dir, const LibrarySearchOptions& options) {
  return Searcher(disk, drive, dir, options).Run();
}

}  // namespace tagsmith
