#pragma once
// `tagsmith preview`: shows what a printer byte stream puts on paper, as PDF, PNG, SVG,
// a PBM of the dot grid, or half blocks in the terminal.

namespace tagsmith {

// argv[0] is "preview". Returns 0 on success, 1 on bad input or output that cannot be
// written, 2 on wrong usage.
int RunPreviewCommand(int argc, char** argv);

}  // namespace tagsmith
