// Placeholder until the drive services are built: keeps the program linking.
#include "library/DirectoryServices.h"

namespace tagsmith {

// The start drive is asked for once, here; CurrentDriveLetter answers from the stored letter.
DirectoryServices::DirectoryServices(Disk& disk, DeviceErrorTrap& trap)
    : disk_(disk), trap_(trap), currentDrive_(disk.StartDrive()) {}

char DirectoryServices::CurrentDriveLetter() const { return currentDrive_; }
// Leaves currentDrive_ as it is, so the letter reported stays the start drive.
void DirectoryServices::SelectDrive(char) {}
// The text is 64 zero bytes, not an empty string, so its size is 64.
CurrentDirectoryResult DirectoryServices::CurrentDirectory() const { return {std::string(64, '\0'), 0}; }
bool DirectoryServices::ChangeDirectory(std::string_view) { return false; }
bool DirectoryServices::FileExists(std::string_view) { return false; }
// The answer does not depend on the pattern or attributes, and no search state is kept for
// FindNext.
SearchResult DirectoryServices::FindFirst(std::string_view, std::uint8_t) { return 2; }
SearchResult DirectoryServices::FindNext() { return 18; }
std::string DirectoryServices::FoundName() const { return {}; }
std::uint8_t DirectoryServices::FoundAttributes() const { return 0; }
FoundSizeWords DirectoryServices::FoundSize() const { return {}; }
FoundClockTime DirectoryServices::FoundTime() const { return {}; }
FoundCalendarDate DirectoryServices::FoundDate() const { return {}; }
// Null for any name, so a caller has to test the pointer before reading.
std::unique_ptr<ReadableFile> DirectoryServices::OpenFile(std::string_view) { return nullptr; }

}  // namespace tagsmith
