#pragma once
// An output file that appears only once it is complete: it is written under a temporary
// name beside the target and renamed over it at Commit. A failed write leaves the old file.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tagsmith::render {

class PendingFile {
 public:
  // Creates the temporary file, so that a folder that is missing or not writable is
  // reported in plain words before anything is drawn. Throws std::runtime_error.
  explicit PendingFile(std::filesystem::path target)
      : target_(std::move(target)), temporary_(target_.string() + ".partial-" + std::to_string(::getpid())) {
    std::FILE* file = std::fopen(temporary_.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error(target_.string() + ": " + std::strerror(errno));
    std::fclose(file);
  }
  ~PendingFile() {
    if (!committed_) {
      std::error_code ignored;
      std::filesystem::remove(temporary_, ignored);
    }
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  const std::filesystem::path& Temporary() const { return temporary_; }

  // Throws std::runtime_error naming the target.
  void Commit() {
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0)
      throw std::runtime_error(target_.string() + ": " + std::strerror(errno));
    committed_ = true;
  }

 private:
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  bool committed_ = false;
};

}  // namespace tagsmith::render
