#pragma once
// tagsmith printers: the CUPS destinations, and what `tagsmith doctor` would say of
// each, one line each. Exit 0 when each could print a label, 1 otherwise.
namespace tagsmith {

struct CommandIo;

// io.args[0] is "printers".
int RunPrintersCommand(CommandIo& io);

}  // namespace tagsmith
