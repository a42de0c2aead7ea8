#pragma once
// A subcommand run in-process through its CommandIo: words, standard input and the
// environment in; standard output, error and the exit status out.
#include <sstream>
#include <string>
#include <vector>

#include "commands/Command.h"

namespace tagsmith::testing {

struct CommandRun {
  int status = -1;
  std::string out;
  std::string errors;
};

struct CommandSetup {
  std::string input;
  Environment environment;  // nothing of the test's own
  CommandTerminal terminal;  // no terminal
  bool outputFails = false;  // standard output refuses every write
};

inline CommandRun RunCommandLineInProcess(std::vector<std::string> words, CommandSetup setup = {}) {
  std::istringstream in(setup.input);
  std::ostringstream out, err;
  if (setup.outputFails) out.setstate(std::ios::badbit);
  CommandIo io{std::move(words), in, out, err, std::move(setup.environment), setup.terminal};
  CommandRun run;
  run.status = RunCommandLine(io);
  run.out = out.str();
  run.errors = err.str();
  return run;
}

}  // namespace tagsmith::testing
