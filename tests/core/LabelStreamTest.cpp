// The label stream and the order form as values, with no screen and no printer.
#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "core/LabelStream.h"

namespace tagsmith {

// A failed comparison shows the step's kind and its bytes in hexadecimal.
void PrintTo(const OutputStep& step, std::ostream* out) {
  *out << "kind " << static_cast<int>(step.kind) << ":";
  char hex[4];
  // Read as unsigned char so that 0x9B prints as 9B; a negative char would widen to FFFFFF9B and
  // be cut short by the four-byte buffer.
  for (unsigned char c : step.bytes) {
    std::snprintf(hex, sizeof hex, " %02X", c);
    *out << hex;
  }
}

namespace {

const std::string Reset = "\x1b\x40";
const std::string IbmSpacing = "\x1b\x41\x04\x1b\x32\x1b\x35\x01";
const std::string EpsonSpacing = "\x1b\x41\x08";
// The last two bytes are the column count, low byte first: 0x58 is 88. The characters are listed
// singly because a string made from a bare literal would end at the zero.
const std::string Graphics88{'\x1b', '\x4c', '\x58', '\x00'};
const std::string Bold = "\x1b\x45";
const std::string CrLf = "\x0d\x0a";
// The second IBM step is a carriage return alone, so an IBM label ends with one line feed fewer
// than an Epson one.
const std::string IbmFeed[] = {"\x0d\x0d\x0a", "\x0d"};
const std::string EpsonFeed[] = {"\x0d\x0d\x0a", "\x0d\x0d\x0a"};

// Every band different, and the bytes a text line could be cut at among them.
BandImage Bands() {
  BandImage bands;
  // 88 * 37 leaves 184 modulo 256, so the seven bands start with 0, 184, 112, 40, 224, 152 and 80
  // before the bytes set below.
  for (std::size_t k = 0; k < bands.size(); ++k) bands[k] = static_cast<std::uint8_t>(k * 37 % 256);
  bands[5] = 0x0D;
  bands[6] = 0x0A;
  bands[100] = 0x1A;
  bands[101] = 0x1B;
  return bands;
}

// A band is 88 bytes, so band 7 starts at 528. The pointer pair keeps zero bytes, where a C string
// would stop.
std::string Band(const BandImage& bands, int n) {  // band number 1 to 7
  const auto* first = bands.data() + (n - 1) * 88;
  return std::string(first, first + 88);
}
std::string PlainLine(const BandImage& bands, int n) { return Graphics88 + Band(bands, n) + CrLf; }
std::string TextLine(const BandImage& bands, int n, const std::string& text) {
  return Graphics88 + Band(bands, n) + Bold + "  " + text + CrLf;
}
// The text may have at most 25 characters: the subtraction is unsigned, and a longer text would
// ask for an enormous string.
std::string Line25(const std::string& text) { return text + std::string(25 - text.size(), ' '); }

const LabelLines FourLines{Line25("ONE"), Line25("TWO"), Line25("THREE"), Line25("FOUR")};

// One IBM label with four lines, from the byte table.
std::vector<std::string> IbmFourLineLabel(const BandImage& bands) {
  // With the fourth line written, text goes on the odd bands; two feeds follow the seven bands,
  // which makes nine steps a label.
  return {TextLine(bands, 1, FourLines[0]), PlainLine(bands, 2), TextLine(bands, 3, FourLines[1]),
          PlainLine(bands, 4),              TextLine(bands, 5, FourLines[2]), PlainLine(bands, 6),
          TextLine(bands, 7, FourLines[3]), IbmFeed[0], IbmFeed[1]};
}

TEST(LabelStream, NoLabelsOrANegativeCountGiveTheHeaderOnly) {
  const BandImage bands = Bands();
  // A negative count has to be treated as zero before it is multiplied by nine steps: turned into
  // an unsigned size it would give a huge stream.
  for (int count : {0, -1, -32768}) {
    SCOPED_TRACE(count);
    const LabelStream stream(bands, FourLines, PrinterKind::Ibm, count);
    EXPECT_EQ(stream.size(), 2u);
    EXPECT_EQ(stream.LabelCount(), 0u);
    EXPECT_EQ(stream[0].bytes, Reset);
    EXPECT_EQ(stream[1].bytes, IbmSpacing);
  }
}

TEST(LabelStream, HeaderOfEachPrinterKind) {
  const struct {
    PrinterKind kind;
    std::string spacing;
    const std::string* feed;
  } cases[] = {{PrinterKind::Ibm, IbmSpacing, IbmFeed}, {PrinterKind::Epson, EpsonSpacing, EpsonFeed}};
  const BandImage bands = Bands();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind == PrinterKind::Ibm ? "Ibm" : "Epson");
    const auto header = RunHeaderSteps(c.kind);
    EXPECT_EQ(header[0], (OutputStep{OutputStepKind::Reset, Reset}));
    EXPECT_EQ(header[1], (OutputStep{OutputStepKind::Spacing, c.spacing}));
    const LabelStream stream(bands, FourLines, c.kind, 1);
    EXPECT_EQ(stream.size(), 11u);
    EXPECT_EQ(stream[0], header[0]);
    EXPECT_EQ(stream[1], header[1]);
    EXPECT_EQ(stream[9], (OutputStep{OutputStepKind::Feed, c.feed[0]}));
    EXPECT_EQ(stream[10], (OutputStep{OutputStepKind::Feed, c.feed[1]}));
  }
}

