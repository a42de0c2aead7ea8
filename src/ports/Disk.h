#pragma once
// The drive-letter disk model over host storage. Paths are lists of components from
// a drive's root, in upper case as the program stores them; matching them against
// host names (case, 8.3 form) is the Disk's business.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tagsmith {

// DOS file attribute bits, as directory entries carry them.
inline constexpr std::uint8_t AttrReadOnly = 1;
inline constexpr std::uint8_t AttrHidden = 2;
inline constexpr std::uint8_t AttrSystem = 4;
inline constexpr std::uint8_t AttrVolumeLabel = 8;
inline constexpr std::uint8_t AttrDirectory = 16;
inline constexpr std::uint8_t AttrArchive = 32;

using DirPath = std::vector<std::string>;

struct DirEntry {
  std::string name;  // 8.3, upper case, "NAME.EXT" or "NAME"
  std::uint8_t attributes = 0;
  std::uint32_t size = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
};

// An open file for reading. Every call may throw DeviceError.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  virtual std::uint32_t Length() = 0;
  virtual void Seek(std::uint32_t offset) = 0;
  // Up to n bytes from the current position (fewer at the end, none past it).
  virtual std::string Read(std::size_t n) = 0;
};

class Disk {
 public:
  virtual ~Disk() = default;
  virtual bool DriveExists(char letter) = 0;
  // The drive current at start.
  virtual char StartDrive() = 0;
  // Throws DeviceError 71 when the drive is not ready.
  virtual bool DirectoryExists(char drive, const DirPath& dir) = 0;
  // The entries visible to searches, in a stable order; throws DeviceError.
  virtual std::vector<DirEntry> List(char drive, const DirPath& dir) = 0;
  // nullptr when there is no such file (a directory is not a file); throws DeviceError.
  virtual std::unique_ptr<ReadableFile> OpenRead(char drive, const DirPath& dir, std::string_view name) = 0;
};

}  // namespace tagsmith
