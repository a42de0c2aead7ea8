#pragma once
// How an 8-pin printer of the IBM or the Epson family reads its byte stream: the units
// positions are counted in, and the family a run is judged to be for. The reading itself
// is StreamReader's.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/LabelStream.h"
#include "render/StreamReader.h"

namespace tagsmith::render {

// Positions are counted in units fine enough for every density and spacing the two
// families know: 60, 72, 80, 90, 120, 144 and 240 dpi across, n/216 in down. A dot
// between grid positions counts in the cell it starts in.
inline constexpr int UnitsPerInchAcross = 720;
inline constexpr int UnitsPerInchDown = 216;
inline constexpr int UnitsPerDotColumn = UnitsPerInchAcross / DotsPerInchAcross;  // the 120 dpi grid
inline constexpr int UnitsPerDotRow = UnitsPerInchDown / DotsPerInchDown;          // one pin apart
inline constexpr int LabelWidthUnits = UnitsPerInchAcross * 9 / 2;                 // the 4 1/2 in label
inline constexpr int LabelHeightUnits = UnitsPerInchDown;                          // the 1 in label pitch
static_assert(LabelGridColumns * UnitsPerDotColumn == LabelWidthUnits);
static_assert(LabelGridRows * UnitsPerDotRow == LabelHeightUnits);

// The run that begins at `from` (at an ESC @, or the start of the stream) and goes to the
// next ESC @: IBM when it uses ESC 2 or ESC 5 (commands of the IBM spacing set-up), Epson
// otherwise; the reason names the command and its offset.
struct FamilyGuess {
  PrinterKind family = PrinterKind::Epson;
  std::string reason;
  bool fromNothing = false;  // the run sets no line spacing at all: nothing to judge by
};
// Offsets in the reason count from offsetOfFirstByte, the stream offset of bytes[0].
FamilyGuess GuessRunFamily(std::span<const std::uint8_t> bytes, std::size_t from = 0, std::size_t offsetOfFirstByte = 0);

const char* FamilyName(PrinterKind family);

}  // namespace tagsmith::render
