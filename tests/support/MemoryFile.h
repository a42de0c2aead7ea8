/*
 * Serves reads from a string through a movable position and logs each request, so a test can check
 * both the data and the access pattern.
 */
#pragma once
// A ReadableFile over bytes in memory that remembers where it was asked to read.
#include <string>
#include <vector>

#include "ports/Disk.h"

namespace tagsmith::testing {

class MemoryFile final : public ReadableFile {
 public:
  explicit MemoryFile(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint32_t Length() override { return static_cast<std::uint32_t>(bytes_.size()); }
  void Seek(std::uint32_t offset) override { position_ = offset; }
  std::string Read(std::size_t n) override {
    // Logged before the end check with the size asked for, so reads past the end show up too.
    reads.push_back({position_, n});
    // Seek accepts offsets beyond the end, for which substr would throw.
    if (position_ >= bytes_.size()) return {};
    std::string part = bytes_.substr(position_, n);
    position_ += static_cast<std::uint32_t>(part.size());
    return part;
  }
  struct ReadCall {
    std::uint32_t offset;
    std::size_t size;
  };
  std::vector<ReadCall> reads;

 private:
  std::string bytes_;
  std::uint32_t position_ = 0;
};

}  // namespace tagsmith::testing
