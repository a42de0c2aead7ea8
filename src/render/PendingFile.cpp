/*
 * Output goes to a temporary file named after its target and this process; Commit renames it into
 * place, and destroying it uncommitted deletes it. The temporary names are also kept in a fixed
 * table, so that RemovePendingFilesNow can unlink them without allocating memory. Leftovers of
 * other processes are swept up by RemoveStale, which reads the process number from the name.
 */
#include "render/PendingFile.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <system_error>

namespace tagsmith::render {
namespace {

namespace fs = std::filesystem;

const std::string PartialMark = ".partial-";

// The names a signal handler may unlink: fixed buffers, claimed and released atomically.
constexpr int Slots = 8;
struct Slot {
  std::atomic<bool> used{false};
  std::atomic<bool> ready{false};
  char path[PATH_MAX] = {};
};
std::array<Slot, Slots> slots;

// Returns -1 if the path is too long or all slots are taken; Release accepts that value and does
// nothing.
int Claim(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < Slots; ++i) {
    bool expected = false;
    if (slots[static_cast<std::size_t>(i)].used.compare_exchange_strong(expected, true)) {
      Slot& slot = slots[static_cast<std::size_t>(i)];
      std::memcpy(slot.path, path.c_str(), path.size() + 1);
      // Set only after the copy, so a signal handler never sees half a path.
      slot.ready = true;
      return i;
    }
  }
  return -1;
}

void Release(int index) {
  if (index < 0) return;
  Slot& slot = slots[static_cast<std::size_t>(index)];
  // Cleared before the slot is given up, so a new owner never finds it already marked ready.
  slot.ready = false;
  slot.used = false;
}

bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// TARGET.partial-PID in the folder, of a process that no longer runs, for each TARGET
// that `ours` takes.
void RemoveStale(const fs::path& folder, const std::function<bool(const std::string&)>& ours) {
  std::error_code error;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    const std::size_t mark = name.rfind(PartialMark);
    if (mark == std::string::npos || !ours(name.substr(0, mark))) continue;
    const std::string digits = name.substr(mark + PartialMark.size());
    // Nine digits at most keep the number within the range of a 32-bit int.
    if (!AllDigits(digits) || digits.size() > 9) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(digits));
    // Signal 0 only asks whether the process exists. ESRCH alone proves it gone; a refusal for
    // lack of permission means that it runs, and its file stays.
    if (pid == ::getpid() || (::kill(pid, 0) == 0 || errno != ESRCH)) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

}  // namespace

PendingFile::PendingFile(fs::path target)
    : target_(std::move(target)), temporary_(target_.string() + PartialMark + std::to_string(::getpid())) {
  const std::string name = target_.filename().string();
  RemoveStale(target_.parent_path(), [&](const std::string& target) { return target == name; });
  // The name is claimed before the file exists, so an interruption just after its creation can
  // still remove it.
  slot_ = Claim(temporary_.string());
  file_ = std::fopen(temporary_.c_str(), "wb");
  if (file_ == nullptr) {
    const int error = errno;
    // A constructor that throws gets no destructor call, so the slot is given back here.
    Release(slot_);
    throw std::runtime_error(target_.string() + ": " + std::strerror(error));
  }
}

PendingFile::~PendingFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!committed_) {
    std::error_code ignored;
    fs::remove(temporary_, ignored);
  }
  Release(slot_);
}

bool PendingFile::Write(const unsigned char* data, std::size_t size) {
  if (failed_ || file_ == nullptr) return false;
  if (std::fwrite(data, 1, size, file_) != size) failed_ = true;
  return !failed_;
}

void PendingFile::Commit() {
  // Closing flushes the last buffered bytes, so a full disk may show up only now. The pointer is
  // cleared before any throw to keep the destructor from closing twice.
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (failed_ || !closed) throw std::runtime_error(target_.string() + ": cannot be written");
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0)
    throw std::runtime_error(target_.string() + ": " + std::strerror(errno));
  committed_ = true;
}

void RemoveStalePageFiles(const fs::path& out) {
  const std::string whole = out.filename().string();
  const std::string stem = out.stem().string() + "-";
  const std::string extension = out.extension().string();
  RemoveStale(out.parent_path(), [&](const std::string& target) {
    if (target == whole) return true;
    // For labels.png, labels-07.png matches with the digits 07, while labels-.png is no longer
    // than its fixed parts and fails. The length test also keeps the subtraction from wrapping.
    return target.size() > stem.size() + extension.size() && target.starts_with(stem) && target.ends_with(extension) &&
           AllDigits(target.substr(stem.size(), target.size() - stem.size() - extension.size()));
  });
}

void RemovePendingFilesNow() {
  for (Slot& slot : slots)
    if (slot.ready) ::unlink(slot.path);
}

}  // namespace tagsmith::render
