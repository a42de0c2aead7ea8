#include "libtool/LibraryFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/StringTools.h"
#include "host/UniqueFd.h"

namespace fs = std::filesystem;

namespace tagsmith::libtool {
namespace {

constexpr std::size_t EndingLength = 3;
constexpr std::string_view NotLibraryText =
    "is not a library file: a library is a graphic file ending in .DAT or .SHP and its name file ending in .NAM "
    "or .SDR";
constexpr std::string_view NewSuffix = ".new-";
constexpr std::string_view OldSuffix = ".old-";
constexpr int TemporaryAttempts = 100;
constexpr mode_t NewFileMode = 0666;  // less the umask, like any file the user makes
constexpr mode_t PermissionBits = 07777;

bool EndsInLowerCase(const std::string& name) {
  return !name.empty() && std::islower(static_cast<unsigned char>(name.back()));
}

std::string Ending(const std::string& upperName) {
  return upperName.size() >= EndingLength ? upperName.substr(upperName.size() - EndingLength) : std::string();
}

// The given name if it is there; else the entry that matches it without regard to case.
fs::path AsFound(const fs::path& path) {
  std::error_code error;
  if (fs::exists(fs::symlink_status(path, error))) return path;
  return EntryOpenedAs(path.parent_path(), path.filename().string()).value_or(path);
}

std::string ReadWholeFile(const fs::path& path) {
  SmallFile file = ReadSmallFile(path, MaxLibraryFileBytes);
  if (!file.refusal.empty()) throw LibraryError(path, file.refusal);
  return std::move(file.bytes);
}

// A library file seen by the wizard's own reader.
class BytesFile final : public ReadableFile {
 public:
  explicit BytesFile(const std::string& bytes) : bytes_(bytes) {}
  std::uint32_t Length() override { return static_cast<std::uint32_t>(std::min<std::size_t>(bytes_.size(), UINT32_MAX)); }
  void Seek(std::uint32_t offset) override { position_ = offset; }
  std::string Read(std::size_t n) override {
    if (position_ >= bytes_.size()) return {};
    std::string part = bytes_.substr(position_, n);
    position_ += part.size();
    return part;
  }

 private:
  const std::string& bytes_;
  std::size_t position_ = 0;
};

std::string Reason(int error) { return std::strerror(error); }

void SyncFolder(const fs::path& folder) {
  const UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

struct Replacement {
  fs::path target;
  const std::string* bytes = nullptr;
  bool hadTarget = false;
  mode_t mode = 0;
  fs::path temporary;
  fs::path backup;
  bool backupIsLink = false;  // else the old file was moved aside and the target is empty
  bool placed = false;
};

fs::path Beside(const fs::path& target, std::string_view suffix, int attempt) {
  return target.parent_path() / ("." + target.filename().string() + std::string(suffix) +
                                 std::to_string(static_cast<long>(::getpid())) + "-" + std::to_string(attempt));
}

// Writes the bytes to a fresh file beside the target, synced to the disk.
void WriteTemporary(Replacement& r) {
  UniqueFd fd;
  for (int attempt = 0; attempt < TemporaryAttempts && !fd; ++attempt) {
    r.temporary = Beside(r.target, NewSuffix, attempt);
    fd.Reset(::open(r.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NewFileMode));
    if (!fd && errno != EEXIST) break;
  }
  if (!fd) {
    const int error = errno;
    r.temporary.clear();
    throw LibraryError(r.target, "cannot be written: " + Reason(error));
  }
  const bool written = (!r.hadTarget || ::fchmod(fd.get(), r.mode) == 0) && WriteAll(fd.get(), *r.bytes) &&
                       ::fsync(fd.get()) == 0;
  const int error = errno;
  if (::close(fd.Release()) != 0 || !written) {
    throw LibraryError(r.target, "cannot be written: " + Reason(written ? errno : error));
  }
}

// Keeps the old file reachable under a second name while the new one takes its place:
// a hard link where the file system has them, else the old file is moved aside.
bool KeepOld(Replacement& r) {
  for (int attempt = 0; attempt < TemporaryAttempts; ++attempt) {
    r.backup = Beside(r.target, OldSuffix, attempt);
    r.backupIsLink = ::link(r.target.c_str(), r.backup.c_str()) == 0;
    if (r.backupIsLink) return true;
    if (errno == EEXIST) continue;
    if (::rename(r.target.c_str(), r.backup.c_str()) == 0) return true;
    break;
  }
  r.backup.clear();
  return false;
}

// Undoes what was done to one target. A linked old file that was never replaced needs
// nothing: its second name goes with the rest.
void PutBack(Replacement& r) {
  if (r.placed || !r.backupIsLink) {
    if (r.hadTarget) {
      if (!r.backup.empty() && ::rename(r.backup.c_str(), r.target.c_str()) == 0) r.backup.clear();
    } else if (r.placed) {
      ::unlink(r.target.c_str());
    }
  }
  r.placed = false;
}

void Discard(std::vector<Replacement>& replacements) {
  for (Replacement& r : replacements) {
    if (!r.temporary.empty()) ::unlink(r.temporary.c_str());
    if (!r.backup.empty()) ::unlink(r.backup.c_str());
  }
}

}  // namespace

std::string LowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::optional<fs::path> EntryOpenedAs(const fs::path& folder, const std::string& name) {
  const std::string upperName = Upper(name);
  std::error_code error;
  std::vector<std::string> names;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (Upper(entry) == upperName) names.push_back(entry);
  }
  if (names.empty()) return std::nullopt;
  std::sort(names.begin(), names.end());
  return folder / names.front();
}

SmallFile ReadSmallFile(const fs::path& path, std::uintmax_t limit) {
  SmallFile file;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
    file.refusal = "cannot be read: " + error.message();
  } else if (!fs::exists(status)) {
    file.refusal = "does not exist";
  } else if (!fs::is_regular_file(status)) {
    file.refusal = "is not a file";
  } else if (fs::file_size(path, error) > limit) {
    file.refusal = "is larger than " + std::to_string(limit >> 20) + " MiB";
  } else {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    if (in) bytes << in.rdbuf();
    if (!in || in.bad()) file.refusal = "cannot be read" + (errno != 0 ? ": " + std::string(std::strerror(errno)) : "");
    else file.bytes = bytes.str();
  }
  return file;
}

