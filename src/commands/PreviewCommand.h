#pragma once
// `tagsmith preview`: shows what a printer byte stream puts on paper, as PDF, PNG, SVG,
// a PBM of the dot grid, or half blocks in the terminal.

#include <string>
#include <string_view>

#include "core/LabelStream.h"

namespace tagsmith {

struct CommandIo;

// io.args[0] is "preview". Returns 0 on success, 1 on bad input or output that cannot be
// written, 2 on wrong usage.
int RunPreviewCommand(CommandIo& io);

// A stream held in memory, rendered as `tagsmith preview -o OUT --printer ibm|epson`
// would render it (OUT's ending chooses the format); the same exit statuses. Messages
// go to io.err in the name of io's command.
int PreviewStream(std::string_view stream, const std::string& output, PrinterKind kind, CommandIo& io);

}  // namespace tagsmith
