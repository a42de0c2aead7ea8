/*
 * Builds the byte strings of a print run: a header sent once, then the same steps for each label.
 * LabelSteps joins the graphic bands with the text lines and adds the feed for the printer kind.
 * LabelStream builds header and label once and finds the step for an index by arithmetic, so a
 * long run takes no more memory than a short one.
 */
#include "core/LabelStream.h"

namespace tagsmith {
namespace {

const std::string IbmSpacing = "\x1b" "A\x04\x1b" "2\x1b" "5\x01";
const std::string EpsonSpacing = "\x1b" "A\x08";
// ESC "L" with the column count 88 as low and high byte.
const std::string GraphicsCommand{'\x1b', 'L', static_cast<char>(BandColumns), '\0'};
const std::string BoldTextLead = "\x1b" "E  ";
const std::string LineEnd = "\r\n";
const std::string IbmFeedFirst = "\r\r\n";
const std::string IbmFeedSecond = "\r";
const std::string EpsonFeedStep = "\r\r\n";

std::string BandLine(const BandImage& bands, std::size_t band, const std::string* text) {
  std::string line = GraphicsCommand;
  const auto* columns = bands.data() + band * BandColumns;
  // Appended by range, so zero bytes in the graphic do not end the string.
  line.append(columns, columns + BandColumns);
  if (text) line += BoldTextLead + *text;
  line += LineEnd;
  return line;
}

}  // namespace

bool IsBlankLine(std::string_view line) { return line.find_first_not_of(' ') == std::string_view::npos; }

std::string PadLabelLine(std::string_view typed) {
  std::string line(typed.substr(0, LabelLineWidth));
  line.resize(LabelLineWidth, ' ');
  return line;
}

OutputStep ResetStep() { return {OutputStepKind::Reset, std::string(PrinterReset)}; }

std::array<OutputStep, RunHeaderStepCount> RunHeaderSteps(PrinterKind kind) {
  return {ResetStep(), OutputStep{OutputStepKind::Spacing, kind == PrinterKind::Ibm ? IbmSpacing : EpsonSpacing}};
}

std::array<OutputStep, StepsPerLabel> LabelSteps(const BandImage& bands, const LabelLines& text, PrinterKind kind) {
  std::array<OutputStep, StepsPerLabel> steps;
  const bool fourLines = !IsBlankLine(text[3]);
  std::size_t nextLine = 0;
  for (std::size_t band = 0; band < BandCount; ++band) {
    // Four lines go on bands 0, 2, 4 and 6; three go on 1, 3 and 5, so nextLine never reaches the
    // blank fourth line.
    const bool carriesText = fourLines ? band % 2 == 0 : band % 2 == 1;
    steps[band] = {OutputStepKind::BandLine, BandLine(bands, band, carriesText ? &text[nextLine++] : nullptr)};
  }
  if (kind == PrinterKind::Ibm) {
    steps[BandCount] = {OutputStepKind::Feed, IbmFeedFirst};
    steps[BandCount + 1] = {OutputStepKind::Feed, IbmFeedSecond};
  } else {
    steps[BandCount] = {OutputStepKind::Feed, EpsonFeedStep};
    steps[BandCount + 1] = {OutputStepKind::Feed, EpsonFeedStep};
  }
  return steps;
}

LabelStream::LabelStream(const BandImage& bands, const LabelLines& text, PrinterKind kind, int count)
    : header_(RunHeaderSteps(kind)),
      label_(LabelSteps(bands, text, kind)),
      labelCount_(count > 0 ? static_cast<std::size_t>(count) : 0) {}

const OutputStep& LabelStream::operator[](std::size_t index) const {
  if (index < RunHeaderStepCount) return header_[index];
  // The caller must keep the index below size(), as nothing is checked here. Indexes 2 and 11 both
  // give the first label step, since (11 - 2) % 9 is 0.
  return label_[(index - RunHeaderStepCount) % StepsPerLabel];
}

}  // namespace tagsmith