LibraryPaths PathsForNewLibrary(const fs::path& graphicFile) {
  const std::string name = graphicFile.filename().string();
  const std::string upper = Upper(name);
  const std::string ending = Upper(graphicFile.extension().string());
  if (ending != "." + std::string(PrintShopGraphicEnding) && ending != "." + std::string(PrintMasterGraphicEnding))
    throw LibraryError(graphicFile, "a library's graphic file must end in .DAT (Print Shop) or .SHP (Print Master)");
  LibraryPaths paths;
  paths.kind = LibraryKindOf(upper);
  paths.freeLibrary = upper == FreeLibraryFile;
  paths.graphicFile = graphicFile;
  std::string nameEnding(paths.kind == LibraryKind::PrintShop ? PrintShopNameEnding : PrintMasterNameEnding);
  if (EndsInLowerCase(name)) nameEnding = LowerCase(nameEnding);
  paths.nameFile = graphicFile.parent_path() / (name.substr(0, name.size() - EndingLength) + nameEnding);
  return paths;
}

LibraryPaths LocateLibrary(const fs::path& given) {
  const std::string upper = Upper(given.filename().string());
  const std::string ending = Ending(upper);
  const bool graphicGiven = ending == PrintShopGraphicEnding || ending == PrintMasterGraphicEnding;
  const bool nameGiven = ending == PrintShopNameEnding || ending == PrintMasterNameEnding;
  if (!graphicGiven && !nameGiven) throw LibraryError(given, std::string(NotLibraryText));
  const fs::path found = AsFound(given);
  const std::string partnerUpper = graphicGiven ? NameFileNameFor(upper) : GraphicFileNameFor(upper);
  // Where the partner would be when it is missing: the given name with the partner's ending.
  std::string partnerName = found.filename().string();
  const std::string partnerEnding = Ending(partnerUpper);
  partnerName.replace(partnerName.size() - EndingLength, EndingLength,
                      EndsInLowerCase(partnerName) ? LowerCase(partnerEnding) : partnerEnding);
  const fs::path partner = EntryOpenedAs(found.parent_path(), partnerUpper).value_or(found.parent_path() / partnerName);

  LibraryPaths paths;
  paths.graphicFile = graphicGiven ? found : partner;
  paths.nameFile = graphicGiven ? partner : found;
  const std::string graphicUpper = Upper(paths.graphicFile.filename().string());
  paths.kind = LibraryKindOf(graphicUpper);
  paths.freeLibrary = graphicUpper == FreeLibraryFile;
  return paths;
}

