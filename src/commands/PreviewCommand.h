#pragma once
// `tagsmith preview`: shows what a printer byte stream puts on paper, as PDF, PNG, SVG,
// a PBM of the dot grid, or half blocks in the terminal.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/LabelStream.h"

namespace tagsmith {

struct CommandIo;

// io.args[0] is "preview". Returns 0 on success, 1 on bad input or output that cannot be
// written, 2 on wrong usage.
int RunPreviewCommand(CommandIo& io);

// Makes a print run's output steps, handing the bytes of each to `take` in order, as a
// printer connection is given them; returns false (having said why) when the run cannot
// be made. It is called once to count the pages and once to draw them, and must give the
// same steps each time.
using StepTaker = std::function<void(std::span<const std::uint8_t>)>;
using PrintRunSteps = std::function<bool(const StepTaker& take)>;

// The print run, rendered as `tagsmith preview -o OUT --printer ibm|epson` would render
// its bytes (OUT's ending chooses the format), without the bytes being gathered; the
// same exit statuses. Messages go to io.err in the name of io's command.
int PreviewPrintRun(const PrintRunSteps& steps, const std::string& output, PrinterKind kind, CommandIo& io);

}  // namespace tagsmith
