/*
 * Finds the two files of a library on the host, reads them whole, and replaces one or both as a
 * single change that a later run can finish or undo. LocateLibrary or PathsForNewLibrary yields
 * the LibraryPaths that nearly everything else takes. A LibraryLock comes before
 * ReplaceLibraryFiles, because its constructor settles a journal left by an earlier run. The
 * replace writes new files beside their targets, puts a journal down, then swaps names; on failure
 * it writes a "back" journal and gives it to Carry, the same routine FinishPendingChange uses.
 * Journal, lock file and temporaries are all found by names derived from the library's own.
 */
#include "libtool/LibraryFiles.h"

#include "host/HostDisk.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "core/StringTools.h"
#include "host/Signals.h"
#include "host/Transliteration.h"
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

// Decides the case of a partner's ending from the last character alone: "cards.dat" gets a lower
// case partner ending, "cards.DAT" an upper case one. The cast matters because islower is
// undefined for negative char values.
bool EndsInLowerCase(const std::string& name) {
  return !name.empty() && std::islower(static_cast<unsigned char>(name.back()));
}

// The last three characters, without the dot. A shorter name gives an empty string instead of
// letting the subtraction wrap round.
std::string Ending(const std::string& upperName) {
  return upperName.size() >= EndingLength ? upperName.substr(upperName.size() - EndingLength) : std::string();
}

// The given name if it is there; else the entry that matches it without regard to case.
fs::path AsFound(const fs::path& path) {
  // symlink_status does not follow links, so a link whose file is gone still counts as there and
  // the name is kept as given. The error overload keeps a failed look from throwing.
  std::error_code error;
  if (fs::exists(fs::symlink_status(path, error))) return path;
  return HostDisk::EntryNamed(path.parent_path(), path.filename().string()).value_or(path);
}

// Turns the refusal that ReadSmallFile returns as text into an exception carrying the path.
std::string ReadWholeFile(const fs::path& path) {
  SmallFile file = ReadSmallFile(path, MaxLibraryFileBytes);
  if (!file.refusal.empty()) throw LibraryError(path, file.refusal);
  return std::move(file.bytes);
}

