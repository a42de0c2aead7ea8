#pragma once
// Reads the byte stream an 8-pin dot-matrix printer is sent and works out where its pins
// strike the paper, the way a printer of the IBM or the Epson family would. Pure: bytes in,
// dots and notes out.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "render/StreamReader.h"

namespace tagsmith::render {

enum class PrinterFamily { Ibm, Epson };

// Positions are counted in units fine enough for every density and spacing the two
// families know: 60, 72, 80, 90, 120, 144 and 240 dpi across, n/216 in down.
inline constexpr int UnitsPerInchAcross = 720;
inline constexpr int UnitsPerInchDown = 216;
inline constexpr int UnitsPerDotColumn = UnitsPerInchAcross / 120;  // the 120 dpi grid
inline constexpr int UnitsPerDotRow = UnitsPerInchDown / 72;        // one pin apart
inline constexpr int LabelWidthUnits = UnitsPerInchAcross * 9 / 2;  // the 4 1/2 in strip
inline constexpr int LabelHeightUnits = UnitsPerInchDown;           // the 1 in label pitch

// Where one pin struck: from the left edge, and down from the top of its label.
struct Dot {
  std::uint16_t x;
  std::uint16_t y;
  bool operator==(const Dot&) const = default;
};

// The dots of one label, in the order they were printed.
using LabelDots = std::vector<Dot>;

// The printed strip cut at every inch, the pitch of the labels. A label that repeats is
// kept once, so a run of thousands of equal labels costs the memory of one.
struct DotStrip {
  std::vector<LabelDots> contents;     // each distinct label once
  std::vector<std::uint32_t> labels;   // for each label of the strip, its entry in contents
  std::vector<std::size_t> formStarts; // labels at which a form feed began a new form

  std::size_t LabelCount() const { return labels.size(); }
  const LabelDots& Label(std::size_t index) const { return contents[labels[index]]; }
};

struct StreamReading {
  DotStrip strip;
  std::vector<StreamNote> notes;      // the reading went on past these
  std::optional<StreamNote> failure;  // the reading stopped here; the strip holds what came before
};

StreamReading InterpretStream(std::span<const std::uint8_t> bytes, PrinterFamily family);

// IBM when the stream uses ESC 2 or ESC 5 (commands of the IBM spacing set-up), Epson
// otherwise; the reason names the command and its offset.
struct FamilyGuess {
  PrinterFamily family;
  std::string reason;
};
FamilyGuess GuessPrinterFamily(std::span<const std::uint8_t> bytes);

const char* FamilyName(PrinterFamily family);

}  // namespace tagsmith::render
