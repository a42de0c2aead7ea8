#pragma once
// Printer byte streams for the renderer's tests. Label runs are built here from the rules
// of the print run, so that the renderer is checked against what the wizard is meant to
// send; the order form is the one the program sends.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "render/StreamInterpreter.h"
#include "render/StreamReader.h"

namespace tagsmith::render::testing {

inline constexpr int BitmapRows = 52;
inline constexpr int BitmapColumns = 88;
inline constexpr int BitmapRowBytes = 11;
using Bitmap = std::array<std::uint8_t, BitmapRows * BitmapRowBytes>;
using LabelLines = std::array<std::string, 4>;

bool BitmapDot(const Bitmap& bitmap, int row, int column);
void SetBitmapDot(Bitmap& bitmap, int row, int column);
Bitmap RandomBitmap(unsigned seed);
Bitmap FullBitmap();
// Sets the dots of a bitmap so that band `band` sends `bytes` from column `column` on.
void PlantBandBytes(Bitmap& bitmap, int band, int column, const std::string& bytes);

// The spacing commands a print run sends after the reset.
std::string WizardSpacing(PrinterKind family);

struct LabelRun {
  Bitmap bitmap{};
  LabelLines lines{};  // each padded to 25 characters when the stream is built
  int count = 1;
  PrinterKind family = PrinterKind::Ibm;
  std::optional<std::string> spacing;  // replaces the family's spacing commands
};

struct BuiltStream {
  std::string bytes;
  std::vector<std::size_t> commandStarts;  // where each command (or text byte) begins
};

BuiltStream LabelStream(const LabelRun& run);

// The order form as the program sends it: the reset, then 27 lines ended by CR LF.
std::string OrderFormStream();

// A stream read whole, its labels kept one under the other.
struct StripReading {
  DotGrid grid;  // CarriageGridColumns wide, LabelGridRows for each label
  std::size_t labels = 0;
  std::vector<std::size_t> formStarts;
  std::vector<int> printedColumns;  // of each label
  std::vector<StreamNote> notes;
  std::optional<StreamNote> failure;
  std::vector<RunReading> runs;

  bool Blank(std::size_t label) const { return printedColumns[label] == 0; }
  // Label `label` alone, LabelGridColumns wide.
  DotGrid Label(std::size_t label) const;
};
StripReading ReadStrip(const std::string& bytes, std::optional<PrinterKind> family);

inline std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace tagsmith::render::testing