// A library file seen by the wizard's own reader.
class BytesFile final : public ReadableFile {
 public:
  // Only a reference is kept, so the string must outlive this reader.
  explicit BytesFile(const std::string& bytes) : bytes_(bytes) {}
  // The interface counts in 32 bits; a longer string is reported as UINT32_MAX bytes instead of
  // wrapping to a small length.
  std::uint32_t Length() override { return static_cast<std::uint32_t>(std::min<std::size_t>(bytes_.size(), UINT32_MAX)); }
  void Seek(std::uint32_t offset) override { position_ = offset; }
  // Gives what is left when fewer than n bytes remain: with 10 bytes and the position at 8,
  // Read(4) returns 2 and leaves the position at 10.
  std::string Read(std::size_t n) override {
    // Seek takes any offset, and substr throws when it starts beyond the end, so this check has to
    // come first.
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

// Every system call of a replace goes through here first, so a test can end it there.
class Calls {
 public:
  // Holds a reference to the hook, which must live as long as this object. An empty hook is
  // skipped; one that throws makes the step it precedes fail like any other error.
  explicit Calls(const std::function<void()>& hook) : hook_(hook) {}
  void operator()() const {
    if (hook_) hook_();
  }

 private:
  const std::function<void()>& hook_;
};

struct Replacement {
  fs::path target;
  // Points at the caller's bytes, which stay in place for the whole of ReplaceLibraryFiles.
  const std::string* bytes = nullptr;
  bool hadTarget = false;
  mode_t mode = 0;
  fs::path temporary;
  fs::path backup;
  bool backupIsLink = false;  // else the old file was moved aside and the target is empty
  bool placed = false;
};

std::string Pid() { return std::to_string(static_cast<long>(::getpid())); }

// For "lib/CARDS.DAT", ".new-", process 4711 and attempt 0 this is "lib/.CARDS.DAT.new-4711-0".
// Staying in the target's folder lets a plain rename put the file in place, and TemporaryPid later
// reads the process back out of the name, so the two must change together.
fs::path Beside(const fs::path& target, std::string_view suffix, int attempt) {
  return target.parent_path() / ("." + target.filename().string() + std::string(suffix) + Pid() + "-" +
                                 std::to_string(attempt));
}

// A file of the library's own beside its graphic file, named in upper case so that any
// spelling of the library finds the same one.
fs::path BesideLibrary(const LibraryPaths& paths, std::string_view suffix) {
  return paths.graphicFile.parent_path() / ("." + Upper(paths.graphicFile.filename().string()) + std::string(suffix));
}

// Syncing the folder makes renames and removals in it last through a power loss, which syncing the
// files alone does not. Failure to open or sync it is passed over. An empty path means the current
// folder.
void SyncFolder(const fs::path& folder, const Calls& call) {
  call();
  const UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  call();
  if (fd) ::fsync(fd.get());
}

// write may take only part of the bytes, so the loop goes on from where it stopped, and a call
// broken off by a signal is repeated. On false, errno still tells the caller why.
bool WriteAll(int fd, const std::string& bytes, const Calls& call) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    call();
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A fresh file holding the bytes, synced to the disk; `path` is set as soon as it exists.
void WriteSynced(fs::path& path, const fs::path& besides, std::string_view suffix, const std::string& bytes,
                 std::optional<mode_t> mode, SignalCleanup& cleanup, const Calls& call) {
  UniqueFd fd;
  // Each attempt tries the next number in the name, 0 to 99. Only a name already taken is worth
  // another try; any other error ends the loop.
  for (int attempt = 0; attempt < TemporaryAttempts && !fd; ++attempt) {
    path = Beside(besides, suffix, attempt);
    call();
    // O_EXCL makes open fail on an existing name, even a link, so nobody else's file is ever
    // written over.
    fd.Reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NewFileMode));
    if (!fd && errno != EEXIST) break;
  }
  if (!fd) {
    const int error = errno;
    // An empty path tells the callers' clean-up that there is no file to remove; the last name
    // tried may belong to someone else. The error is saved first so that clearing cannot disturb
    // it.
    path.clear();
    throw LibraryError(besides, "cannot be written: " + Reason(error));
  }
  cleanup.Add(path.string());
  if (mode) call();
  // The mode is set with fchmod because the umask would cut the one given to open. The steps are
  // chained, so the first failure skips the rest.
  bool written = (!mode || ::fchmod(fd.get(), *mode) == 0) && WriteAll(fd.get(), bytes, call);
  if (written) call();
  written = written && ::fsync(fd.get()) == 0;
  // Saved before close, which may set errno itself. If the writing failed, this is the error
  // reported; if only close failed, its own is.
  const int error = errno;
  call();
  if (::close(fd.Release()) != 0 || !written) {
    throw LibraryError(besides, "cannot be written: " + Reason(written ? errno : error));
  }
}

// --- the journal ------------------------------------------------------------------------
// Text: a first line, the state ("forward" or "back"), then per target three paths, each
// written as its length, a blank and its bytes on a line of its own, so any byte fits.

constexpr std::string_view JournalSuffix = ".journal";
constexpr std::string_view LockSuffix = ".lock";
constexpr std::string_view JournalTitle = "tagsmith library change";
constexpr std::string_view Forward = "forward";
constexpr std::string_view Back = "back";
// Also bounds what ReadJournal and FindPendingChange take into memory.
constexpr std::size_t MaxJournalBytes = 1 << 16;

struct JournalEntry {
  fs::path target;
  fs::path fresh;   // the new file, until it takes the target's place
  fs::path backup;  // the old file's second name; empty when there was no old file
};

// The path "a/B.DAT" becomes "7 a/B.DAT" and a line feed; an empty path becomes "0", a blank and a
// line feed.
std::string PathLine(const fs::path& path) {
  const std::string bytes = path.string();
  return std::to_string(bytes.size()) + " " + bytes + "\n";
}

