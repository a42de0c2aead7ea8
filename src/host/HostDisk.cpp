/*
 * Turns a drive letter and a list of folder names into a host path, then lists that folder or
 * opens a file in it. Resolve is the shared first step; it walks down one component at a time
 * through FolderIndex, which remembers the names of folders already read. A missing folder or name
 * comes back as an empty result, while a drive without its directory and other host failures are
 * thrown as DeviceError. The functions at the end build the drive map from defaults and
 * environment settings.
 */
#include "host/HostDisk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <unordered_map>

#include "core/StringTools.h"

namespace tagsmith {
namespace {

constexpr std::string_view ShortNameForbidden = "\"*+,/:;<=>?[\\]|";
constexpr std::size_t ShortBaseMax = 8;
constexpr std::size_t ShortExtensionMax = 3;
constexpr int DosEpochYear = 1980;
// The year has seven bits in the packed date, so 1980 + 127 = 2107 is the last that fits.
constexpr int DosLastYear = 1980 + 127;

bool IsNotFound(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP; }

// A folder the user may not read is one the program cannot reach, like a missing one.
bool IsUnreachable(int error) { return IsNotFound(error) || error == EACCES || error == EPERM; }

// The errno value travels in the message as a number; the code the program acts on comes from
// DiskErrorCode.
[[noreturn]] void Fail(int error, const std::string& what) {
  throw DeviceError(DiskErrorCode(error), what + ": " + std::to_string(error));
}

// Closes the directory on each way out, including a throw from ReadNames. It cannot be copied,
// since two owners would close the same DIR twice.
class DirHandle {
 public:
  explicit DirHandle(const std::filesystem::path& path) : dir_(opendir(path.c_str())) {}
  ~DirHandle() {
    if (dir_) closedir(dir_);
  }
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

// The host names in a directory, in byte order; nullopt when it has gone or may not be read.
std::optional<std::vector<std::string>> ReadNames(const std::filesystem::path& path) {
  DirHandle dir(path);
  if (!dir.get()) {
    if (IsUnreachable(errno)) return std::nullopt;
    Fail(errno, "opendir " + path.string());
  }
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (!entry) {
      if (errno != 0) Fail(errno, "readdir " + path.string());
      break;
    }
    const std::string_view name = entry->d_name;
    // With these two left out, a ".." component matches nothing and cannot be used to climb out of
    // a drive's root.
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  // Index keeps this order within each upper-case form, and both Search and List rely on it to
  // pick the first name in byte order.
  std::sort(names.begin(), names.end());
  return names;
}

// stat that follows links; false for an entry that is gone or dangling, or that lies in
// a folder which may be listed but not searched.
bool StatEntry(const std::filesystem::path& path, struct stat& st) {
  if (stat(path.c_str(), &st) == 0) return true;
  if (IsUnreachable(errno)) return false;
  Fail(errno, "stat " + path.string());
}

// Pipes, sockets and devices are passed over. StatEntry follows links, so a link to a file or
// folder counts as its target.
bool IsUsable(const struct stat& st) { return S_ISDIR(st.st_mode) || S_ISREG(st.st_mode); }

struct Match {
  std::filesystem::path path;
  struct stat st;
};

// Device and inode say it is the same folder; size, link count and the two times say its entries
// have not changed. The access time is left out because merely reading the folder can move it.
bool SameFolder(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_nlink == b.st_nlink &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

// The names of the folders looked into, by their upper-case form, kept while a folder is
// unchanged: an open in a folder of thousands of files then costs two stat calls, not a
// reading of the whole folder.
class HostDisk::FolderIndex {
 public:
  // The entry a component names: of the usable host names equal to it without regard
  // to case, the first in byte order.
  std::optional<Match> Find(const std::filesystem::path& dir, std::string_view upperName) {
    // Taken before any reading of the folder, so that a change made during the reading leaves the
    // kept stat out of date and the next Find reads again.
    struct stat now {};
    if (stat(dir.c_str(), &now) != 0) {
      const auto names = ReadNames(dir);  // says why, or that it cannot be reached
      return names ? Search(Index(*names), dir, upperName) : std::nullopt;
    }
    const auto it = folders_.find(dir.native());
    const bool kept = it != folders_.end() && SameFolder(it->second.stat, now);
    const Folder* folder = kept ? &it->second : Read(dir, now);
    if (!folder) return std::nullopt;
    auto match = Search(folder->byUpper, dir, upperName);
    // Changed within the clock's tick of its reading, a folder may look the same as then.
    if (!match && kept && folder->racy) {
      // Only a miss needs this second look, as Search checks each name it finds with a fresh stat.
      // The old Folder is erased by Read, so the pointer must be replaced before it is used again.
      folder = Read(dir, now);
      if (!folder) return std::nullopt;
      match = Search(folder->byUpper, dir, upperName);
    }
    return match;
  }

 private:
  using ByUpper = std::unordered_map<std::string, std::vector<std::string>>;
  struct Folder {
    struct stat stat {};
    bool racy = false;
    ByUpper byUpper;
  };
  static constexpr std::size_t MostFolders = 16;
  static constexpr std::time_t RacySeconds = 1;

  // Each upper-case form's host names, in byte order.
  static ByUpper Index(const std::vector<std::string>& names) {
    ByUpper byUpper;
    for (const auto& name : names) byUpper[Upper(name)].push_back(name);
    return byUpper;
  }

  // Expects upperName in upper case already. With README and Readme both present, README comes
  // first in byte order; if it is a dangling link, Readme is taken instead.
  static std::optional<Match> Search(const ByUpper& byUpper, const std::filesystem::path& dir,
                                     std::string_view upperName) {
    const auto found = byUpper.find(std::string(upperName));
    if (found == byUpper.end()) return std::nullopt;
    for (const auto& name : found->second) {
      Match match{dir / name, {}};
      if (StatEntry(match.path, match.st) && IsUsable(match.st)) return match;
    }
    return std::nullopt;
  }

  // The folder read now, kept; null when it cannot be reached.
  const Folder* Read(const std::filesystem::path& dir, const struct stat& now) {
    // The clock is read before the listing, so a slow listing cannot make a recent change look
    // old.
    timespec readAt {};
    clock_gettime(CLOCK_REALTIME, &readAt);
    const auto names = ReadNames(dir);
    // Erased before the size test, so reading a kept folder again does not count as a seventeenth
    // and empty the whole index. It also leaves no old names behind when the folder can no longer
    // be reached.
    folders_.erase(dir.native());
    if (!names) return nullptr;
    if (folders_.size() >= MostFolders) folders_.clear();
    Folder folder;
    folder.stat = now;
    // A folder changed at second 100 and read at 101 is racy; read at 102 it is not.
    folder.racy = now.st_mtim.tv_sec + RacySeconds >= readAt.tv_sec;
    folder.byUpper = Index(*names);
    return &folders_.emplace(dir.native(), std::move(folder)).first->second;
  }

  std::map<std::string, Folder> folders_;
};

namespace {

// Packs local time into the two 16-bit DOS fields, clamping years outside 1980 to 2107 to the
// nearest end. 4 March 1985, 13:45:30 gives time 13 * 2048 + 45 * 32 + 15 = 28079 and date 5 * 512
// + 3 * 32 + 4 = 2660.
void StampFromHost(std::time_t seconds, DirEntry& entry) {
  std::tm local{};
  localtime_r(&seconds, &local);
  int year = local.tm_year + 1900;
  int month = local.tm_mon + 1, day = local.tm_mday;
  int hour = local.tm_hour, minute = local.tm_min, second = local.tm_sec;
  if (year < DosEpochYear) {
    year = DosEpochYear, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  } else if (year > DosLastYear) {
    year = DosLastYear, month = 12, day = 31, hour = 23, minute = 59, second = 58;
  }
  second = std::min(second, 59);  // a leap second still fits the 2-second field
  entry.time = static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
  entry.date = static_cast<std::uint16_t>(((year - DosEpochYear) << 9) | (month << 5) | day);
}

// Owns the descriptor and closes it when destroyed, hence no copying.
class HostFile final : public ReadableFile {
 public:
  explicit HostFile(int fd) : fd_(fd) {}
  ~HostFile() override { close(fd_); }
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  std::uint32_t Length() override {
    struct stat st {};
    if (fstat(fd_, &st) != 0) Fail(errno, "fstat");
    // Sizes that do not fit 32 bits are reported as 0xFFFFFFFF instead of wrapping round to a
    // small number.
    return static_cast<std::uint32_t>(std::min<off_t>(st.st_size, 0xFFFFFFFF));
  }

  void Seek(std::uint32_t offset) override {
    if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) Fail(errno, "lseek");
  }

  std::string Read(std::size_t n) override {
    std::string data(n, '\0');
    std::size_t got = 0;
    // read may return less than asked for, so the loop goes on until n bytes or the end of the
    // file; a short result therefore means the end was reached. A throw part way leaves the file
    // position moved, which LibraryFile::Read undoes by seeking before its retry.
    while (got < n) {
      const ssize_t r = read(fd_, data.data() + got, n - got);
      if (r < 0) {
        if (errno == EINTR) continue;
        Fail(errno, "read");
      }
      if (r == 0) break;
      got += static_cast<std::size_t>(r);
    }
    data.resize(got);
    return data;
  }

 private:
  int fd_;
};

}  // namespace

ErrorCode DiskErrorCode(int error) {
  switch (error) {
    case EIO:
      return ErrorDiskDamaged;
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV:
      return ErrorDriveNotReady;
    default:
      return ErrorUndetermined;
  }
}

// README.TXT and .cfg fit; FOO. fails for its empty extension and a.b.c for its second dot. Lower
// case is accepted, since callers convert to upper case themselves.
bool FitsShortName(std::string_view hostName) {
  if (hostName.empty()) return false;
  for (char c : hostName) {
    // Through unsigned char, bytes above 127 stay large instead of turning negative where char is
    // signed.
    const auto code = static_cast<unsigned char>(c);
    if (code <= 32 || code >= 127 || ShortNameForbidden.find(c) != std::string_view::npos) return false;
  }
  const std::size_t dot = hostName.find('.');
  const std::string_view base = hostName.substr(0, dot);
  if (dot == std::string_view::npos) return base.size() <= ShortBaseMax;
  const std::string_view extension = hostName.substr(dot + 1);
  if (extension.empty() || extension.size() > ShortExtensionMax) return false;
  if (extension.find('.') != std::string_view::npos) return false;
  return base.size() <= ShortBaseMax;  // an empty base only for a name that starts with "."
}

HostDisk::HostDisk(std::map<char, std::filesystem::path> drives, char startDrive)
    : drives_(std::move(drives)), startDrive_(startDrive), folders_(std::make_unique<FolderIndex>()) {}

// Defined here because FolderIndex is incomplete in the header, where unique_ptr could not delete
// it.
HostDisk::~HostDisk() = default;

// Tells only whether the letter is mapped. A mapped drive whose directory is missing is noticed
// later, when Resolve throws.
bool HostDisk::DriveExists(char letter) { return drives_.contains(letter); }

// Components must come in upper case, as they go to Find unchanged. The path is rebuilt from the
// matched host names, so it carries their real case.
std::optional<std::filesystem::path> HostDisk::Resolve(char drive, const DirPath& dir) {
  const auto it = drives_.find(drive);
  if (it == drives_.end()) return std::nullopt;
  std::filesystem::path path = it->second;
  struct stat st {};
  // An empty path can come from DriveSetupFromEnvironment, when the current directory could not be
  // found.
  if (path.empty()) throw DeviceError(ErrorDriveNotReady, "drive has no directory");
  if (stat(path.c_str(), &st) != 0) {
    if (IsNotFound(errno)) throw DeviceError(ErrorDriveNotReady, "drive directory missing: " + path.string());
    Fail(errno, "stat " + path.string());
  }
  if (!S_ISDIR(st.st_mode)) throw DeviceError(ErrorDriveNotReady, "drive is not a directory: " + path.string());
  for (const auto& component : dir) {
    auto match = folders_->Find(path, component);
    if (!match || !S_ISDIR(match->st.st_mode)) return std::nullopt;
    path = match->path;
  }
  return path;
}

bool HostDisk::DirectoryExists(char drive, const DirPath& dir) {
  const auto path = Resolve(drive, dir);
  // A directory that cannot be searched cannot be made current.
  return path && access(path->c_str(), R_OK | X_OK) == 0;
}

std::vector<DirEntry> HostDisk::List(char drive, const DirPath& dir) {
  const auto path = Resolve(drive, dir);
  if (!path) return {};
  const auto names = ReadNames(*path);
  if (!names) return {};
  struct Found {
    std::string upper;
    std::string host;
    struct stat st;
  };
  std::vector<Found> found;
  for (const auto& name : *names) {
    if (!FitsShortName(name)) continue;
    Found f{Upper(name), name, {}};
    if (!StatEntry(*path / name, f.st) || !IsUsable(f.st)) continue;
    found.push_back(std::move(f));
  }
  // Names that differ only in case show once, as the entry an open would take.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.upper < b.upper; });
  std::vector<DirEntry> entries;
  for (const auto& f : found) {
    // The stable sort kept byte order among equal upper-case names, so the first one wins here, as
    // it does in Find.
    if (!entries.empty() && entries.back().name == f.upper) continue;
    DirEntry entry;
    entry.name = f.upper;
    if (S_ISDIR(f.st.st_mode)) entry.attributes |= 16;
    if (f.host.front() == '.') entry.attributes |= 2;
    // Read-only means that nobody has write permission: mode 0444 sets the bit, 0644 does not.
    if ((f.st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) entry.attributes |= 1;
    entry.size = S_ISREG(f.st.st_mode) ? static_cast<std::uint32_t>(std::min<off_t>(f.st.st_size, 0xFFFFFFFF)) : 0;
    StampFromHost(f.st.st_mtim.tv_sec, entry);
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Null means there is no such regular file, also when the name belongs to a folder. A file that
// exists but may not be read throws instead.
std::unique_ptr<ReadableFile> HostDisk::OpenRead(char drive, const DirPath& dir, std::string_view name) {
  const auto path = Resolve(drive, dir);
  if (!path) return nullptr;
  const auto match = folders_->Find(*path, Upper(name));
  if (!match || !S_ISREG(match->st.st_mode)) return nullptr;
  // Non-blocking, so that an entry swapped for a pipe cannot hang the open.
  const int fd = open(match->path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (IsNotFound(errno) || errno == EISDIR) return nullptr;
    Fail(errno, "open " + match->path.string());
  }
  // The entry may have changed between Find's stat and the open, so the opened descriptor itself
  // is checked.
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::make_unique<HostFile>(fd);
}

std::optional<std::filesystem::path> HostDisk::EntryNamed(const std::filesystem::path& folder, std::string_view name) {
  try {
    // A temporary index, so nothing is remembered between calls. An empty folder is searched as
    // "." but the result is joined to the folder as given: it is README, not ./README.
    const auto match = FolderIndex().Find(folder.empty() ? std::filesystem::path(".") : folder, Upper(name));
    if (match) return folder / match->path.filename();
  } catch (const DeviceError&) {
    // A folder that fails to be read holds nothing an open could take.
  }
  return std::nullopt;
}

DriveSetup DriveSetupFrom(const std::filesystem::path& startDirectory, const char* home,
                          const std::map<char, std::string>& settings) {
  DriveSetup setup;
  auto& drives = setup.drives;
  drives['C'] = startDirectory;
  if (home && *home) drives['D'] = home;
  drives['E'] = "/";
  // Settings come after the defaults so that they can replace them, and an empty one removes the
  // drive.
  for (const auto& [letter, value] : settings) {
    if (value.empty()) {
      drives.erase(letter);
      continue;
    }
    std::filesystem::path path = value;
    if (path.is_relative()) path = startDirectory / path;
    // The path is tidied as text, without asking the disk: ../lib from /home/x becomes /home/lib
    // even if x is a link.
    drives[letter] = path.lexically_normal();
    if (letter > LastPromptDrive)
      setup.warnings.push_back(std::string(DriveSettingPrefix) + letter + " is set, but the drive prompt takes only " +
                               FirstPromptDrive + " to " + LastPromptDrive + ": drive " + letter +
                               " can never be chosen");
  }
  // The first mapped letter from FirstPromptDrive on, used only when C has been removed. If D is
  // the lowest one left, D becomes the start drive; if only G is left, setup is refused and
  // startDrive keeps its default C, which does not exist.
  const auto reachable = drives.lower_bound(FirstPromptDrive);
  if (drives.contains('C')) {
    setup.startDrive = 'C';
  } else if (reachable != drives.end() && reachable->first <= LastPromptDrive) {
    setup.startDrive = reachable->first;
  } else {
    setup.refusal = std::string("no drive from ") + FirstPromptDrive + " to " + LastPromptDrive +
                    " is left to choose; set one of " + std::string(DriveSettingPrefix) + FirstPromptDrive +
                    " ... " + std::string(DriveSettingPrefix) + LastPromptDrive + " to a folder";
  }
  return setup;
}

std::map<char, std::string> DriveSettingsFrom(const Environment& environment) {
  std::map<char, std::string> settings;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string name = std::string(DriveSettingPrefix) + letter;
    // A variable set to nothing is recorded too, unlike an unset one, because DriveSetupFrom reads
    // it as removing the drive.
    if (const auto value = environment.Find(name)) settings[letter] = *value;
  }
  return settings;
}

std::map<char, std::string> DriveSettingsFromEnvironment() { return DriveSettingsFrom(Environment::OfProcess()); }

DriveSetup DriveSetupFromEnvironment() {
  // Passing an error code keeps current_path from throwing; on failure the start path is empty and
  // drive C reports not ready when used.
  std::error_code error;
  const std::filesystem::path start = std::filesystem::current_path(error);
  return DriveSetupFrom(start, std::getenv("HOME"), DriveSettingsFromEnvironment());
}

}  // namespace tagsmith
