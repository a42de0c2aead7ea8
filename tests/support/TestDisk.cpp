// Until the host drives exist: a disk whose drives hold nothing.
#include "TestDisk.h"

namespace tagsmith::testing {
namespace {

class EmptyDisk final : public Disk {
 public:
  EmptyDisk(std::map<char, std::filesystem::path> drives, char start) : drives_(std::move(drives)), start_(start) {}
  bool DriveExists(char letter) override { return drives_.contains(letter); }
  char StartDrive() override { return start_; }
  bool DirectoryExists(char, const DirPath& dir) override { return dir.empty(); }
  std::vector<DirEntry> List(char, const DirPath&) override { return {}; }
  std::unique_ptr<ReadableFile> OpenRead(char, const DirPath&, std::string_view) override { return nullptr; }

 private:
  std::map<char, std::filesystem::path> drives_;
  char start_;
};

}  // namespace

std::unique_ptr<Disk> MakeTestDisk(const std::map<char, std::filesystem::path>& drives, char start) {
  return std::make_unique<EmptyDisk>(drives, start);
}

}  // namespace tagsmith::testing
