#pragma once
// `tagsmith preview`: shows what a printer byte stream puts on paper, as PDF, PNG, SVG,
// a PBM of the dot grid, or half blocks in the terminal.

#include <string>
#include <string_view>

namespace tagsmith {

// argv[0] is "preview". Returns 0 on success, 1 on bad input or output that cannot be
// written, 2 on wrong usage.
int RunPreviewCommand(int argc, char** argv);

// A stream held in memory, rendered as `tagsmith preview -o OUT --printer ibm|epson`
// would render it (OUT's ending chooses the format); the same exit statuses.
int PreviewStream(std::string_view stream, const std::string& output, bool ibm);

}  // namespace tagsmith