// The three paths go in the order target, new file, backup, which ParseJournal relies on. A target
// without an old file gets an empty backup path, and that is how Carry knows to remove the target
// when undoing.
std::string JournalText(bool rollBack, const std::vector<Replacement>& replacements) {
  std::string text = std::string(JournalTitle) + "\n" + std::string(rollBack ? Back : Forward) + "\n";
  for (const Replacement& r : replacements)
    text += PathLine(r.target) + PathLine(r.temporary) + PathLine(r.hadTarget ? r.backup : fs::path());
  return text;
}

struct Journal {
  bool rollBack = false;
  std::vector<JournalEntry> entries;
};

// Strict on purpose: anything out of form gives nothing instead of a partial journal, since Carry
// renames and deletes by what it reads here. Both helpers advance the shared position `at` only
// when they succeed.
std::optional<Journal> ParseJournal(const std::string& text) {
  std::size_t at = 0;
  const auto line = [&]() -> std::optional<std::string> {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return std::nullopt;
    std::string part = text.substr(at, end - at);
    at = end + 1;
    return part;
  };
  const auto path = [&]() -> std::optional<fs::path> {
    const std::size_t blank = text.find(' ', at);
    // At most five digits are taken, so stoul cannot overflow, while 99999 still exceeds the
    // largest journal that is read.
    if (blank == std::string::npos || blank == at || blank - at > 5) return std::nullopt;
    const std::string digits = text.substr(at, blank - at);
    if (digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const std::size_t length = std::stoul(digits);
    // The length must end exactly at a line feed inside the text. For "7 a/B.DAT" read from 0, the
    // blank is at 1, the line feed must be at 9, and the next path starts at 10.
    if (blank + 1 + length >= text.size() || text[blank + 1 + length] != '\n') return std::nullopt;
    fs::path result = text.substr(blank + 1, length);
    at = blank + 2 + length;
    return result;
  };
  Journal journal;
  // A missing line compares unequal too, so an empty text is refused here.
  if (line() != std::string(JournalTitle)) return std::nullopt;
  const auto state = line();
  if (!state || (*state != Forward && *state != Back)) return std::nullopt;
  journal.rollBack = *state == Back;
  while (at < text.size()) {
    JournalEntry entry;
    // Declarators are initialised from left to right, which keeps the reads in the order of the
    // file.
    const auto target = path(), fresh = path(), backup = path();
    // Only the backup may be empty; a target or new file without a name is refused.
    if (!target || !fresh || !backup || target->empty() || fresh->empty()) return std::nullopt;
    journal.entries.push_back({*target, *fresh, *backup});
  }
  if (journal.entries.empty()) return std::nullopt;
  return journal;
}

// Written beside its place and renamed there, so it is whole or absent.
void PutJournal(const fs::path& journal, const std::string& text, SignalCleanup& cleanup, const Calls& call) {
  fs::path written;
  try {
    WriteSynced(written, journal, ".new-", text, std::nullopt, cleanup, call);
  } catch (...) {
    // A name is set only if the file was created, so this removes a half-written journal and
    // nothing else.
    if (!written.empty()) ::unlink(written.c_str());
    cleanup.Forget(written.string());
    throw;
  }
  call();
  // rename replaces a journal already there in one step, which is how a "forward" journal turns
  // into a "back" one with no moment without either.
  if (::rename(written.c_str(), journal.c_str()) != 0) {
    const int error = errno;
    ::unlink(written.c_str());
    cleanup.Forget(written.string());
    throw LibraryError(journal, "cannot be written: " + Reason(error));
  }
  cleanup.Forget(written.string());
  // The journal's name must be on the disk before any library file is touched, or a crash could
  // leave a half-made change with nothing to explain it.
  SyncFolder(journal.parent_path(), call);
}

// lstat looks at the name itself, so a link counts as there even when the file it names is gone.
bool Exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Carries out a journal: forward puts every new file still waiting in its place; back
// brings every old file back (and takes away a target that had none). Either way the
// leftovers and then the journal go.
void Carry(const fs::path& journalPath, const Journal& journal, const Calls& call) {
  // Each step looks at what is on the disk first, so a journal can be carried out again after
  // being broken off partway.
  for (const JournalEntry& e : journal.entries) {
    if (!journal.rollBack) {
      call();
      // A new file that is gone has already taken its place, so there is nothing left to do for
      // it.
      if (Exists(e.fresh) && ::rename(e.fresh.c_str(), e.target.c_str()) != 0)
        throw LibraryError(e.target, "cannot be put in place: " + Reason(errno));
      continue;
    }
    call();
    // Undoing has four cases. A backup that exists goes back over the target. A backup that is
    // named but absent means the old file was never given its second name, so the target stays.
    // With no backup named, a new file still waiting means the target was never filled, and a new
    // file gone means the target is the new one and must be removed.
    if (!e.backup.empty() && Exists(e.backup)) {
      call();
      if (::rename(e.backup.c_str(), e.target.c_str()) != 0)
        throw LibraryError(e.target, "cannot be put back: " + Reason(errno));
    } else if (e.backup.empty() && !Exists(e.fresh)) {
      call();
      ::unlink(e.target.c_str());  // it had no old file and the new one was placed
    }
  }
  // The renames are synced before the journal is removed; otherwise a power loss could keep the
  // removal and lose the renames.
  SyncFolder(journalPath.parent_path(), call);
  call();
  ::unlink(journalPath.c_str());
  for (const JournalEntry& e : journal.entries) {
    // A linked second name of a file never replaced is the target itself: rename left it.
    for (const fs::path& leftover : {e.fresh, e.backup})
      if (!leftover.empty()) {
        call();
        ::unlink(leftover.c_str());
      }
  }
  SyncFolder(journalPath.parent_path(), call);
}

// Keeps the old file reachable under a second name while the new one takes its place:
// a hard link where the file system has them, else the old file is moved aside.
bool KeepOld(Replacement& r, const Calls& call) {
  // With a hard link the target's name is never empty, since the later rename swaps the file under
  // it in one step. When the old file is moved aside instead, the name is free for a moment, and
  // the journal covers a crash in that gap. On false, errno is that of the rename.
  call();
  r.backupIsLink = ::link(r.target.c_str(), r.backup.c_str()) == 0;
  if (r.backupIsLink) return true;
  call();
  return ::rename(r.target.c_str(), r.backup.c_str()) == 0;
}

// A name free for the old file's second name, chosen before the journal names it.
fs::path FreeBackupName(const fs::path& target) {
  // Only a name is chosen here and no file is made, because the journal has to record the name
  // before KeepOld uses it.
  for (int attempt = 0; attempt < TemporaryAttempts; ++attempt) {
    fs::path backup = Beside(target, OldSuffix, attempt);
    if (!Exists(backup)) return backup;
  }
  throw LibraryError(target, "cannot be replaced: no free name beside it");
}

// The signals that end a process wait while a journalled change is carried out.
class EndingSignalsHeld {
 public:
  // Blocks the signals for the calling thread only. One that arrives meanwhile stays pending and
  // is delivered when the destructor restores the mask.
  EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~EndingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  // The mask from before, put back as it was, so a signal the caller had already blocked stays
  // blocked.
  sigset_t previous_{};
};

// No journal gives nothing, but one that cannot be read or understood throws: going on without it
// could bury a half-made change.
std::optional<Journal> ReadJournal(const fs::path& path) {
  if (!Exists(path)) return std::nullopt;
  const SmallFile file = ReadSmallFile(path, MaxJournalBytes);
  if (!file.refusal.empty()) throw LibraryError(path, file.refusal);
  auto journal = ParseJournal(file.bytes);
  if (!journal)
    throw LibraryError(path, "is the journal of an unfinished change to the library, but it cannot be understood; "
                             "it is left as it is");
  return journal;
}

// The process of a temporary's name (".NAME.new-PID-N"), when it has one.
std::optional<long> TemporaryPid(const std::string& entry, const std::string& stem) {
  // With the stem "CARDS.DAT", the entry ".CARDS.DAT.new-4711-0" leaves "4711-0" after the prefix
  // and gives 4711. An entry that does not end in digits, a dash and digits gives nothing, so
  // RemoveStaleTemporaries leaves it alone.
  for (std::string_view suffix : {NewSuffix, OldSuffix}) {
    const std::string prefix = "." + stem + std::string(suffix);
    if (!entry.starts_with(prefix)) continue;
    const std::string rest = entry.substr(prefix.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos) return std::nullopt;
    const std::string pid = rest.substr(0, dash), attempt = rest.substr(dash + 1);
    // Nine digits at most, so the number fits a 32-bit process id and stol cannot overflow.
    if (pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos || attempt.empty() ||
        attempt.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    return std::stol(pid);
  }
  return std::nullopt;
}

// Signal 0 sends nothing and only asks whether the process exists; EPERM means it does but belongs
// to someone else. A number since reused by another process counts as running, so its file is
// kept.
bool ProcessRuns(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

}  // namespace

std::string Escaped(std::string_view text) {
  std::string shown;
  for (std::size_t at = 0; at < text.size();) {
    // A length of 0 is treated as one byte that cannot be decoded: it is shown in hex and stepped
    // over, so the loop always moves on.
    const Utf8Character c = DecodeUtf8(text, at);
    const bool control = c.codePoint < 0x20 || (c.codePoint >= 0x7F && c.codePoint < 0xA0);
    if (c.length == 0 || control) {
      // Every byte of a control character is written out: a line feed becomes \x0A, and U+0085,
      // stored as C2 85, becomes \xC2\x85.
      for (std::size_t k = 0; k < std::max<std::size_t>(c.length, 1); ++k) {
        char hex[8];
        // Without the cast a byte above 7F could be sign-extended and print as FFFFFFC2 instead of
        // C2.
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[at + k]));
        shown += hex;
      }
      at += std::max<std::size_t>(c.length, 1);
      continue;
    }
    shown.append(text.substr(at, c.length));
    at += c.length;
  }
  return shown;
}

