#pragma once
// The library file the wizard reads, with every host call behind the trap.
#include <memory>
#include <string>
#include <string_view>

#include "core/LibraryFormat.h"
#include "ports/Disk.h"
#include "wizard/services/DeviceErrorTrap.h"

namespace tagsmith {

class DirectoryServices;

// The one library file that may be open. Opening closes whatever was open before;
// every open, length, seek and read runs through the trap as one operation.
class LibraryFile final : public ReadableFile {
 public:
  LibraryFile(DirectoryServices& dirs, DeviceErrorTrap& trap) : dirs_(dirs), trap_(trap) {}

  void Open(std::string_view name);
  void Close() { file_.reset(); }

  std::uint32_t Length() override;
  void Seek(std::uint32_t offset) override;
  std::string Read(std::size_t n) override;

 private:
  DirectoryServices& dirs_;
  DeviceErrorTrap& trap_;
  std::unique_ptr<ReadableFile> file_;
  EmptyFile missing_;
  std::uint32_t position_ = 0;
  ReadableFile& Current() { return file_ ? *file_ : static_cast<ReadableFile&>(missing_); }
};

}  // namespace tagsmith
