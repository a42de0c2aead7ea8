#pragma once
// A library on the host: which two files make it, reading them whole, and replacing them
// so that a failure at any point leaves the library as it was.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/LibraryFormat.h"
#include "core/SearchRules.h"

namespace tagsmith::libtool {

// Text as a terminal may be given it: control characters and bytes that are not UTF-8
// as \xNN, so a file name never moves the cursor or changes the colours.
std::string Escaped(std::string_view text);

// A failure the user can act on; the message is "FILE: reason".
class LibraryError : public std::runtime_error {
 public:
  LibraryError(const std::filesystem::path& subject, const std::string& reason)
      : std::runtime_error(Escaped(subject.string()) + ": " + reason) {}
  explicit LibraryError(const std::string& message) : std::runtime_error(message) {}
};

// Far beyond any real library; keeps a wrong file (a disk image, say) from being read whole.
inline constexpr std::uintmax_t MaxLibraryFileBytes = std::uintmax_t{256} << 20;

// Only A to Z change, as Upper in core/StringTools.h changes only a to z.
std::string LowerCase(std::string text);

// A file read whole, or why not ("does not exist", "is not a file", "is larger than N MiB",
// "cannot be read: " and the system's reason); only regular files are read, so a pipe or a device never hangs it.
struct SmallFile {
  std::string bytes;
  std::string refusal;  // empty when read
};
SmallFile ReadSmallFile(const std::filesystem::path& path, std::uintmax_t limit);

struct LibraryPaths {
  std::filesystem::path graphicFile;
  std::filesystem::path nameFile;
  LibraryKind kind = LibraryKind::PrintShop;
  bool freeLibrary = false;  // GLIFS.DAT, found by the wizard without its name file

  std::size_t RecordBytes() const { return kind == LibraryKind::PrintShop ? PrintShopRecordBytes : PrintMasterRecordBytes; }
};

// For a library to be made: the graphic file must end in .DAT or .SHP (in any case); the
// name file is beside it with the same base and NAM or SDR, in the case of the ending.
LibraryPaths PathsForNewLibrary(const std::filesystem::path& graphicFile);

// For a library that exists, named by either of its files: the partner is the entry of
// the folder whose name matches without regard to case, as the wizard takes it.
LibraryPaths LocateLibrary(const std::filesystem::path& given);

// "Print Shop", "Print Master" or "the free library".
std::string LayoutName(const LibraryPaths& paths);

struct LibraryContents {
  std::string names;     // the name file's bytes
  std::string graphics;  // the graphic file's bytes
  bool namesMissing = false;
};

// Both files whole. A missing name file reads as empty (and is flagged) when
// `missingNamesAllowed` or for the free library; otherwise it is an error.
LibraryContents ReadLibrary(const LibraryPaths& paths, bool missingNamesAllowed = false);

// Name record n (from 0) of the bytes: 16 bytes, fewer for a short last one.
std::vector<std::string> SplitNameRecords(const std::string& names);
// Graphic n as the wizard reads it: bytes the file does not have are blank.
GraphicBitmap BitmapAt(const std::string& graphics, LibraryKind kind, std::size_t n);
// A graphic record of the layout: Print Master records carry their lead and tail bytes.
std::string GraphicRecord(const GraphicBitmap& bitmap, LibraryKind kind);

// Refuses, before anything is written, a folder (or other non-file) where either file goes.
void CheckTargets(const LibraryPaths& paths);

// Replaces the files given (the graphic file, the name file or both) with new bytes, as
// one change that a crash at any point leaves either undone or finishable:
//   1. each new file is written beside its target and synced;
//   2. a journal beside the library (.NAME.DAT.journal) names each target, its new file
//      and the second name its old file will keep, and is synced into place;
//   3. the old files get their second names and the new ones take their places;
//   4. the journal goes, then the old files.
// A failure after step 2 puts the old files back. Until the journal is in place a
// signal that ends the process (HUP, INT, TERM) removes the new files; from then on it
// waits until the change is complete. The caller holds the library's exclusive lock.
// `beforePlacing` runs once the new files are written and none is in place yet;
// `beforeEachCall` before each system call (tests use them to fail or end it there).
void ReplaceLibraryFiles(const LibraryPaths& paths, const std::optional<std::string>& graphics,
                         const std::optional<std::string>& names, const std::function<void()>& beforePlacing = {},
                         const std::function<void()>& beforeEachCall = {});

// The journal of a library's unfinished change (it may not exist).
std::filesystem::path JournalOf(const LibraryPaths& paths);
// The lock file beside a library's graphic file.
std::filesystem::path LockFileOf(const LibraryPaths& paths);

// A change left unfinished by a crash: what its journal says, for a report.
struct PendingChange {
  std::filesystem::path journal;
  bool rollBack = false;  // it failed and was being undone
  std::vector<std::filesystem::path> targets;
};
std::optional<PendingChange> FindPendingChange(const LibraryPaths& paths);

// Completes the unfinished change, or undoes it when it had failed, and says which
// ("finished" or "undone"); nothing when there was none. The caller holds the
// exclusive lock. Throws LibraryError when the journal cannot be read or acted on.
std::optional<std::string> FinishPendingChange(const LibraryPaths& paths);

// Removes what edits of the library that were killed left behind: their new files and
// the second names of old files, of processes that no longer run. The caller holds the
// exclusive lock and has finished any pending change.
void RemoveStaleTemporaries(const LibraryPaths& paths);

// flock on the lock file beside the library: shared for reading, exclusive for an
// edit. Acquiring it waits for the other mode and finishes a pending change first (a
// reader takes the exclusive lock for that, then keeps it); an edit also removes stale
// temporaries. The lock file goes again when its last holder lets go. A reader of a
// folder it may not write reads without a lock.
class LibraryLock {
 public:
  enum class Mode { Shared, Exclusive };
  LibraryLock(const LibraryPaths& paths, Mode mode);
  ~LibraryLock();
  LibraryLock(LibraryLock&& other) noexcept;
  LibraryLock(const LibraryLock&) = delete;
  LibraryLock& operator=(const LibraryLock&) = delete;

  // What was done about a pending change ("an unfinished change ... was finished").
  const std::string& Note() const { return note_; }

 private:
  void Acquire(Mode mode, bool mayGoWithout);
  void Release();

  std::filesystem::path path_;
  int fd_ = -1;
  bool exclusive_ = false;
  std::string note_;
};

}  // namespace tagsmith::libtool