std::string LowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Reports system failures in `refusal` instead of throwing, so that callers such as
// FindPendingChange can go on. stat follows links, so a link to a regular file is read.
SmallFile ReadSmallFile(const fs::path& path, std::uintmax_t limit) {
  SmallFile file;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    file.refusal = errno == ENOENT ? "does not exist" : "cannot be read: " + Reason(errno);
  } else if (!S_ISREG(st.st_mode)) {
    file.refusal = "is not a file";
  } else if (static_cast<std::uintmax_t>(st.st_size) > limit) {
    file.refusal = "is larger than " + std::to_string(limit >> 20) + " MiB";
  } else {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
      file.refusal = "cannot be read: " + Reason(errno);
      return file;
    }
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
      const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        file.refusal = "cannot be read: " + Reason(errno);
        return file;
      }
      if (n == 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
      // Checked again while reading, because the file may have grown since stat gave its size.
      if (bytes.size() > limit) {
        file.refusal = "is larger than " + std::to_string(limit >> 20) + " MiB";
        return file;
      }
    }
    // Filled only once the end is reached, so a refused file never comes with part of its bytes.
    file.bytes = std::move(bytes);
  }
  return file;
}

// Works on the name alone and does not look at the disk. "CARDS.DAT" gives "CARDS.NAM" and
// "cards.dat" gives "cards.nam". The extension is tested with its dot, and a file named just
// ".DAT" is refused because the standard library sees no extension in it.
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
  // The partner's name is worked out in upper case, then looked up in the folder without regard to
  // case, so "cards.dat" can be paired with "CARDS.NAM".
  const std::string partnerUpper = graphicGiven ? NameFileNameFor(upper) : GraphicFileNameFor(upper);
  // Where the partner would be when it is missing: the given name with the partner's ending.
  std::string partnerName = found.filename().string();
  const std::string partnerEnding = Ending(partnerUpper);
  // The name passed the ending test above, so it has at least three characters to replace.
  partnerName.replace(partnerName.size() - EndingLength, EndingLength,
                      EndsInLowerCase(partnerName) ? LowerCase(partnerEnding) : partnerEnding);
  const fs::path partner = HostDisk::EntryNamed(found.parent_path(), partnerUpper).value_or(found.parent_path() / partnerName);

  LibraryPaths paths;
  paths.graphicFile = graphicGiven ? found : partner;
  paths.nameFile = graphicGiven ? partner : found;
  // Kind and free library are judged from the graphic file's name, so the result is the same
  // whichever of the two files was given.
  const std::string graphicUpper = Upper(paths.graphicFile.filename().string());
  paths.kind = LibraryKindOf(graphicUpper);
  paths.freeLibrary = graphicUpper == FreeLibraryFile;
  return paths;
}