std::string LayoutName(const LibraryPaths& paths) {
  if (paths.freeLibrary) return "the free library";
  return paths.kind == LibraryKind::PrintShop ? "Print Shop" : "Print Master";
}

LibraryContents ReadLibrary(const LibraryPaths& paths, bool missingNamesAllowed) {
  LibraryContents contents;
  contents.graphics = ReadWholeFile(paths.graphicFile);
  std::error_code error;
  if (!fs::exists(fs::status(paths.nameFile, error))) {
    if (!missingNamesAllowed && !paths.freeLibrary)
      throw LibraryError(paths.nameFile, "does not exist (the names of a library are kept there)");
    contents.namesMissing = true;
    return contents;
  }
  contents.names = ReadWholeFile(paths.nameFile);
  return contents;
}

std::vector<std::string> SplitNameRecords(const std::string& names) {
  std::vector<std::string> records;
  for (std::size_t offset = 0; offset < names.size(); offset += NameRecordBytes)
    records.push_back(names.substr(offset, NameRecordBytes));
  return records;
}

GraphicBitmap BitmapAt(const std::string& graphics, LibraryKind kind, std::size_t n) {
  BytesFile file(graphics);
  if (n > static_cast<std::size_t>(INT32_MAX)) return GraphicBitmap{};
  return ReadGraphicRecord(file, kind, static_cast<std::int32_t>(n));
}

std::string GraphicRecord(const GraphicBitmap& bitmap, LibraryKind kind) {
  std::string record;
  if (kind == LibraryKind::PrintMaster) record.append(std::begin(PrintMasterRecordLead), std::end(PrintMasterRecordLead));
  record.append(bitmap.begin(), bitmap.end());
  if (kind == LibraryKind::PrintMaster) record.push_back(static_cast<char>(PrintMasterRecordTail));
  return record;
}

void CheckTargets(const LibraryPaths& paths) {
  for (const fs::path& target : {paths.graphicFile, paths.nameFile}) {
    std::error_code error;
    const fs::file_status status = fs::status(target, error);
    if (fs::exists(status) && !fs::is_regular_file(status)) throw LibraryError(target, "exists and is not a file");
  }
}

void ReplaceLibraryFiles(const LibraryPaths& paths, const std::optional<std::string>& graphics,
                         const std::optional<std::string>& names, const std::function<void()>& beforePlacing) {
  CheckTargets(paths);
  std::vector<Replacement> replacements;
  for (const auto& [target, bytes] : {std::pair{paths.graphicFile, &graphics}, std::pair{paths.nameFile, &names}}) {
    if (!*bytes) continue;
    Replacement r;
    r.target = target;
    struct stat link {};
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      // A link is followed: the file it names is the one replaced.
      std::error_code error;
      r.target = fs::weakly_canonical(target, error);
      if (error) throw LibraryError(target, "is a link that cannot be followed");
    }
    r.bytes = &**bytes;
    struct stat st {};
    r.hadTarget = ::stat(r.target.c_str(), &st) == 0;
    r.mode = st.st_mode & PermissionBits;
    replacements.push_back(std::move(r));
  }
  try {
    for (Replacement& r : replacements) WriteTemporary(r);
    if (beforePlacing) beforePlacing();
    for (Replacement& r : replacements) {
      // Looked at again: only a file is ever moved aside, never what took its place since.
      struct stat now {};
      r.hadTarget = ::lstat(r.target.c_str(), &now) == 0;
      if (r.hadTarget && !S_ISREG(now.st_mode)) throw LibraryError(r.target, "exists and is not a file");
      if (r.hadTarget && !KeepOld(r)) throw LibraryError(r.target, "cannot be replaced: " + Reason(errno));
      if (::rename(r.temporary.c_str(), r.target.c_str()) != 0) {
        const int error = errno;
        PutBack(r);
        throw LibraryError(r.target, "cannot be put in place: " + Reason(error));
      }
      r.temporary.clear();
      r.placed = true;
    }
  } catch (...) {
    for (Replacement& r : replacements)
      if (r.placed) PutBack(r);
    Discard(replacements);
    throw;
  }
  Discard(replacements);
  SyncFolder(paths.graphicFile.parent_path());
}

}  // namespace tagsmith::libtool
