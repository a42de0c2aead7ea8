#pragma once
// Drive letters over host directories. A drive's root is its host directory and
// nothing above it can be reached; components are matched against host names
// without regard to case and reported in upper case.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/Environment.h"
#include "core/SearchRules.h"
#include "ports/DeviceError.h"
#include "ports/Disk.h"

namespace tagsmith {

class HostDisk final : public Disk {
 public:
  HostDisk(std::map<char, std::filesystem::path> drives, char startDrive);
  ~HostDisk() override;

  bool DriveExists(char letter) override;
  char StartDrive() override { return startDrive_; }
  bool DirectoryExists(char drive, const DirPath& dir) override;
  std::vector<DirEntry> List(char drive, const DirPath& dir) override;
  std::unique_ptr<ReadableFile> OpenRead(char drive, const DirPath& dir, std::string_view name) override;

  // The host entry that an open by NAME takes in FOLDER: of the files and folders whose
  // names equal it without regard to case, the first in byte order. Nothing when there
  // is none or the folder cannot be read.
  static std::optional<std::filesystem::path> EntryNamed(const std::filesystem::path& folder, std::string_view name);

 private:
  // The host directory for dir, or nullopt when some component does not exist.
  // Throws DeviceError 71 when the drive's own directory is missing.
  std::optional<std::filesystem::path> Resolve(char drive, const DirPath& dir);

  class FolderIndex;
  std::map<char, std::filesystem::path> drives_;
  char startDrive_;
  std::unique_ptr<FolderIndex> folders_;
};

// True when a host name has the 8.3 form: a name part of 1-8 characters (empty only
// for a name that starts with "."), optionally "." and an extension of 1-3, and no
// character that a short name cannot hold.
bool FitsShortName(std::string_view hostName);

// The program's code for a failed host call (errno value).
ErrorCode DiskErrorCode(int error);

// The drive prompt offers these letters only.
inline constexpr char FirstPromptDrive = DrivePromptLetters.front();
inline constexpr char LastPromptDrive = DrivePromptLetters.back();
inline constexpr std::string_view DriveSettingPrefix = "TAGSMITH_DRIVE_";

// The TAGSMITH_DRIVE_A ... TAGSMITH_DRIVE_Z settings that are set, by letter.
std::map<char, std::string> DriveSettingsFromEnvironment();
std::map<char, std::string> DriveSettingsFrom(const Environment& environment);

struct DriveSetup {
  std::map<char, std::filesystem::path> drives;
  // C when it exists, else the first drive from A to E: the prompt shows it as current
  // and ENTER keeps it, so it must be one that exists.
  char startDrive = 'C';
  std::vector<std::string> warnings;  // settings of letters the prompt never offers
  std::string refusal;                // not empty: no drive the prompt can reach
};

// C: the directory the program was started in, D: $HOME, E: /; TAGSMITH_DRIVE_A ...
// TAGSMITH_DRIVE_Z set or replace a letter (empty: no drive).
DriveSetup DriveSetupFromEnvironment();

// The same from given values, for tests.
DriveSetup DriveSetupFrom(const std::filesystem::path& startDirectory, const char* home,
                          const std::map<char, std::string>& settings);

}  // namespace tagsmith
