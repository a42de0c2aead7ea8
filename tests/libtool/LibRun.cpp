/*
 * Puts "lib" in front of the arguments, runs RunLibCommand over string streams with a default-made
 * environment, and copies the text out once the command has returned. EntriesOf gives a sorted
 * set, so listing order does not matter.
 */
#include "LibRun.h"

#include <fstream>
#include <sstream>

#include "commands/Command.h"
#include "commands/LibCommand.h"

namespace tagsmith::testing {

LibRun RunLib(const std::vector<std::string>& args, const std::string& input) {
  std::ostringstream out, err;
  std::istringstream in(input);
  std::vector<std::string> all = {"lib"};
  all.insert(all.end(), args.begin(), args.end());
  LibRun run;
  CommandIo io{all, in, out, err, Environment(), {}};
  run.status = RunLibCommand(io);
  run.out = out.str();
  run.err = err.str();
  return run;
}

std::set<std::string> EntriesOf(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

}  // namespace tagsmith::testing