std::string LayoutName(const LibraryPaths& paths) {
  // Tested first, because the free library has a kind as well and would otherwise be named after
  // it.
  if (paths.freeLibrary) return "the free library";
  return paths.kind == LibraryKind::PrintShop ? "Print Shop" : "Print Master";
}

LibraryContents ReadLibrary(const LibraryPaths& paths, bool missingNamesAllowed) {
  LibraryContents contents;
  // A missing graphic file always throws; only the name file may be absent.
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
  // 40 bytes give records from offsets 0, 16 and 32, the last 8 bytes long; no bytes give no
  // records.
  std::vector<std::string> records;
  for (std::size_t offset = 0; offset < names.size(); offset += NameRecordBytes)
    records.push_back(names.substr(offset, NameRecordBytes));
  return records;
}

GraphicBitmap BitmapAt(const std::string& graphics, LibraryKind kind, std::size_t n) {
  BytesFile file(graphics);
  // The reader takes a signed 32-bit number; a larger n would turn into another value in the cast,
  // so it gets an empty bitmap.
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

// Links are followed, so a link to a regular file passes, and so does a target that does not exist
// yet.
void CheckTargets(const LibraryPaths& paths) {
  for (const fs::path& target : {paths.graphicFile, paths.nameFile}) {
    std::error_code error;
    const fs::file_status status = fs::status(target, error);
    if (fs::exists(status) && !fs::is_regular_file(status)) throw LibraryError(target, "exists and is not a file");
  }
}

fs::path JournalOf(const LibraryPaths& paths) { return BesideLibrary(paths, JournalSuffix); }
// Like the journal, named from the upper case form: "cards.dat" and "CARDS.DAT" both give
// ".CARDS.DAT.lock", so the two spellings contend for one lock.
fs::path LockFileOf(const LibraryPaths& paths) { return BesideLibrary(paths, LockSuffix); }

void ReplaceLibraryFiles(const LibraryPaths& paths, const std::optional<std::string>& graphics,
                         const std::optional<std::string>& names, const std::function<void()>& beforePlacing,
                         const std::function<void()>& beforeEachCall) {
  const Calls call(beforeEachCall);
  CheckTargets(paths);
  std::vector<Replacement> replacements;
  for (const auto& [target, bytes] : {std::pair{paths.graphicFile, &graphics}, std::pair{paths.nameFile, &names}}) {
    // An absent value leaves that file alone, whereas an empty string replaces it with an empty
    // file.
    if (!*bytes) continue;
    Replacement r;
    r.target = target;
    struct stat link {};
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      // A link is followed: the file it names is the one replaced.
      std::error_code error;
      // A rename onto the link would replace the link itself. With the real file as target, the
      // temporary and backup also land in that file's folder.
      r.target = fs::weakly_canonical(target, error);
      if (error) throw LibraryError(target, "is a link that cannot be followed");
    }
    r.bytes = &**bytes;
    struct stat st {};
    // An existing file's mode is carried over to the new one; without one, `mode` is not used and
    // the umask decides.
    r.hadTarget = ::stat(r.target.c_str(), &st) == 0;
    r.mode = st.st_mode & PermissionBits;
    replacements.push_back(std::move(r));
  }
  const fs::path journal = JournalOf(paths);
  SignalCleanup cleanup;
  // For failures before the journal is in place: the targets are untouched, so removing the new
  // files is all the undoing needed.
  const auto discard = [&] {
    for (Replacement& r : replacements)
      if (!r.temporary.empty()) ::unlink(r.temporary.c_str());
    cleanup.ForgetAll();
  };
  try {
    // All new files are complete on the disk before any name changes, so a full disk shows up here
    // with the library still whole.
    for (Replacement& r : replacements)
      WriteSynced(r.temporary, r.target, NewSuffix, *r.bytes, r.hadTarget ? std::optional(r.mode) : std::nullopt,
                  cleanup, call);
    if (beforePlacing) beforePlacing();
    for (Replacement& r : replacements) {
      // Looked at again: only a file is ever moved aside, never what took its place since.
      struct stat now {};
      r.hadTarget = ::lstat(r.target.c_str(), &now) == 0;
      if (r.hadTarget && !S_ISREG(now.st_mode)) throw LibraryError(r.target, "exists and is not a file");
      if (r.hadTarget) r.backup = FreeBackupName(r.target);
    }
  } catch (...) {
    discard();
    throw;
  }

  // From the journal on, the change is finished or undone, never left halfway.
  const EndingSignalsHeld held;
  try {
    // From here a crash leads to finishing the change, because the new files named in the journal
    // are already written and synced.
    PutJournal(journal, JournalText(false, replacements), cleanup, call);
  } catch (...) {
    discard();
    throw;
  }
  cleanup.ForgetAll();  // the journal needs them now
  try {
    for (Replacement& r : replacements) {
      // The old file must have its second name before the rename below, which would otherwise drop
      // the last name of its contents.
      if (r.hadTarget && !KeepOld(r, call)) throw LibraryError(r.target, "cannot be replaced: " + Reason(errno));
      call();
      if (::rename(r.temporary.c_str(), r.target.c_str()) != 0)
        throw LibraryError(r.target, "cannot be put in place: " + Reason(errno));
      r.placed = true;
    }
    // The new names are synced before the journal goes, for the same reason as in Carry. The old
    // files go last, as undoing needs them.
    SyncFolder(paths.graphicFile.parent_path(), call);
    call();
    ::unlink(journal.c_str());
    for (const Replacement& r : replacements)
      if (r.hadTarget) {
        call();
        ::unlink(r.backup.c_str());
      }
    SyncFolder(paths.graphicFile.parent_path(), call);
  } catch (...) {
    // Undone through the journal, as a later command would undo it.
    try {
      // The state on the disk turns to "back" before anything is undone, so a crash during the
      // undoing resumes it instead of finishing the change. If undoing fails, its error is dropped
      // and the first one is still thrown; whichever journal is then on the disk decides what the
      // next lock does.
      PutJournal(journal, JournalText(true, replacements), cleanup, call);
      cleanup.ForgetAll();
      if (auto back = ReadJournal(journal)) Carry(journal, *back, call);
    } catch (...) {
    }
    throw;
  }
}

