/*
 * Keeps a current drive and a current directory for each drive used, and resolves paths and file
 * names against them. A name is first split and parsed into components in memory; the disk is
 * asked afterwards, inside the trap, with the drive letter read beforehand. A search lives in one
 * shared record: FindFirst fills it with a listing, AdvanceSearch walks it for both FindFirst and
 * FindNext, and the Found getters read the last match. They therefore describe a file only once a
 * search call has returned SearchFound.
 */
#include "wizard/services/DirectoryServices.h"

#include <algorithm>
#include <optional>

#include "core/StringTools.h"

namespace tagsmith {
namespace {

constexpr std::size_t CurrentDirectoryWidth = 64;
// One less than the width, so the longest accepted path still leaves a NUL in the field.
constexpr std::size_t CurrentDirectoryMax = 63;
constexpr std::string_view ComponentForbidden = "*?\"<>|:";

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsValidComponent(std::string_view component) {
  // The cast matters where char is signed: bytes from 128 up would be negative there, compare
  // below 32 and be refused.
  for (char c : component)
    if (static_cast<unsigned char>(c) < 32 || ComponentForbidden.find(c) != std::string_view::npos) return false;
  return true;
}

// Length of the path as CurrentDirectory writes it, with a backslash between components: {"AB",
// "CDE"} gives 2 + 1 + 3 = 6, and the root gives 0.
std::size_t JoinedLength(const DirPath& dir) {
  std::size_t length = 0;
  for (const auto& component : dir) length += component.size() + (length ? 1 : 0);
  return length;
}

// The directory a path names, from the current one unless it starts at the root.
// Nothing reaches above the root: ".." there fails like a missing directory.
std::optional<DirPath> ParseDirectory(const DirPath& current, std::string_view path) {
  if (path.empty()) return std::nullopt;
  DirPath dir = IsSeparator(path.front()) ? DirPath{} : current;
  std::size_t start = 0;
  // After a trailing separator start equals path.size(), where substr is still valid and gives an
  // empty component. Empty components are skipped, so "A//B/" gives {"A", "B"}.
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string_view component = path.substr(start, end - start);
    if (component == "..") {
      if (dir.empty()) return std::nullopt;
      dir.pop_back();
    } else if (!component.empty() && component != ".") {
      if (!IsValidComponent(component)) return std::nullopt;
      dir.push_back(Upper(component));
    }
    start = end + 1;
  }
  // Measured on the finished path, so a long way round that ".." shortens again is accepted.
  if (JoinedLength(dir) > CurrentDirectoryMax) return std::nullopt;
  return dir;
}

struct SplitName {
  DirPath dir;
  std::string last;
};

// A name with an optional path before it: the directory and the last component.
std::optional<SplitName> Split(const DirPath& current, std::string_view name) {
  // The separator stays with the directory part: "\X.DAT" is split into "\" and "X.DAT". Without
  // it the directory part would be empty, which ParseDirectory refuses.
  std::size_t sep = name.size();
  while (sep > 0 && !IsSeparator(name[sep - 1])) --sep;
  const std::string_view last = name.substr(sep);
  if (last.empty()) return std::nullopt;
  if (sep == 0) return SplitName{current, std::string(last)};
  auto dir = ParseDirectory(current, name.substr(0, sep));
  if (!dir) return std::nullopt;
  return SplitName{std::move(*dir), std::string(last)};
}

bool HasWildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

}  // namespace

DirectoryServices::DirectoryServices(Disk& disk, DeviceErrorTrap& trap)
    : disk_(disk), trap_(trap), currentDrive_(disk.StartDrive()) {}

char DirectoryServices::CurrentDriveLetter() const { return currentDrive_; }

void DirectoryServices::SelectDrive(char letter) {
  letter = UpperChar(letter);
  if (letter < 'A' || letter > 'Z') return;
  // Only the table of letters is asked: whether the drive answers shows at its first use.
  if (disk_.DriveExists(letter)) currentDrive_ = letter;
}

CurrentDirectoryResult DirectoryServices::CurrentDirectory() const {
  std::string text;
  // A drive with no entry is at its root, which gives length 0. The lookup uses find because
  // operator[] would insert and cannot be used in a const method.
  if (const auto it = currentDirs_.find(currentDrive_); it != currentDirs_.end()) {
    for (const auto& component : it->second) {
      if (!text.empty()) text.push_back('\\');
      text += component;
    }
  }
  // Taken before the padding, after which size() is 64 for every path.
  const int length = static_cast<int>(std::min(text.size(), CurrentDirectoryMax));
  text.resize(CurrentDirectoryWidth, '\0');
  return {text, length};
}

