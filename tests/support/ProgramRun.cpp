#include "ProgramRun.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "TempDir.h"

namespace tagsmith::testing {

namespace fs = std::filesystem;

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

ProgramRun RunTagsmith(const fs::path& folder, const std::string& arguments, const std::string& input,
                       const std::string& output) {
  // Kept apart from the folder, so that the program sees only what the test put there.
  const TempDir streams;
  const char* build = std::getenv("TAGSMITH_BUILD_DIR");
  const fs::path program = fs::absolute(fs::path(build ? build : ".") / "tagsmith");
  const fs::path out = streams.path() / "stdout.txt";
  const fs::path errors = streams.path() / "stderr.txt";
  const std::string command = "cd '" + folder.string() + "' && '" + program.string() + "' " + arguments + " <'" +
                              input + "' >'" + (output.empty() ? out.string() : output) + "' 2>'" +
                              errors.string() + "'";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, FileText(out), FileText(errors)};
}

}  // namespace tagsmith::testing
