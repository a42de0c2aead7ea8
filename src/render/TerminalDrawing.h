#pragma once
// Dots drawn in a terminal with Unicode half blocks, in the aspect they have on paper.
#include <string>

#include "render/DotGrid.h"

namespace tagsmith {

// Each terminal cell is taken as twice as high as wide; a half block is then a square
// "pixel". The grid is scaled so that one pixel stands for the same distance across
// and down on paper, and so that the drawing is at most maxColumns wide. A pixel is
// black when any dot falls inside it, so thin lines never vanish. Lines end in "\n".
std::string DrawHalfBlocks(const DotGrid& grid, int maxColumns = 80);

// The number of pixel columns and rows DrawHalfBlocks uses for a grid.
struct HalfBlockSize {
  int columns = 0;
  int pixelRows = 0;  // two to a terminal line
};
HalfBlockSize HalfBlockSizeFor(const DotGrid& grid, int maxColumns);

}  // namespace tagsmith
