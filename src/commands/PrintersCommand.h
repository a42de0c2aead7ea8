#pragma once
// tagsmith printers: the CUPS destinations, one line each, with what `tagsmith doctor`
// would say of each (its state, and the media and scale a label would get, or why not).

namespace tagsmith {

struct CommandIo;

// io.args[0] is "printers". Exits 0 when at least one destination would print a label.
int RunPrintersCommand(CommandIo& io);

}  // namespace tagsmith
