/*
 * Turns a path from the command line into one graphics library, then answers name lookups and
 * hands out its graphics. LocateLibrary settles which pair of files is meant, and its result goes
 * to the PrintLibrary constructor, which reads the names into memory and keeps the graphic file
 * open. Find gives a record number, which Bands turns into an image, while ClosestNames works on
 * the same list of names to offer suggestions. A DeviceError raised while opening or reading
 * leaves as an InputError that names the folder or file.
 */
#include "commands/PrintLibrary.h"

#include <algorithm>
#include <system_error>
#include <unordered_set>

#include "commands/LabelRecord.h"
#include "core/Cp437.h"
#include "core/LibrarySearch.h"
#include "core/SearchRules.h"
#include "core/StringTools.h"
#include "host/HostDisk.h"

namespace tagsmith {
namespace {

namespace fs = std::filesystem;

// HostDisk maps drive letters to folders, so the library's folder is presented as this single
// drive, whatever its real path.
constexpr char OnlyDrive = 'C';
// A given name shorter than this counts as held only when it is a whole word, so "CAT" matches
// inside CATTLE but "AT" does not.
constexpr std::size_t LongestWordlessPart = 3;

// The ending after the last dot: DAT, NAM, SHP or SDR for a library's files.
std::string_view EndingOf(std::string_view name) {
  // Only the last dot counts, so A.B.DAT gives DAT. The result is a view into the given name and
  // must not outlive it.
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

std::unique_ptr<Disk> DiskOver(const fs::path& folder) {
  return std::make_unique<HostDisk>(std::map<char, fs::path>{{OnlyDrive, folder}}, OnlyDrive);
}

// A null result passes through and stands for a file that is not there. Only a DeviceError becomes
// an InputError, so callers must check for null themselves.
std::unique_ptr<ReadableFile> OpenInFolder(Disk& disk, const fs::path& folder, const std::string& name) {
  try {
    return disk.OpenRead(OnlyDrive, {}, name);
  } catch (const DeviceError& error) {
    throw InputError((folder / name).string() + ": cannot be read (" + error.what() + ")");
  }
}

// Tests by opening the file and dropping the handle at once. A file that is there but cannot be
// read therefore throws instead of giving false.
bool FileExists(Disk& disk, const fs::path& folder, const std::string& name) {
  return OpenInFolder(disk, folder, name) != nullptr;
}

std::string ShownName(std::string_view record) {
  std::string shown;
  // Blanks and NULs are cut from the end only, in whatever order they are mixed. The cut comes
  // before the conversion because NUL and blank are single bytes in the record.
  std::size_t end = record.size();
  while (end > 0 && (record[end - 1] == ' ' || record[end - 1] == '\0')) --end;
  for (char c : record.substr(0, end)) shown += Cp437ToUtf8(static_cast<std::uint8_t>(c));
  return shown;
}

// A name typed in UTF-8 whose characters all exist in code page 437, in that code page;
// nothing when it has none to convert or some that do not exist there.
std::optional<std::string> InCp437(std::string_view name) {
  // Stays false for plain ASCII input. The function then returns nothing, which spares Find a
  // second search for the same bytes.
  bool converted = false;
  std::string result;
  for (std::size_t at = 0; at < name.size();) {
    const auto lead = static_cast<unsigned char>(name[at]);
    if (lead < 0x80) {
      result.push_back(name[at++]);
      continue;
    }
    // The lead byte tells the length of the UTF-8 character. A stray continuation byte (0x80 to
    // 0xBF) gives 0, and it or a character cut short by the end of the name ends the conversion.
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || at + length > name.size()) return std::nullopt;
    const std::string_view character = name.substr(at, length);
    bool matched = false;
    // Searches the upper half of the code page backwards, by converting each code to UTF-8 and
    // comparing. For é (C3 A9) the loop stops at code 0x82.
    for (int code = 0x80; code <= 0xFF && !matched; ++code) {
      if (Cp437ToUtf8(static_cast<std::uint8_t>(code)) == character) {
        result.push_back(static_cast<char>(code));
        matched = true;
      }
    }
    if (!matched) return std::nullopt;
    converted = true;
    at += length;
  }
  if (!converted) return std::nullopt;
  return result;
}

}  // namespace

// The temporary disk lives until the whole expression ends, and the result holds only paths and
// names, so nothing refers to the disk afterwards.
FolderLibraries LibrariesIn(const fs::path& folder) { return LibrariesIn(*DiskOver(folder), folder); }

FolderLibraries LibrariesIn(Disk& disk, const fs::path& folder) {
  LibrarySearchOptions options;
  // LocateLibrary needs these to give a true count and to name every library in its message. The
  // loop below picks them out of passedOver by their reason.
  options.tellPastTheTenth = true;
  LibrarySearch search;
  try {
    search = SearchLibraries(disk, OnlyDrive, {}, options);
  } catch (const DeviceError& error) {
    throw InputError(folder.string() + ": cannot be read (" + error.what() + ")");
  }
  FolderLibraries libraries;
  for (const FoundLibrary& library : search.Listed())
    libraries.listed.push_back({folder, library.graphicFile, library.nameFile, library.kind});
  for (const PassedOver& passed : search.passedOver)
    if (passed.reason == PassOverReason::PastTheTenth)
      libraries.pastTheTenth.push_back({folder, passed.graphicFile, passed.nameFile, passed.kind});
  return libraries;
}

// The first entry whose name matches without regard to case decides. Links are followed, so a link
// to a regular file counts as regular. An empty result also covers a folder that cannot be read,
// since an error ends the loop without throwing; callers must not take it as proof that the file
// exists.
std::optional<std::string> NotRegularFile(const fs::path& folder, const std::string& name) {
  std::error_code error;
  for (fs::directory_iterator at(folder, error), end; !error && at != end; at.increment(error)) {
    if (Upper(at->path().filename().string()) != Upper(name)) continue;
    const fs::file_status status = fs::status(at->path(), error);
    if (fs::is_regular_file(status)) return std::nullopt;
    if (fs::is_fifo(status)) return std::string("a FIFO");
    if (fs::is_character_file(status) || fs::is_block_file(status)) return std::string("a device");
    if (fs::is_socket(status)) return std::string("a socket");
    if (fs::is_directory(status)) return std::string("a folder");
    return std::string("not a file");
  }
  return std::nullopt;
}

// Accepts a folder with exactly one library, or either file of a pair. Every other path ends in an
// InputError, so a returned value has its kind and both names filled in.
LibraryFiles LocateLibrary(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (fs::is_directory(status)) {
    const FolderLibraries found = LibrariesIn(path);
    if (found.listed.size() == 1 && found.pastTheTenth.empty()) return found.listed.front();
    if (found.listed.empty()) throw InputError(path.string() + ": no library in this folder");
    // Each kind in directory order, those past its tenth included.
    std::string names;
    // Counts both lists, so a folder with ten listed libraries and two past the tenth is reported
    // as holding 12.
    std::size_t count = 0;
    for (const LibraryKind kind : {LibraryKind::PrintShop, LibraryKind::PrintMaster}) {
      for (const auto* part : {&found.listed, &found.pastTheTenth}) {
        for (const auto& library : *part) {
          if (library.kind != kind) continue;
          names += (names.empty() ? "" : ", ") + library.graphicFile;
          ++count;
        }
      }
    }
    throw InputError(path.string() + ": this folder holds " + std::to_string(count) + " libraries (" + names +
                     "); name the graphic file of one");
  }
  if (!fs::exists(status)) throw InputError(path.string() + ": no such file or folder");
  if (!fs::is_regular_file(status)) {
    const auto kind = NotRegularFile(path.has_parent_path() ? path.parent_path() : fs::path("."), path.filename().string());
    throw InputError(path.string() + ": not a regular file" + (kind ? " (" + *kind + ")" : "") + ", so no library file");
  }

  // A bare file name has no parent path, and the current folder then takes its place.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string name = Upper(path.filename().string());
  const std::string_view ending = EndingOf(name);
  const bool graphicGiven = ending == PrintShopGraphicEnding || ending == PrintMasterGraphicEnding;
  if (!graphicGiven && ending != PrintShopNameEnding && ending != PrintMasterNameEnding)
    throw InputError(path.string() + ": not a library file (a library is a .DAT and .NAM or a .SHP and .SDR pair)");
  // Either file may be given and the other is derived from it: GRSTAR.DAT leads to GRSTAR.NAM and
  // the other way round. The kind is taken from the graphic file in both cases.
  const std::string partner = graphicGiven ? NameFileNameFor(name) : GraphicFileNameFor(name);
  const std::string& graphicFile = graphicGiven ? name : partner;
  LibraryFiles files{folder, graphicFile, graphicGiven ? partner : name, LibraryKindOf(graphicFile)};
  auto disk = DiskOver(folder);
  // The free library's names may be missing, as in the wizard: it then has none.
  if (!FileExists(*disk, folder, partner) && !(graphicGiven && name == FreeLibraryFile)) {
    // Tells a partner that exists as something else, such as a folder, from one that is missing.
    if (const auto kind = NotRegularFile(folder, partner))
      throw InputError(path.string() + ": its " + std::string(graphicGiven ? "name" : "graphic") + " file " + partner +
                       " is " + *kind + ", not a regular file");
    throw InputError(path.string() + ": its " + std::string(graphicGiven ? "name" : "graphic") + " file " + partner +
                     " is not beside it");
  }
  return files;
}

PrintLibrary::PrintLibrary(const LibraryFiles& files) : files_(files), disk_(DiskOver(files.folder)) {
  auto nameFile = OpenInFolder(*disk_, files_.folder, files_.nameFile);
  graphicFile_ = OpenInFolder(*disk_, files_.folder, files_.graphicFile);
  if (!graphicFile_) graphicFile_ = std::make_unique<EmptyFile>();
  // Without a name file the list stays empty, so Find and ClosestNames give nothing.
  if (!nameFile) return;
  try {
    // n is the record number that Find returns and Bands expects, so every record must be counted,
    // hidden ones included. The first empty record ends the list.
    for (std::int32_t n = 0;; ++n) {
      const std::string record = ReadNameRecord(*nameFile, n);
      if (record.empty()) break;
      NameEntry entry{NameKeyOf(record), ShownName(record)};
      // emplace leaves an existing key alone, so the first of several equal names wins. It must
      // run before the entry is moved into names_ below.
      firstByKey_.emplace(entry.key, n);
      // Hidden records are never offered, so they are never suggested either.
      if (static_cast<std::uint8_t>(record[0]) == HiddenNameMark) entry.shown.clear();
      names_.push_back(std::move(entry));
    }
  } catch (const DeviceError& error) {
    throw InputError((files_.folder / files_.nameFile).string() + ": cannot be read (" + error.what() + ")");
  }
}

PrintLibrary::~PrintLibrary() = default;

std::optional<std::int32_t> PrintLibrary::FindKey(const std::string& wanted) const {
  // A name made only of blanks must not match a record whose key is empty.
  if (wanted.empty()) return std::nullopt;
  const auto found = firstByKey_.find(wanted);
  if (found == firstByKey_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::int32_t> PrintLibrary::Find(std::string_view name) const {
  // The wizard takes the chosen name without its blanks and compares it with each
  // record's NameKey, the first record winning.
  std::string wanted(name);
  // RemoveChar closes the gaps in place and returns the new length; resize drops the leftover
  // tail. "POLAR BEAR" becomes "POLARBEAR". The bytes are tried as typed first, and in code page
  // 437 only if that fails.
  wanted.resize(static_cast<std::size_t>(RemoveChar(wanted, ' ')));
  if (auto found = FindKey(wanted)) return found;
  if (auto converted = InCp437(wanted)) return FindKey(*converted);
  return std::nullopt;
}

std::vector<std::string> ClosestNames(const std::vector<NameChoice>& names, std::string_view name, std::size_t most) {
  const std::string wanted = Upper(NameKeyOf(name));
  struct Candidate {
    bool apart;  // neither name holds the other
    std::size_t distance;
    std::size_t index;
  };
  std::vector<Candidate> candidates;
  std::unordered_set<std::string> seen;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const NameChoice& entry = names[k];
    if (entry.shown.empty() || entry.key.empty()) continue;
    // Names with the same key are suggested once. Hidden entries were skipped before this, so they
    // do not keep a later visible name with the same key out.
    if (!seen.insert(entry.key).second) continue;
    const std::string key = Upper(entry.key);
    // A name that holds the given one as a word, or as a longer part, is what was meant
    // more often than one a few letters away.
    bool apart = wanted.size() < LongestWordlessPart || key.find(wanted) == std::string::npos;
    // The added blanks let a word match at either end of the name: " POLAR BEAR " holds " BEAR ".
    // This also admits short words that the length test above turned down.
    const std::string shownUpper = " " + Upper(entry.shown) + " ";
    if (!wanted.empty() && shownUpper.find(" " + wanted + " ") != std::string::npos) apart = false;
    candidates.push_back({apart, EditDistance(wanted, key), k});
  }
  // For CAT, CATTLE (held, distance 3) comes before BAT (not held, distance 1). The sort is
  // stable, so ties keep the library's order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) {
    return a.apart != b.apart ? !a.apart : a.distance < b.distance;
  });
  std::vector<std::string> closest;
  for (std::size_t k = 0; k < candidates.size() && k < most; ++k) closest.push_back(names[candidates[k].index].shown);
  return closest;
}

std::vector<std::string> PrintLibrary::ClosestNames(std::string_view name, std::size_t most) const {
  // The namespace must be spelled out, because the member of the same name hides the free
  // function.
  return tagsmith::ClosestNames(names_, name, most);
}

// Each graphic is read on first use and kept. Inserting into a std::map does not move its
// elements, so a returned reference stays good for the life of this object. A failed read stores
// nothing.
const BandImage& PrintLibrary::Bands(std::int32_t n) {
  auto found = bands_.find(n);
  if (found != bands_.end()) return found->second;
  GraphicBitmap bitmap;
  try {
    bitmap = ReadGraphicRecord(*graphicFile_, files_.kind, n);
  } catch (const DeviceError& error) {
    throw InputError((files_.folder / files_.graphicFile).string() + ": cannot be read (" + error.what() + ")");
  }
  return bands_.emplace(n, TransposeBands(bitmap)).first->second;
}

}  // namespace tagsmith
