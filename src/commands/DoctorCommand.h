#pragma once
// tagsmith doctor: what the wizard would find here (terminal, drives, printer,
// libraries), told without starting it. Exit 0 when a print could work, 1 otherwise.
#include <filesystem>
#include <string>
#include <vector>

#include "ports/Disk.h"

namespace tagsmith {

struct LibraryFinding {
  std::string name;
  std::string text;
};

// What the doctor tells of a folder's libraries: those the wizard's search finds, and
// the files it passes over, with the reason. `hostFolder` is the folder of `drive`,
// looked at for the long names that never reach the search. Throws DeviceError when
// the folder cannot be searched.
struct LibraryFindings {
  std::vector<LibraryFinding> found;
  std::vector<LibraryFinding> ignored;
};
LibraryFindings FindLibraries(Disk& disk, char drive, const std::filesystem::path& hostFolder);

struct CommandIo;

// io.args[0] is "doctor".
int RunDoctorCommand(CommandIo& io);

}  // namespace tagsmith