std::optional<PendingChange> FindPendingChange(const LibraryPaths& paths) {
  const fs::path path = JournalOf(paths);
  if (!Exists(path)) return std::nullopt;
  PendingChange change;
  change.journal = path;
  const SmallFile file = ReadSmallFile(path, MaxJournalBytes);
  // An unreadable journal is still reported, with no targets, where ReadJournal would throw.
  if (auto journal = file.refusal.empty() ? ParseJournal(file.bytes) : std::nullopt) {
    change.rollBack = journal->rollBack;
    for (const JournalEntry& e : journal->entries) change.targets.push_back(e.target);
  }
  return change;
}

std::optional<std::string> FinishPendingChange(const LibraryPaths& paths) {
  const fs::path path = JournalOf(paths);
  const std::optional<Journal> journal = ReadJournal(path);
  if (!journal) return std::nullopt;
  const EndingSignalsHeld held;
  // Calls keeps a reference, so the empty hook needs a variable that outlives it.
  const std::function<void()> none;
  Carry(path, *journal, Calls(none));
  return std::string(journal->rollBack ? "undone" : "finished");
}

void RemoveStaleTemporaries(const LibraryPaths& paths) {
  for (const fs::path& target : {paths.graphicFile, paths.nameFile}) {
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const std::string stem = target.filename().string();
    std::error_code error;
    // Names are collected first and removed afterwards, since it is unspecified what a directory
    // iterator shows of changes made while it runs.
    std::vector<fs::path> stale;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      const std::string entry = it->path().filename().string();
      if (const auto pid = TemporaryPid(entry, stem); pid && !ProcessRuns(*pid)) stale.push_back(it->path());
    }
    for (const fs::path& file : stale) ::unlink(file.c_str());
  }
  // A journal being written when its process died.
  const fs::path journal = JournalOf(paths);
  std::error_code error;
  const fs::path folder = journal.parent_path().empty() ? fs::path(".") : journal.parent_path();
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string entry = it->path().filename().string();
    // The journal's own name starts with a dot and Beside adds another, so such a leftover looks
    // like "..CARDS.DAT.journal.new-4711-0".
    if (const auto pid = TemporaryPid(entry, journal.filename().string()); pid && !ProcessRuns(*pid))
      stale.push_back(it->path());
  }
  for (const fs::path& file : stale) ::unlink(file.c_str());
}

