/*
 * Runs CLI11 over a command's words and maps its exceptions, including those thrown by the
 * caller's checks, to help output or a usage error.
 */
#include "commands/CommandOptions.h"

#include <CLI/CLI.hpp>

namespace tagsmith {

std::optional<int> ParseOptions(CLI::App& app, CommandIo& io, const std::vector<std::string>& words,
                                const std::function<std::optional<int>()>& checks) {
  try {
    // CLI11 takes the words last first.
    app.parse(std::vector<std::string>(words.rbegin(), words.rend()));
    return checks ? checks() : std::nullopt;
  } catch (const CLI::CallForHelp&) {
    // Caught first because CallForHelp derives from ParseError, whose handler would turn --help
    // into a usage error.
    return WriteOut(io, app.help());
  } catch (const CLI::ParseError& error) {
    return io.Usage(error.what());
  }
}

std::optional<int> ParseOptions(CLI::App& app, CommandIo& io, const std::function<std::optional<int>()>& checks) {
  const std::vector<std::string> words(io.args.begin() + (io.args.empty() ? 0 : 1), io.args.end());
  return ParseOptions(app, io, words, checks);
}

}  // namespace tagsmith
