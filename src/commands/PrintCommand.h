#pragma once
// `tagsmith print`: labels from the command line or from a CSV list, with no screens.

namespace tagsmith {

struct CommandIo;

// io.args[0] is "print". Exit status: 0 printed, 1 bad input (nothing printed), 2 usage,
// 3 stopped by a printer failure.
int RunPrintCommand(CommandIo& io);

}  // namespace tagsmith
