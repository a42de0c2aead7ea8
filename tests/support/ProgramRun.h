#pragma once
// A program run from a test, without a shell: the command is a list of words, so a path
// reaches the program as it is, whatever it holds. In go an environment and standard
// input's bytes; out come what it wrote, its exit status and its peak memory.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TempDir.h"

namespace tagsmith::testing {

using Environment = std::map<std::string, std::string>;

// The test's own environment, as a map to change and hand on.
Environment InheritedEnvironment();

// How a program is run, set by name: RunOptions().In(folder).With(environment).Input(bytes).
struct RunOptions {
  std::filesystem::path folder;            // where it starts; empty: the test's own folder
  std::optional<Environment> environment;  // all it gets; unset: the test's own
  std::string input;                       // standard input's bytes (then its end)
  std::filesystem::path inputFile;         // a file as standard input instead of `input`
  std::filesystem::path outputFile;        // standard output into this file instead of `out`
  bool errorsIntoOut = false;              // standard error into standard output (2>&1)

  RunOptions& In(const std::filesystem::path& start) { folder = start; return *this; }
  RunOptions& With(const Environment& settings) { environment = settings; return *this; }
  RunOptions& Input(const std::string& bytes) { input = bytes; return *this; }
  RunOptions& InputFrom(const std::filesystem::path& file) { inputFile = file; return *this; }
  RunOptions& OutputTo(const std::filesystem::path& file) { outputFile = file; return *this; }
  RunOptions& ErrorsIntoOut() { errorsIntoOut = true; return *this; }
};

struct ProgramRun {
  int status = -1;  // its exit status; -1 when it did not start or a signal ended it
  int signal = 0;   // the signal that ended it
  std::string out;
  std::string errors;
  long peakKilobytes = 0;  // its peak resident size
};

// Runs COMMAND (the first word a path, or a name looked up on the test's PATH) to its end.
ProgramRun RunProgram(const std::vector<std::string>& command, const RunOptions& options = {});

// The words of a command line written in a test's own table, split at blanks; nothing is
// quoted or expanded. A path made at run time goes in as a word of its own instead.
std::vector<std::string> Words(const std::string& line);

// The program under test, in $TAGSMITH_BUILD_DIR.
std::filesystem::path TagsmithProgram();
// Runs `tagsmith ARGUMENTS...`.
ProgramRun RunTagsmith(const std::vector<std::string>& arguments, const RunOptions& options = {});

}  // namespace tagsmith::testing