LibraryLock::LibraryLock(const LibraryPaths& paths, Mode mode) : path_(LockFileOf(paths)) {
  // Only a reader may go on without a lock; an edit that cannot get one throws.
  Acquire(mode, mode == Mode::Shared);
  if (Exists(JournalOf(paths))) {
    // The shared lock is given up before the exclusive one is asked for, as two readers each
    // waiting for the other to let go would never finish. Someone else may settle the change in
    // between; FinishPendingChange then finds no journal and the note stays empty. A reader that
    // cannot open the lock file for writing gets an error here, not a library in mid-change.
    if (!exclusive_) {
      Release();
      Acquire(Mode::Exclusive, false);
    }
    if (const auto done = FinishPendingChange(paths))
      note_ = "an unfinished change to the library (" + JournalOf(paths).filename().string() + ") was " + *done +
              (*done == "finished" ? ": the library is the one that change made" : ": the library is as it was before");
  }
  if (exclusive_) RemoveStaleTemporaries(paths);
}

// The source is left with -1, so its destructor neither removes the lock file nor closes the
// descriptor now held here.
LibraryLock::LibraryLock(LibraryLock&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), exclusive_(other.exclusive_),
      note_(std::move(other.note_)) {}

LibraryLock::~LibraryLock() {
  if (fd_ < 0) return;
  // The last holder takes the lock file away; one who waits for it finds it gone and
  // tries again on a new one.
  if (exclusive_ || ::flock(fd_, LOCK_EX | LOCK_NB) == 0) ::unlink(path_.c_str());
  Release();
}

