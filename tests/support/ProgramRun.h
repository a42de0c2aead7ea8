#pragma once
// The real program run from a test: its exit status and what it wrote.
#include <filesystem>
#include <string>

namespace tagsmith::testing {

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string errors;
};

// The whole content of a file ("" when it cannot be read).
std::string FileText(const std::filesystem::path& path);

// Runs `tagsmith ARGUMENTS` (words as a shell splits them) in `folder`, with standard input
// from `input`. Standard output goes to `output` when given (then `out` stays empty),
// otherwise it is read back. The program is the one in $TAGSMITH_BUILD_DIR.
ProgramRun RunTagsmith(const std::filesystem::path& folder, const std::string& arguments,
                       const std::string& input = "/dev/null", const std::string& output = "");

}  // namespace tagsmith::testing
