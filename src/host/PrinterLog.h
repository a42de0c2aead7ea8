#pragma once
// A small log of printer program failures in the user's state folder
// ($XDG_STATE_HOME/tagsmith/printer.log, else ~/.local/state/tagsmith/printer.log): the
// wizard's pop-up can only name the kind of failure, `tagsmith doctor` shows the reason.
#include <optional>
#include <string>
#include <vector>

namespace tagsmith {

// Where the log is; empty when neither XDG_STATE_HOME nor HOME is set.
std::string PrinterLogPath();
// Adds "TIME |program args: why" and keeps only the last few entries. Never fails.
void RecordPrinterFailure(const std::vector<std::string>& program, const std::string& why);
// The last entry, if any.
std::optional<std::string> LastPrinterFailure();

}  // namespace tagsmith
