#pragma once
// An output file that appears only once it is complete: it is written under a temporary
// name beside the target (TARGET.partial-PID) and renamed over it at Commit. A failed or
// interrupted write leaves the old file. Temporary files of earlier runs to the same
// target whose program is gone (killed) are removed when the next one begins.
#include <cstdio>
#include <filesystem>
#include <string>

#include "render/DrawingModule.h"

namespace tagsmith::render {

class PendingFile : public ByteSink {
 public:
  // Creates the temporary file, so that a folder that is missing or not writable is
  // reported in plain words before anything is drawn. Throws std::runtime_error.
  explicit PendingFile(std::filesystem::path target);
  ~PendingFile() override;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  const std::filesystem::path& Temporary() const { return temporary_; }
  bool Write(const unsigned char* data, std::size_t size) override;

  // Closes and renames; throws std::runtime_error naming the target.
  void Commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::FILE* file_ = nullptr;
  int slot_ = -1;
  bool failed_ = false;
  bool committed_ = false;
};

// Removes the temporary files that killed runs left for OUT and for the numbered pages
// beside it (OUT's stem, "-", a number, OUT's extension), whatever their page count was.
void RemoveStalePageFiles(const std::filesystem::path& out);

// Removes the temporary files being written. Safe to call from a signal handler.
void RemovePendingFilesNow();

}  // namespace tagsmith::render
