#pragma once
// What a print run sends, as values: the output steps of the label stream and of the
// order form. The wizard, the batch printer and the renderer all take these steps, so
// the same label is the same bytes wherever it is printed. Each step is the unit a
// failed write repeats.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/PrinterKind.h"
#include "core/TransposeBands.h"

namespace tagsmith {

inline constexpr std::size_t LabelLineCount = 4;
inline constexpr std::size_t LabelLineWidth = 25;
// The four lines, line 1 at the top, each sent as it is (trailing blanks included).
using LabelLines = std::array<std::string, LabelLineCount>;

// ESC "@": puts the printer back to its power-on state.
inline constexpr std::string_view PrinterReset = "\x1b@";
inline bool IsPrinterReset(std::span<const std::uint8_t> bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()) == PrinterReset;
}

enum class OutputStepKind { Reset, Spacing, BandLine, Feed, TextLine };

struct OutputStep {
  OutputStepKind kind;
  std::string bytes;
  friend bool operator==(const OutputStep&, const OutputStep&) = default;
};

inline constexpr std::size_t RunHeaderStepCount = 2;
// Seven band lines, then the label feed in two steps.
inline constexpr std::size_t StepsPerLabel = BandCount + 2;

OutputStep ResetStep();
// The reset, then the line spacing of the printer kind: once per run.
std::array<OutputStep, RunHeaderStepCount> RunHeaderSteps(PrinterKind kind);
// One label. With a blank fourth line the other three sit around the middle band.
std::array<OutputStep, StepsPerLabel> LabelSteps(const BandImage& bands, const LabelLines& text, PrinterKind kind);

// A typed line as the label stream sends it: cut or filled with blanks to 25 characters.
std::string PadLabelLine(std::string_view typed);
bool IsBlankLine(std::string_view line);

// A run of `count` identical labels (none when count is 0 or less). Every step can be
// made again from its index, so nothing of a long run needs to be kept.
class LabelStream {
 public:
  LabelStream(const BandImage& bands, const LabelLines& text, PrinterKind kind, int count);
  std::size_t size() const { return RunHeaderStepCount + labelCount_ * StepsPerLabel; }
  const OutputStep& operator[](std::size_t index) const;
  std::size_t LabelCount() const { return labelCount_; }

 private:
  std::array<OutputStep, RunHeaderStepCount> header_;
  std::array<OutputStep, StepsPerLabel> label_;
  std::size_t labelCount_;
};

// The printed order form: the reset without a line end, then 27 lines, each ended by
// CR LF. It is sent in text mode.
const std::vector<OutputStep>& OrderFormSteps();
inline constexpr std::size_t OrderFormLineCount = 27;

}  // namespace tagsmith
