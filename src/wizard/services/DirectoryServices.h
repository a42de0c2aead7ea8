#pragma once
// Drives, current directories, file existence and the 8.3 directory search, in the
// drive-letter model, over a host Disk. Every host call goes through the trap.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/LibrarySearch.h"
#include "core/SearchRules.h"
#include "ports/Disk.h"
#include "wizard/services/DeviceErrorTrap.h"

namespace tagsmith {

using SearchResult = std::int16_t;


struct CurrentDirectoryResult {
  std::string text;  // exactly 64 characters: the path, then NUL characters
  int length = 0;    // characters before the first NUL (63 when there is none)
};

struct FoundSizeWords {
  std::uint16_t low = 0;
  std::uint16_t high = 0;
};
struct FoundClockTime {
  int hours = 0, minutes = 0, seconds = 0;
};
struct FoundCalendarDate {
  int month = 0, day = 0, year = 0;
};


inline constexpr SearchResult SearchFound = 0;
inline constexpr SearchResult SearchNoSuchFile = 2;
inline constexpr SearchResult SearchNoSuchPath = 3;
inline constexpr SearchResult SearchNoMoreEntries = 18;
inline constexpr SearchResult SearchEmptyPattern = -1;

class DirectoryServices {
 public:
  DirectoryServices(Disk& disk, DeviceErrorTrap& trap);

  char CurrentDriveLetter() const;
  void SelectDrive(char letter);
  CurrentDirectoryResult CurrentDirectory() const;
  // True when the change failed; the current directory is then unchanged.
  bool ChangeDirectory(std::string_view path);
  bool FileExists(std::string_view name);
  SearchResult FindFirst(std::string_view pattern, std::uint8_t attributes);
  SearchResult FindNext();
  std::string FoundName() const;
  std::uint8_t FoundAttributes() const;
  FoundSizeWords FoundSize() const;
  FoundClockTime FoundTime() const;
  FoundCalendarDate FoundDate() const;

  // Opens a file by bare name in the current directory of the current drive, through
  // the trap. nullptr when the file does not exist (callers read that as an empty
  // file). Calls on the returned file are not trapped: callers trap each one.
  std::unique_ptr<ReadableFile> OpenFile(std::string_view name);

  // The library search in the current directory; each of its disk operations goes
  // through the trap on its own, so a failed one is the only one done again.
  LibrarySearch SearchLibraries();

 private:
  struct Search {
    bool active = false;
    char drive = 'C';
    DirPath dir;
    std::string pattern;
    std::uint8_t attributes = 0;
    std::size_t position = 0;
    std::vector<DirEntry> entries;  // taken at FindFirst, so the order holds for the whole search
    DirEntry found;
  };

  bool AdvanceSearch();

  Disk& disk_;
  DeviceErrorTrap& trap_;
  char currentDrive_;
  std::map<char, DirPath> currentDirs_;
  Search search_;
};

}  // namespace tagsmith
