#pragma once
// The printed labels in a terminal, for a look at a run without a PDF viewer.
#include <string>

#include "render/StreamInterpreter.h"

namespace tagsmith::render {

// Each label in half blocks at most maxColumns wide, in the aspect of the paper. Labels
// that repeat the one before are drawn once with a count. With outline, a rule marks
// where one label ends and the next begins.
std::string DrawStripInTerminal(const DotStrip& strip, int maxColumns, bool outline);

}  // namespace tagsmith::render
