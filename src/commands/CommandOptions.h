#pragma once
// The one way every command reads its options: --help is written to standard output,
// and a word the options do not take is a usage error in the commands' one form.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/Command.h"

namespace CLI {
class App;
}

namespace tagsmith {

// Parses the command's words (io.args after its name, or `words` in their order) into
// APP's options, then runs `checks`, which may throw CLI11's errors too or return a
// status of their own. Nothing when the command is to go on; else its exit status.
std::optional<int> ParseOptions(CLI::App& app, CommandIo& io, const std::function<std::optional<int>()>& checks = {});
std::optional<int> ParseOptions(CLI::App& app, CommandIo& io, const std::vector<std::string>& words,
                                const std::function<std::optional<int>()>& checks = {});

}  // namespace tagsmith
