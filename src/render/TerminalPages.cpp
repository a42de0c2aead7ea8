/*
 * Draws a strip of labels as terminal text, folding runs of equal neighbours into one drawing and
 * a count. For labels A A A B it draws A, "(and 2 more the same)", then B.
 */
#include "render/TerminalPages.h"

#include "render/DotOutput.h"
#include "render/TerminalDrawing.h"

namespace tagsmith::render {
namespace {

const std::string RulePiece = "\u2500";

std::string Rule(int columns) {
  std::string rule;
  for (int i = 0; i < columns; ++i) rule += RulePiece;
  return rule + "\n";
}

}  // namespace

std::string DrawStripInTerminal(const DotStrip& strip, int maxColumns, bool outline) {
  // A blank label grid is measured only to make the rules as wide as the drawings.
  const int columns = HalfBlockSizeFor(DotGrid(LabelGridColumns, LabelGridRows), maxColumns).columns;
  std::string out;
  if (outline) out += Rule(columns);
  for (std::size_t first = 0; first < strip.LabelCount();) {
    std::size_t next = first + 1;
    while (next < strip.LabelCount() && strip.labels[next] == strip.labels[first]) ++next;
    out += DrawHalfBlocks(LabelGrid(strip.Label(first)), maxColumns);
    if (next - first > 1) out += "(and " + std::to_string(next - first - 1) + " more the same)\n";
    if (outline) out += Rule(columns);
    first = next;
  }
  return out;
}

}  // namespace tagsmith::render