bool DirectoryServices::ChangeDirectory(std::string_view path) {
  // For a drive not used before, operator[] adds an empty path, the root.
  auto dir = ParseDirectory(currentDirs_[currentDrive_], path);
  if (!dir) return true;
  const char drive = currentDrive_;
  if (!trap_.Run([&] { return disk_.DirectoryExists(drive, *dir); })) return true;
  // Stored after the disk has confirmed the directory, so a refusal or an exception from the trap
  // leaves the old one in place.
  currentDirs_[drive] = std::move(*dir);
  return false;
}

bool DirectoryServices::FileExists(std::string_view name) {
  auto split = Split(currentDirs_[currentDrive_], name);
  if (!split || HasWildcard(split->last)) return false;
  const char drive = currentDrive_;
  return trap_.Run([&] { return FileOpens(disk_, drive, split->dir, split->last); });
}

SearchResult DirectoryServices::FindFirst(std::string_view pattern, std::uint8_t attributes) {
  if (pattern.empty()) return SearchEmptyPattern;
  // An empty pattern has returned by now and leaves the earlier search usable. Any later failure
  // has already dropped it, so FindNext then answers SearchNoMoreEntries.
  search_ = Search{};
  auto split = Split(currentDirs_[currentDrive_], pattern);
  if (!split) return SearchNoSuchPath;  // wildcards in the directory part are refused there
  const char drive = currentDrive_;
  // The empty optional tells a missing directory from one with no entries; the latter goes on and
  // ends as SearchNoSuchFile.
  auto listing = trap_.Run([&]() -> std::optional<std::vector<DirEntry>> {
    if (!disk_.DirectoryExists(drive, split->dir)) return std::nullopt;
    return disk_.List(drive, split->dir);
  });
  if (!listing) return SearchNoSuchPath;
  search_.active = true;
  search_.drive = drive;
  search_.dir = std::move(split->dir);
  search_.pattern = std::move(split->last);
  search_.attributes = attributes;
  search_.entries = std::move(*listing);
  return AdvanceSearch() ? SearchFound : SearchNoSuchFile;
}

SearchResult DirectoryServices::FindNext() {
  if (!search_.active) return SearchNoMoreEntries;
  return AdvanceSearch() ? SearchFound : SearchNoMoreEntries;
}

bool DirectoryServices::AdvanceSearch() {
  while (search_.position < search_.entries.size()) {
    // The position moves on before the test, so the next call resumes after a match instead of
    // returning it again.
    const DirEntry& entry = search_.entries[search_.position++];
    if (MatchesSearchPattern(search_.pattern, entry.name) && AttributesAdmitted(entry.attributes, search_.attributes)) {
      search_.found = entry;
      return true;
    }
  }
  return false;
}

std::string DirectoryServices::FoundName() const { return search_.found.name; }
std::uint8_t DirectoryServices::FoundAttributes() const { return search_.found.attributes; }

FoundSizeWords DirectoryServices::FoundSize() const {
  // A size of 70000 gives low 4464 and high 1.
  return {static_cast<std::uint16_t>(search_.found.size & 0xFFFF), static_cast<std::uint16_t>(search_.found.size >> 16)};
}

FoundClockTime DirectoryServices::FoundTime() const {
  const std::uint16_t t = search_.found.time;
  // Seconds are stored in units of two: 0x6C2F unpacks to 13 hours, 33 minutes and 15 * 2 = 30
  // seconds.
  return {t >> 11, (t >> 5) & 0x3F, (t & 0x1F) * 2};
}

FoundCalendarDate DirectoryServices::FoundDate() const {
  const std::uint16_t d = search_.found.date;
  // Years count from 1980: 0x1A21 unpacks to month 1, day 1 and year 1980 + 13 = 1993.
  return {(d >> 5) & 0x0F, d & 0x1F, 1980 + (d >> 9)};
}

std::unique_ptr<ReadableFile> DirectoryServices::OpenFile(std::string_view name) {
  auto split = Split(currentDirs_[currentDrive_], name);
  if (!split || HasWildcard(split->last)) return nullptr;
  const char drive = currentDrive_;
  return trap_.Run([&] { return disk_.OpenRead(drive, split->dir, split->last); });
}

LibrarySearch DirectoryServices::SearchLibraries() {
  LibrarySearchOptions options;
  options.runDiskOperation = [this](const std::function<void()>& operation) { trap_.Run(operation); };
  // The qualified name is needed: inside the class the plain one finds this method, which takes no
  // arguments.
  return tagsmith::SearchLibraries(disk_, currentDrive_, currentDirs_[currentDrive_], options);
}

}  // namespace tagsmith