void LibraryLock::Acquire(Mode mode, bool mayGoWithout) {
  exclusive_ = mode == Mode::Exclusive;
  for (;;) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, NewFileMode);
    // No folder: no library to guard; what is done next says what is missing.
    if (fd_ < 0 && (errno == ENOENT || errno == ENOTDIR)) return;
    if (fd_ < 0 && mayGoWithout && (errno == EACCES || errno == EROFS || errno == EPERM)) {
      // flock works on a read-only descriptor too, so a reader without write access can still take
      // part in an existing lock.
      fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd_ < 0) return;  // nobody can have it locked for an edit without the file
    }
    if (fd_ < 0) throw LibraryError(path_, "cannot be made to lock the library: " + Reason(errno));
    int result;
    do result = ::flock(fd_, exclusive_ ? LOCK_EX : LOCK_SH);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
      const int error = errno;
      Release();
      throw LibraryError(path_, "cannot be locked: " + Reason(error));
    }
    // The lock counts only if the path still names the file that was locked. If A removes the file
    // while B waits on it, B gets a lock on a file without a name, and a newcomer C could lock a
    // fresh one at the same time; comparing device and inode sends B round again.
    struct stat held {}, named {};
    if (::fstat(fd_, &held) == 0 && ::stat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return;
    Release();  // taken away by its last holder meanwhile
  }
}

// Closing the descriptor gives up the flock taken through it. Setting -1 makes a second call
// harmless.
void LibraryLock::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace tagsmith::libtool
