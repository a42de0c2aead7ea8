#pragma once
// The printed strip on the printer's own grid: one cell per 1/120 x 1/72 in dot position,
// graphics and text alike, so that what was printed can be compared dot for dot.
#include <filesystem>
#include <ostream>

#include "render/DotGrid.h"
#include "render/StreamInterpreter.h"

namespace tagsmith::render {

static_assert(LabelGridColumns == LabelWidthUnits / UnitsPerDotColumn);
static_assert(LabelGridRows == LabelHeightUnits / UnitsPerDotRow);

// A dot between grid positions (240 dpi, n/216 in spacing) counts in the cell it starts in.
DotGrid LabelGrid(const LabelDots& dots);

// The labels first..first+count-1 of the strip, one under the other.
DotGrid StripGrid(const DotStrip& strip, std::size_t first, std::size_t count);

// The whole strip as a raw PBM (P4) image, black for a dot. Returns false when the
// stream could not be written.
bool WriteStripPbm(const DotStrip& strip, std::ostream& out);

// The same into a file that appears only once complete; throws std::runtime_error.
void WriteStripPbmFile(const DotStrip& strip, const std::filesystem::path& out);

}  // namespace tagsmith::render
