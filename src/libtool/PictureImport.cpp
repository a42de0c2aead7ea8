/*
 * Turns picture files into graphics on several threads, with an error text for each file that
 * fails. ImportOne takes a file through reading, probing, decoding and conversion; ImportPictures
 * gives it a result slot of its own, so the threads share only the DecodeBudget.
 */
#include "libtool/PictureImport.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <variant>

#include "libtool/LibraryFiles.h"
#include "libtool/Parallel.h"
#include "libtool/PictureReader.h"

namespace fs = std::filesystem;

namespace tagsmith::libtool {
namespace {

constexpr std::size_t DecodeBudgetBytes = std::size_t{1} << 30;

// Lets decodes run together while their sum stays within the budget; one that needs more
// than the whole budget runs alone.
class DecodeBudget {
 public:
  explicit DecodeBudget(std::size_t limit) : limit_(limit) {}
  void Take(std::size_t bytes) {
    std::unique_lock lock(mutex_);
    // With 700 MiB in use a need of 400 MiB waits, as 1100 is over 1024. Without the test for 0, a
    // need above the limit would wait forever.
    freed_.wait(lock, [&] { return used_ == 0 || used_ + bytes <= limit_; });
    used_ += bytes;
  }
  void Give(std::size_t bytes) {
    {
      std::lock_guard lock(mutex_);
      used_ -= bytes;
    }
    // Waiters need different amounts, so waking just one could pick one that still does not fit.
    freed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t limit_;
  std::size_t used_ = 0;
};

// Holds a part of the budget for a scope. The destructor gives it back even when the decode
// throws; otherwise other threads could wait forever.
class DecodeShare {
 public:
  DecodeShare(DecodeBudget& budget, std::size_t bytes) : budget_(budget), bytes_(bytes) { budget_.Take(bytes_); }
  ~DecodeShare() { budget_.Give(bytes_); }
  DecodeShare(const DecodeShare&) = delete;
  DecodeShare& operator=(const DecodeShare&) = delete;

 private:
  DecodeBudget& budget_;
  std::size_t bytes_;
};

PictureImport ImportOne(const fs::path& path, const ImportOptions& options, DecodeBudget& budget) {
  PictureImport result;
  const SmallFile file = ReadSmallFile(path, MaxPictureFileBytes);
  if (!file.refusal.empty()) {
    result.error = file.refusal == "does not exist" ? "cannot be read: " + std::string(std::strerror(ENOENT)) : file.refusal;
    return result;
  }
  const std::string& bytes = file.bytes;
  auto probed = ProbePicture(bytes);
  if (auto* error = std::get_if<PictureError>(&probed)) {
    result.error = error->reason;
    return result;
  }
  const std::size_t need = DecodeBytesFor(std::get<PictureProbe>(probed)) + bytes.size();
  std::variant<GreyPicture, PictureError> read;
  {
    // Covers the decode alone; the conversion below runs after the share is returned.
    const DecodeShare share(budget, need);
    read = ReadPicture(bytes);
  }
  if (auto* error = std::get_if<PictureError>(&read)) {
    result.error = error->reason;
    return result;
  }
  result.graphic = ImportGraphic(std::get<GreyPicture>(read), options);
  return result;
}

}  // namespace

std::vector<PictureImport> ImportPictures(const std::vector<fs::path>& files, const ImportOptions& options) {
  std::vector<PictureImport> results(files.size());
  DecodeBudget budget(DecodeBudgetBytes);
  ForEachInParallel(files.size(), [&](std::size_t k) {
    // Nothing may escape into ForEachInParallel, where it would end the program from a worker
    // thread. bad_alloc is caught first because it is itself a std::exception.
    try {
      results[k] = ImportOne(files[k], options, budget);
    } catch (const std::bad_alloc&) {
      results[k].error = "is too large to import";
    } catch (const std::exception& error) {
      results[k].error = error.what();
    }
  });
  return results;
}

}  // namespace tagsmith::libtool