TEST(LabelStream, AnyStepEqualsWhatTheSequentialWalkGives) {
  const BandImage bands = Bands();
  std::vector<std::string> walk{Reset, IbmSpacing};
  for (int label = 0; label < 3; ++label)
    for (const std::string& step : IbmFourLineLabel(bands)) walk.push_back(step);

  const LabelStream stream(bands, FourLines, PrinterKind::Ibm, 3);
  ASSERT_EQ(stream.size(), walk.size());
  // Visited backwards and then by a stride that is prime to the size, not in order.
  for (std::size_t k = walk.size(); k-- > 0;) EXPECT_EQ(stream[k].bytes, walk[k]) << "step " << k;
  // There are 2 + 3 * 9 = 29 steps, and a stride of 7 visits each once: 0, 7, 14, 21, 28, 6 and so
  // on. A step therefore has to depend on its index and not on the one read before.
  for (std::size_t i = 0, k = 0; i < walk.size(); ++i, k = (k + 7) % walk.size())
    EXPECT_EQ(stream[k].bytes, walk[k]) << "step " << k;
}

TEST(LabelStream, TheLongestRunIsReachedWithoutBeingMade) {
  const BandImage bands = Bands();
  const LabelStream stream(bands, FourLines, PrinterKind::Ibm, 32767);
  EXPECT_EQ(stream.size(), 2u + 32767u * 9u);
  const std::vector<std::string> label = IbmFourLineLabel(bands);
  // Past the two header steps, step k belongs to label (k - 2) / 9 and is step (k - 2) % 9 within
  // it: 2 + 9 * 20000 + 3 is the fourth step of label 20000, counting labels from 0. One label's
  // nine steps thus check a stream of 294,905.
  for (std::size_t k : {std::size_t{2}, std::size_t{2 + 9 * 20000 + 3}, std::size_t{2 + 9 * 32766 + 6},
                        stream.size() - 2, stream.size() - 1})
    EXPECT_EQ(stream[k].bytes, label[(k - 2) % 9]) << "step " << k;
}

TEST(LabelStream, TheFourthLineAloneChoosesTheTextBands) {
  const BandImage bands = Bands();
  const struct {
    const char* name;
    LabelLines text;
    // Three lines go on bands 2, 4 and 6, four on 1, 3, 5 and 7. A fourth line of blanks counts as
    // unwritten, while one X in it brings the four-line layout even with the other lines blank.
    std::array<int, 7> lineOnBand;  // the line (1 to 4) each band carries, 0 for none
  } cases[] = {
      {"empty fourth line", {Line25("A"), Line25(""), Line25("C"), ""}, {0, 1, 0, 2, 0, 3, 0}},
      {"fourth line of blanks", {Line25("A"), Line25("B"), Line25("C"), Line25("")}, {0, 1, 0, 2, 0, 3, 0}},
      {"fourth line written", {Line25("A"), Line25("B"), Line25("C"), Line25("D")}, {1, 0, 2, 0, 3, 0, 4}},
      {"only the fourth line written", {Line25(""), Line25(""), Line25(""), Line25("           X")},
       {1, 0, 2, 0, 3, 0, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto steps = LabelSteps(bands, c.text, PrinterKind::Epson);
    for (int n = 1; n <= 7; ++n) {
      const int line = c.lineOnBand[static_cast<std::size_t>(n - 1)];
      const std::string expected =
          line == 0 ? PlainLine(bands, n) : TextLine(bands, n, c.text[static_cast<std::size_t>(line - 1)]);
      EXPECT_EQ(steps[static_cast<std::size_t>(n - 1)], (OutputStep{OutputStepKind::BandLine, expected}))
          << "band " << n;
    }
    EXPECT_EQ(steps[7].bytes, EpsonFeed[0]);
    EXPECT_EQ(steps[8].bytes, EpsonFeed[1]);
  }
}

TEST(OrderFormSteps, ResetWithoutLineEndThen27LinesEndedByCrLfAndNoFormFeed) {
  const std::vector<OutputStep>& steps = OrderFormSteps();
  ASSERT_EQ(steps.size(), 28u);
  EXPECT_EQ(steps[0], (OutputStep{OutputStepKind::Reset, Reset}));
  for (std::size_t k = 1; k < steps.size(); ++k) {
    SCOPED_TRACE("line " + std::to_string(k));
    const std::string& bytes = steps[k].bytes;
    EXPECT_EQ(steps[k].kind, OutputStepKind::TextLine);
    EXPECT_GE(bytes.size(), 2u);
    EXPECT_TRUE(bytes.ends_with(CrLf));
    // The first CR, LF or form feed being the second-to-last byte shows that none comes earlier in
    // the line.
    EXPECT_EQ(bytes.find_first_of("\r\n\f"), bytes.size() - 2);  // one line end, no form feed
  }
  const std::string whole = std::accumulate(steps.begin(), steps.end(), std::string{},
                                            [](std::string all, const OutputStep& s) { return all + s.bytes; });
  EXPECT_EQ(whole.substr(0, 12), Reset + CrLf + CrLf + CrLf + CrLf + CrLf);
  EXPECT_EQ(steps[6].bytes, "           NAME : ____________________________" + CrLf);
  EXPECT_EQ(steps[27].bytes, "         __ Print Shop(R)   __ Print Master(R)" + CrLf);
}

}  // namespace
}  // namespace tagsmith
