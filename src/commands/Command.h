#pragma once
// The subcommands as one table: each is {name, summary, run}, and every one runs on a
// CommandIo, so that a test can run it in-process exactly as the program does.
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/ExitStatus.h"
#include "host/Environment.h"
#include "host/TerminalSize.h"

namespace tagsmith {

// What a command may know of the terminal it runs at.
struct CommandTerminal {
  bool input = false;   // standard input is a terminal
  bool output = false;  // standard output is a terminal
  bool error = false;   // standard error is a terminal
  int outputColumns = 0;                // the width of standard output's terminal; 0: none
  std::optional<TerminalSize> window;   // the user's window, wherever the output goes
};

struct CommandIo {
  std::vector<std::string> args;  // args[0] is the command's own name ("print")
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  Environment environment;
  CommandTerminal terminal;

  // "tagsmith print: ", the start of every line the command writes to `err`.
  std::string Prefix() const;
  // Writes a usage error in the one form every command uses and returns ExitUsage:
  // "tagsmith print: MESSAGE (try 'tagsmith print --help')".
  int Usage(std::string_view message) const;
};

// Writes text to the command's standard output; a full disk or a closed pipe is a
// failure said on `err` (ExitFailure), not a quiet success.
int WriteOut(CommandIo& io, std::string_view text);

// An option's help with its default, in the one form every command shows it:
// "labels on each page (default: 10)".
std::string WithDefault(std::string_view text, std::string_view value);

// The end of a command's --help: "Examples:" and one command line a line.
std::string ExamplesText(std::initializer_list<std::string_view> examples);

using CommandRun = int (*)(CommandIo& io);

struct Command {
  std::string_view name;
  std::string_view summary;  // one line of `tagsmith --help`
  CommandRun run;
};

// Every subcommand, in the order `tagsmith --help` lists them.
std::span<const Command> Commands();

// The program's command line without the wizard: args[0] is the first word after
// "tagsmith" (a command, "help", --help or --version).
int RunCommandLine(CommandIo& io);

// The CommandIo of this process: its standard streams, environment and terminal.
CommandIo ProcessCommandIo(std::vector<std::string> args);

}  // namespace tagsmith
