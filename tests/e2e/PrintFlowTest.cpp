// Whole-wizard tests, headless: the print run and its byte stream.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <numeric>

#include "Harness.h"
#include "LibraryFixture.h"
#include "PrinterFixtures.h"
#include "ProgramRun.h"
#include "host/HostPrinterPort.h"
#include "wizard/Steps.h"

namespace tagsmith {
namespace {

using testing::Harness;

// Takes ints so that 0x00 and values above 0x7F can be listed without casts. The string is built
// byte by byte because a zero byte belongs to the data: Graphics88 must have length 4, while a
// plain C literal would end at its 0x00.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

const std::string Reset = Bytes({0x1B, 0x40});
const std::string EpsonSpacing = Bytes({0x1B, 0x41, 0x08});
const std::string IbmSpacing = Bytes({0x1B, 0x41, 0x04, 0x1B, 0x32, 0x1B, 0x35, 0x01});
// The last two bytes are the column count, low byte first: 0x58 + 256 * 0 = 88. It has to agree
// with the 88 column bytes that follow it in each band line.
const std::string Graphics88 = Bytes({0x1B, 0x4C, 0x58, 0x00});
// The two spaces are part of what is sent ahead of every label text, so a text adds 4 + 25 = 29
// bytes to its band line.
const std::string Bold = Bytes({0x1B, 0x45, 0x20, 0x20});
const std::string CrLf = Bytes({0x0D, 0x0A});
// Both feeds are compared here as one string, but the program sends them as two output steps: 3 +
// 1 bytes for this one, 3 + 3 for the Epson one. Tests that index steps depend on that split.
const std::string IbmFeed = Bytes({0x0D, 0x0D, 0x0A, 0x0D});
const std::string EpsonFeed = Bytes({0x0D, 0x0D, 0x0A, 0x0D, 0x0D, 0x0A});
// The pop-up texts are 53 characters wide including their padding, which is the length the tests
// read from row 10, column 14.
const std::string OutOfPaper = "       OUT OF PAPER-ADD PAPER & PRESS ANY KEY        ";
const std::string Unavailable = "   DEVICE UNAVAILABLE-CHECK PRINTER & PRESS ANY KEY  ";
constexpr int StatusAttribute = 158;

// Fills a text with spaces up to the 25 characters of a label line. The text must not be longer
// than 25: the subtraction is unsigned and would wrap to a huge count.
std::string Padded(const std::string& text) { return text + std::string(25 - text.size(), ' '); }

// Band b (0-6) gets row 8b + b filled, so every column byte of band b is 0x80 >> b;
// band 6 has only rows 48-51, and its row 51 gives 0x10.
GraphicBitmap StripedBitmap() {
  GraphicBitmap bitmap{};
  for (int band = 0; band < 7; ++band) {
    // By the formula band 6 would get row 8 * 6 + 6 = 54, but the bitmap ends at row 51. Row 51 is
    // the fourth row of that band, hence 0x80 >> 3 = 0x10.
    const int row = band < 6 ? 8 * band + band : 51;
    // A row is 11 bytes, or 88 dots. Band 2, for example, fills row 18, which starts at byte 198.
    std::fill_n(bitmap.begin() + 11 * row, 11, 0xFF);
  }
  return bitmap;
}
// The column bytes a printer must get for one band of StripedBitmap. Bands 0 to 5 have different
// bytes, so swapped bands or a reversed bit order show up in a comparison; band 6 repeats the 0x10
// of band 3.
std::string StripedBand(int band) { return std::string(88, static_cast<char>(band < 6 ? 0x80 >> band : 0x10)); }

// A band line without text is 4 + 88 + 2 = 94 bytes, one with a padded text 123. Several tests
// tell the two kinds apart by these sizes.
std::string PlainLine(const std::string& band) { return Graphics88 + band + CrLf; }
std::string TextLine(const std::string& band, const std::string& text) { return Graphics88 + band + Bold + text + CrLf; }

// Puts into the state what the earlier wizard steps would have collected, so that a test can start
// directly at the print run. It works on a bare WizardState because the tests with a real printer
// port have a Session but no Harness.
void Prepare(WizardState& state, PrinterKind kind, int count, std::array<std::string, 4> text) {
  state.Bitmap = StripedBitmap();
  state.Printer = kind;
  // The state keeps the count in 16 bits; the tests stay within that range, down to its lowest
  // value of -32768.
  state.LabelCount = static_cast<std::int16_t>(count);
  state.LabelText = std::move(text);
}
void Prepare(Harness& h, PrinterKind kind, int count, std::array<std::string, 4> text) {
  Prepare(h.state(), kind, count, std::move(text));
}

TEST(PrintRun, EpsonLabelWithBlankFourthLineMatchesTheHandWorkedStream) {
  Harness h;
  Prepare(h, PrinterKind::Epson, 1, {Padded("A"), Padded(""), Padded("C"), Padded("")});
  EXPECT_FALSE(h.Run(Step::PrintRun));  // waits at PRESS ANY KEY TO CONTINUE
  const std::vector<std::string> steps{
      Reset,
      EpsonSpacing,
      PlainLine(StripedBand(0)),
      Graphics88 + StripedBand(1) + Bytes({0x1B, 0x45, 0x20, 0x20, 0x41}) + std::string(24, 0x20) + CrLf,
      PlainLine(StripedBand(2)),
      Graphics88 + StripedBand(3) + Bytes({0x1B, 0x45, 0x20, 0x20}) + std::string(25, 0x20) + CrLf,
      PlainLine(StripedBand(4)),
      TextLine(StripedBand(5), "C" + std::string(24, ' ')),
      PlainLine(StripedBand(6)),
      Bytes({0x0D, 0x0D, 0x0A}),
      Bytes({0x0D, 0x0D, 0x0A}),
  };
  EXPECT_EQ(h.printer.steps, steps);
  // Joining the steps and comparing them with the byte stream shows that no byte went out outside
  // a recorded step.
  std::string all;
  for (const auto& s : steps) all += s;
  EXPECT_EQ(h.printer.bytes, all);
  EXPECT_EQ(h.printer.opens, 1);
}

TEST(PrintRun, TwoIbmLabelsWithFourLinesFollowEachOtherDirectly) {
  Harness h;
  Prepare(h, PrinterKind::Ibm, 2, {Padded("ONE"), Padded("TWO"), Padded("THREE"), Padded("FOUR")});
  EXPECT_FALSE(h.Run(Step::PrintRun));
  // A fourth line that is not blank moves the texts to the first, third, fifth and seventh band,
  // the only arrangement with room for four.
  const std::string label = TextLine(StripedBand(0), Padded("ONE")) + PlainLine(StripedBand(1)) +
                            TextLine(StripedBand(2), Padded("TWO")) + PlainLine(StripedBand(3)) +
                            TextLine(StripedBand(4), Padded("THREE")) + PlainLine(StripedBand(5)) +
                            TextLine(StripedBand(6), Padded("FOUR"));
  // Reset and spacing are sent once for the run, not once for each label.
  EXPECT_EQ(h.printer.bytes, Reset + IbmSpacing + label + IbmFeed + label + IbmFeed);
  // Two opening steps, then nine for each label: seven bands and two feed steps. This is an ASSERT
  // because the indexes below would run past the end of a shorter list. The first label's feed
  // starts at index 2 + 7 = 9.
  ASSERT_EQ(h.printer.steps.size(), 2u + 2u * 9u);
  EXPECT_EQ(h.printer.steps[9], Bytes({0x0D, 0x0D, 0x0A}));  // the feed is two output steps
  EXPECT_EQ(h.printer.steps[10], Bytes({0x0D}));
  EXPECT_EQ(h.printer.steps.back(), Bytes({0x0D}));  // nothing after the last feed
}

TEST(PrintRun, OnlyTheFourthLineChoosesTheTextBands) {
  const struct {
    const char* name;
    std::string line4;
    std::vector<int> textBands;  // 1-based band numbers that carry text
  } cases[] = {
      {"25 spaces", std::string(25, ' '), {2, 4, 6}},
      {"empty", "", {2, 4, 6}},
      {"one character at the end", std::string(24, ' ') + "Z", {1, 3, 5, 7}},
      {"a dot at the start", Padded("."), {1, 3, 5, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    // Line 1 blank: still sent in full on its band.
    Prepare(h, PrinterKind::Epson, 1, {Padded(""), Padded("L2"), Padded("L3"), c.line4});
    EXPECT_FALSE(h.Run(Step::PrintRun));
    EXPECT_EQ(h.printer.steps.size(), 11u);
    // The EXPECT above does not stop the test, so a wrong count has to skip the case here before
    // the steps are indexed.
    if (h.printer.steps.size() != 11) continue;
    std::vector<int> textBands;
    for (int band = 1; band <= 7; ++band) {
      // Band 1 is step 2, after reset and spacing, hence band + 1.
      const std::string& line = h.printer.steps[static_cast<std::size_t>(band + 1)];
      // 94 bytes is a line without text, so anything longer carries one.
      if (line.size() > 94) textBands.push_back(band);
    }
    EXPECT_EQ(textBands, c.textBands);
    const std::size_t firstText = static_cast<std::size_t>(c.textBands[0] + 1);
    EXPECT_EQ(h.printer.steps[firstText], TextLine(StripedBand(c.textBands[0] - 1), std::string(25, ' ')));
  }
}

TEST(PrintRun, NoLabelsSendsOnlyResetAndSpacing) {
  // A count of zero or less prints no label and no feed, yet the printer is still set up and the
  // user still gets the closing prompt.
  for (int count : {0, -1, -32768}) {
    Harness h;
    Prepare(h, PrinterKind::Ibm, count, {Padded("A"), Padded(""), Padded(""), Padded("")});
    EXPECT_FALSE(h.Run(Step::PrintRun));
    EXPECT_EQ(h.printer.steps, (std::vector<std::string>{Reset, IbmSpacing})) << count;
    EXPECT_EQ(h.Text(24, 27, 25), "PRESS ANY KEY TO CONTINUE") << count;
    EXPECT_EQ(h.Attr(24, 27), StatusAttribute);
    // Column 51 is the last character of the prompt: 27 + 25 - 1. Checking both ends shows that
    // the attribute spans the whole text.
    EXPECT_EQ(h.Attr(24, 51), StatusAttribute);
  }
}

TEST(PrintRun, ControlBytesInABandGoOutUnchangedOnOneUnbrokenLine) {
  // Band 3's first columns are CR, LF, SUB and ESC: set their dots one by one.
  const std::string columns = Bytes({0x0D, 0x0A, 0x1A, 0x1B}) + std::string(84, 0x1B);
  GraphicBitmap bitmap{};
  // This is the reverse of how the printer bytes are made. Band 3 starts at row 16, and bit k of a
  // column byte belongs to row 16 + k. For column 0 the byte is 0x0D, with bits at k = 4, 5 and 7,
  // so the top bit is set in bytes 220, 231 and 253 (rows 20, 21 and 23).
  for (int x = 0; x < 88; ++x)
    for (int k = 0; k < 8; ++k)
      if (static_cast<unsigned char>(columns[static_cast<std::size_t>(x)]) & (0x80 >> k))
        bitmap[static_cast<std::size_t>(11 * (16 + k) + x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  Harness h;
  Prepare(h, PrinterKind::Ibm, 1, {Padded("1"), Padded("2"), Padded("3"), Padded("4")});
  // Has to come after Prepare, which fills in the striped bitmap.
  h.state().Bitmap = bitmap;
  EXPECT_FALSE(h.Run(Step::PrintRun));
  const std::string blank(88, '\0');
  EXPECT_EQ(h.printer.bytes, Reset + IbmSpacing + TextLine(blank, Padded("1")) + PlainLine(blank) +
                                 TextLine(columns, Padded("2")) + PlainLine(blank) + TextLine(blank, Padded("3")) +
                                 PlainLine(blank) + TextLine(blank, Padded("4")) + IbmFeed);
  // Step 4 is band 3. Its full 123 bytes in one step show that the CR and LF among the graphics
  // bytes neither split the line nor gained an extra byte.
  EXPECT_EQ(h.printer.steps[4].size(), 4u + 88u + 4u + 25u + 2u);
}

TEST(PrintRun, ShowsItsStatusWordsThenHandsOverToTheFinalMenu) {
  for (bool monochrome : {false, true}) {
    SCOPED_TRACE(monochrome ? "monochrome" : "colour");
    Harness h;
    h.terminal.color = !monochrome;
    h.terminal.recordFrames = true;
    Prepare(h, PrinterKind::Epson, 1, {Padded("A"), Padded(""), Padded(""), Padded("")});
    // The hook runs in the middle of the print run, the only time at which the status word can be
    // read from the live screen. The word is read with its trailing space, so it covers columns 36
    // to 44.
    h.printer.AfterStep(0, [&] {
      EXPECT_EQ(h.Text(24, 36, 9), "PRINTING ");
      EXPECT_EQ(h.Attr(24, 36), StatusAttribute);
      EXPECT_EQ(h.Attr(24, 44), StatusAttribute);
      EXPECT_EQ(h.Text(4, 2, 25), std::string(25, '*'));  // the information screen stays
    });
    // A key pressed during printing ends the wait at once.
    h.printer.AfterStep(10, [&] { h.terminal.TypeAhead("x"); });
    // Runs when the program asks for its next key. The typed-ahead key has been used up at the
    // prompt by then, so the final menu must be showing, with rows 3 and 24 cleared.
    h.terminal.Then([&] {
      EXPECT_EQ(h.Text(8, 33, 22), "CHANGE DRIVE-DIRECTORY");
      EXPECT_EQ(h.Row(3), std::string(80, ' '));
      EXPECT_EQ(h.Attr(3, 1), 30);
      EXPECT_EQ(h.Row(24), std::string(80, ' '));
      EXPECT_EQ(h.Attr(24, 80), 30);
    });
    EXPECT_FALSE(h.Run(Step::PrintRun));
    EXPECT_EQ(h.printer.steps.size(), 11u);

    // PRINTING has replaced WORKING by the time the first step's hook runs, so the earlier word
    // can only be found in the recorded frames.
    bool sawWorking = false;
    for (const auto& frame : h.terminal.frames) {
      auto text = [&](int column, int length) {
        std::string s;
        // Frames are flat arrays counted from 0, while screen positions count from 1. Row 24,
        // column 36 is cell 23 * 80 + 35 = 1875.
        for (int k = 0; k < length; ++k) s.push_back(static_cast<char>(frame[static_cast<std::size_t>(23 * 80 + column - 1 + k)].ch));
        return s;
      };
      if (text(36, 7) == "WORKING" && frame[23 * 80 + 35].attr == StatusAttribute) sawWorking = true;
    }
    EXPECT_TRUE(sawWorking) << monochrome;
  }
}

TEST(PrintRun, OutOfPaperInTheMiddleSendsTheWholeBandLineAgain) {
  Harness h;
  Prepare(h, PrinterKind::Epson, 1, {Padded("A"), Padded("B"), Padded("C"), Padded("")});
  // Step 5 is band 4, after reset, spacing and three bands. It fails once, with part of the line
  // already on the paper.
  h.printer.FailStep(5, ErrorOutOfPaper, 1, 40);  // band 4: 40 of its bytes reach the paper
  h.terminal.Then([&] { EXPECT_EQ(h.Text(10, 14, 53), OutOfPaper); });
  h.terminal.Type(KeySpace);
  EXPECT_FALSE(h.Run(Step::PrintRun));
  const std::string band4 = TextLine(StripedBand(3), Padded("B"));
  // The retry starts at the beginning of the failed step: the 40 bytes stay in the stream, then
  // the whole line follows. Neither the reset nor the earlier bands are sent again.
  EXPECT_EQ(h.printer.bytes, Reset + EpsonSpacing + PlainLine(StripedBand(0)) + TextLine(StripedBand(1), Padded("A")) +
                                 PlainLine(StripedBand(2)) + band4.substr(0, 40) + band4 + PlainLine(StripedBand(4)) +
                                 TextLine(StripedBand(5), Padded("C")) + PlainLine(StripedBand(6)) + EpsonFeed);
  EXPECT_EQ(h.printer.failedAttempts, 1);
  // One pop-up beeps three times, so the beep count also tells how many pop-ups were shown.
  EXPECT_EQ(h.terminal.beepTicks.size(), 3u);
}

TEST(PrintRun, NoPrinterBringsThePopupBackUntilOneCanBeOpened) {
  Harness h;
  Prepare(h, PrinterKind::Ibm, 1, {Padded("A"), Padded(""), Padded(""), Padded("")});
  // The first two attempts to open the printer fail and the third succeeds. Each failure needs its
  // own key, and no byte may be sent before the open works.
  h.printer.FailOpens(ErrorDeviceUnavailable, 2);
  for (int k = 0; k < 2; ++k) {
    h.terminal.Then([&] {
      EXPECT_EQ(h.Text(10, 14, 53), Unavailable);
      EXPECT_TRUE(h.printer.bytes.empty());
    });
    h.terminal.Type("k");
  }
  EXPECT_FALSE(h.Run(Step::PrintRun));
  EXPECT_EQ(h.printer.failedAttempts, 2);
  EXPECT_EQ(h.printer.steps.size(), 11u);
  EXPECT_EQ(h.printer.steps[0], Reset);
}

// A key typed during band 2 is flushed by the pop-up of band 4; F10 during the pop-up
// leaves it up, and the next key ends the program instead of sending band 4 again.
TEST(PrintRun, ThePopupOutlastsEarlierKeysAndF10ThenQuitsWithoutTheRetry) {
  Harness h;
  Prepare(h, PrinterKind::Epson, 1, {Padded("A"), Padded(""), Padded(""), Padded("")});
  // Step 3 is band 2. The key arrives two steps before the failure and must not dismiss a pop-up
  // the user has not seen yet.
  h.printer.AfterStep(3, [&] { h.terminal.TypeAhead("x"); });
  h.printer.FailStep(5, ErrorOutOfPaper, 1);
  int popupWaits = 0;
  // Used for both waits. On the second one the failure count is still 1 and the beeps are still 3,
  // which shows that F10 left the same pop-up standing and did not cause a retry or a new pop-up.
  auto expectPopup = [&] {
    ++popupWaits;
    EXPECT_EQ(h.Text(10, 14, 53), OutOfPaper);
    // The hex escape ends at the bracket because that is not a hex digit; a letter from A to F in
    // its place would be read as part of the number.
    EXPECT_EQ(h.Text(8, 12, 12), "\xC9[ PROBLEM ]");
    EXPECT_EQ(h.printer.failedAttempts, 1);
    EXPECT_EQ(h.terminal.beepTicks.size(), 3u);
  };
  h.terminal.Then(expectPopup);
  h.terminal.Type(KeyF10);
  h.terminal.Then(expectPopup);
  h.terminal.Type("k");
  EXPECT_TRUE(h.Run(Step::PrintRun));
  EXPECT_EQ(popupWaits, 2);
  EXPECT_EQ(h.printer.failedAttempts, 1);
  // Nothing of band 4 is in the stream, since the failure let no bytes through and the step was
  // not repeated. The last Reset comes from the quit path.
  EXPECT_EQ(h.printer.bytes, Reset + EpsonSpacing + PlainLine(StripedBand(0)) + TextLine(StripedBand(1), Padded("A")) +
                                 PlainLine(StripedBand(2)) + Reset);
}

// The page shown while printing: rows 1-2 keep the title's key help, rows 3-25 are cleared
// yellow on blue on both displays, and only the text lines take the display's attribute.
TEST(PrintRun, TheInformationScreenUnderTheStatusWordsOnBothDisplays) {
  for (bool monochrome : {false, true}) {
    SCOPED_TRACE(monochrome ? "monochrome" : "colour");
    Harness h;
    h.terminal.color = !monochrome;
    Prepare(h, PrinterKind::Ibm, 1, {Padded("A"), Padded(""), Padded(""), Padded("")});
    // The checks sit inside a hook, so the test needs this flag to fail if the hook does not run
    // at all.
    bool checked = false;
    h.printer.AfterStep(0, [&] {
      checked = true;
      EXPECT_EQ(h.Text(1, 36, 43), "   F10 = quit     ESC = goes back one step ");
      EXPECT_EQ(h.Attr(1, 36), monochrome ? 7 : 27);
      EXPECT_EQ(h.Text(4, 1, 28), " ************************* F");
      const int text = monochrome ? 30 : 31;
      for (int row : {4, 6, 10, 12, 17, 19, 20}) EXPECT_EQ(h.Attr(row, 2), text) << row;
      // Rows without text keep the cleared attribute across their width, including column 2, where
      // text would begin. On the colour display this differs from the 31 of the text rows.
      for (int row : {3, 5, 11, 18, 21, 25}) {
        EXPECT_EQ(h.Row(row), std::string(80, ' ')) << row;
        for (int column : {1, 2, 80}) EXPECT_EQ(h.Attr(row, column), 30) << row << "," << column;
      }
      EXPECT_EQ(h.Attr(4, 1), 30);
      EXPECT_EQ(h.Attr(4, 80), 30);
      // 35 + 9 + 36 = 80 columns. The two attribute checks below look at the cells just outside
      // the word.
      EXPECT_EQ(h.Row(24), std::string(35, ' ') + "PRINTING " + std::string(36, ' '));
      EXPECT_EQ(h.Attr(24, 35), 30);
      EXPECT_EQ(h.Attr(24, 45), 30);
    });
    EXPECT_FALSE(h.Run(Step::PrintRun));
    EXPECT_TRUE(checked);
  }
}

// The program looks for F10 between output steps. The step being written is finished, none of the
// following ones is sent, and the quit path then adds its reset.
TEST(PrintRun, F10CutsTheLabelOffAfterTheWriteInProgress) {
  const struct {
    const char* name;
    // Counted from 0, so stepsSent is one more. A label takes nine steps after the opening two,
    // which puts the second label's band 1 at index 2 + 9 = 11.
    std::size_t lastStep;  // F10 arrives while this step is written
    std::size_t stepsSent;
  } cases[] = {
      {"during the reset", 0, 1},
      {"during band 3", 4, 5},
      {"during the first half of the feed", 9, 10},
      {"during the second label's band 1", 11, 12},
  };
  const std::string label = PlainLine(StripedBand(0)) + TextLine(StripedBand(1), Padded("A")) +
                            PlainLine(StripedBand(2)) + TextLine(StripedBand(3), Padded("")) + PlainLine(StripedBand(4)) +
                            TextLine(StripedBand(5), Padded("")) + PlainLine(StripedBand(6));
  const std::string whole = Reset + IbmSpacing + label + IbmFeed + label + IbmFeed;
  // Sizes of the output steps: reset, spacing, then per label 7 band lines (94 bytes, 123
  // with text) and the feed's 3 + 1.
  const std::vector<std::size_t> stepSizes{2, 8, 94, 123, 94, 123, 94, 123, 94, 3, 1, 94, 123, 94, 123, 94, 123, 94, 3, 1};
  // Ties the hand-written sizes to the expected stream, so that a mistake in the table fails here
  // and not as a puzzling difference in one of the cases.
  ASSERT_EQ(whole.size(), std::accumulate(stepSizes.begin(), stepSizes.end(), std::size_t{0}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    Prepare(h, PrinterKind::Ibm, 2, {Padded("A"), Padded(""), Padded(""), Padded("")});
    h.printer.AfterStep(c.lastStep, [&] { h.terminal.TypeAhead(KeyF10); });
    EXPECT_TRUE(h.Run(Step::PrintRun));  // the program ends through the QuitPath
    // The extra step is the reset of the quit path.
    EXPECT_EQ(h.printer.steps.size(), c.stepsSent + 1);
    // Adds up the sizes of the finished steps. For F10 during band 3 that is 2 + 8 + 94 + 123 + 94
    // = 321 bytes. In the feed case the last byte counted is the third one of the feed; the single
    // byte after it is not sent.
    const std::size_t sentBytes = std::accumulate(stepSizes.begin(), stepSizes.begin() + static_cast<std::ptrdiff_t>(c.stepsSent), std::size_t{0});
    EXPECT_EQ(h.printer.bytes, whole.substr(0, sentBytes) + Reset);
    // The size check above does not stop the test, and back() on an empty list is undefined.
    if (!h.printer.steps.empty()) {
      EXPECT_EQ(h.printer.steps.back(), Reset);
    }
  }
}


// A printer device lets one connection hold it at a time, and the label channel is still
// open when the program quits: the reset must not find the printer taken by it.
TEST(PrintRun, TheQuitResetReachesAPrinterThatAllowsOneConnection) {
  const struct {
    const char* name;
    std::vector<KeyString> keys;
    // Zero can stand for none because no case here needs F10 during step 0.
    std::size_t quitAfterStep;  // F10 while this step is written; 0 for none
    std::size_t labelSteps;
  } cases[] = {
      {"QUIT from the final menu", {"k", KeyUp, KeyEnter}, 0, 11},
      {"F10 in the middle of a label", {}, 4, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    // From here on the recording printer turns down a second connection while one is held. The
    // quit path therefore has to come after the label channel has been given up, or failedAttempts
    // would not stay 0.
    h.printer.exclusive = true;
    Prepare(h, PrinterKind::Epson, 1, {Padded("A"), Padded(""), Padded(""), Padded("")});
    if (c.quitAfterStep) h.printer.AfterStep(c.quitAfterStep, [&] { h.terminal.TypeAhead(KeyF10); });
    // In the first case the keys are the prompt's key, then Up, which wraps from the first menu
    // entry to QUIT at the end, then Enter.
    for (const auto& key : c.keys) h.terminal.Type(key);
    EXPECT_TRUE(h.Run(Step::PrintRun));
    EXPECT_EQ(h.printer.failedAttempts, 0);
    EXPECT_EQ(h.printer.steps.size(), c.labelSteps + 1);
    if (!h.printer.steps.empty()) {
      EXPECT_EQ(h.printer.steps.back(), Reset);
    }
    EXPECT_EQ(h.printer.openConnections, 0);
  }
}

// The whole road from the title screen, over a Print Shop and a Print Master library.
void WriteLibraries(Harness& h) {
  // The graphic with the stripes is the first one of the library the tests choose, so pressing
  // Enter through the lists ends with the bitmap that HelloLabel expects.
  testing::LibraryFixture{"GRROAD.DAT", {"STRIPES", "BLANK"}, ' ', {StripedBitmap(), GraphicBitmap{}}}.WriteTo(h.root.path());
  testing::LibraryFixture{"ROAD.SHP", {"OTHER"}}.WriteTo(h.root.path());
}
// From the label editor: finish, the count, the printer, the key after printing.
void TypeFromEditor(Harness& h, const std::string& count, bool epson) {
  h.terminal.Type(KeyEnd);
  h.terminal.TypeText(count);
  h.terminal.Type(KeyEnter);
  // IBM is the first printer offered, so Enter alone takes it and one Down moves on to Epson.
  if (epson) h.terminal.Type(KeyDown);
  h.terminal.Type(KeyEnter);
  h.terminal.Type("k");  // PRESS ANY KEY TO CONTINUE
}
// Title, current drive and root directory, the first library, its first graphic,
// "HELLO" on line 1, then on to printing.
void TypeToPrinting(Harness& h, const std::string& count, bool epson) {
  // The keys must match the order of the wizard's steps exactly; a new step or question on the way
  // would shift all the keys after it.
  h.terminal.Type({"x", KeyEnter, KeyEnter, KeyEnter, KeyEnter});
  h.terminal.TypeText("HELLO");
  TypeFromEditor(h, count, epson);
}

std::string HelloLabel() {
  return PlainLine(StripedBand(0)) + TextLine(StripedBand(1), Padded("HELLO")) + PlainLine(StripedBand(2)) +
         TextLine(StripedBand(3), Padded("")) + PlainLine(StripedBand(4)) + TextLine(StripedBand(5), Padded("")) +
         PlainLine(StripedBand(6));
}

TEST(Road, PrintsFromTheTitleThenAgainWithTheTextKeptThenQuits) {
  Harness h;
  WriteLibraries(h);
  TypeToPrinting(h, "2", true);
  h.terminal.Then([&] { EXPECT_EQ(h.Text(8, 33, 22), "CHANGE DRIVE-DIRECTORY"); });
  h.terminal.Type({KeyDown, KeyDown, KeyDown, KeyEnter});  // ENTER TEXT FOR LABEL
  // Nothing is typed into the editor this time, only the key that leaves it. HELLO in the second
  // print therefore shows that the text was kept, and the IBM codes show that the printer is asked
  // for again.
  TypeFromEditor(h, "1", false);
  h.terminal.Type({KeyUp, KeyEnter});  // QUIT
  EXPECT_TRUE(h.Run());
  // Two labels on the first run, one on the second, each run with its own reset and spacing, and a
  // reset of its own when quitting.
  EXPECT_EQ(h.printer.bytes, Reset + EpsonSpacing + HelloLabel() + EpsonFeed + HelloLabel() + EpsonFeed +  //
                                 Reset + IbmSpacing + HelloLabel() + IbmFeed +                              //
                                 Reset);
  EXPECT_EQ(h.printer.opens, 3);  // two runs and the quit path's own channel
  EXPECT_EQ(h.printer.closes, 3);
}

// Each case chooses one menu entry after a print run and checks the screen at the next wait for a
// key. The highlight starts on the first entry and wraps, so the entries near the end are reached
// with Up.
TEST(Road, TheFinalMenuLeadsBackToEveryStepItNames) {
  const struct {
    const char* name;
    std::vector<KeyString> keys;
    std::function<void(Harness&)> check;
  } cases[] = {
      {"CHANGE DRIVE-DIRECTORY", {KeyEnter},
       [](Harness& r) { EXPECT_NE(r.Row(24).find("ENTER DRIVE THEN DIRECTORY PATH"), std::string::npos); }},
      {"CHOOSE GRAPHIC LIBRARY", {KeyDown, KeyEnter},
       [](Harness& r) { EXPECT_NE(r.Row(24).find("HIGHLIGHT GRAPHIC LIBRARY AND PRESS ENTER"), std::string::npos); }},
      {"CHOOSE GRAPHIC", {KeyDown, KeyDown, KeyEnter},
       [](Harness& r) {
         EXPECT_NE(r.Row(24).find("HIGHLIGHT GRAPHIC AND PRESS ENTER"), std::string::npos);
         EXPECT_EQ(r.Text(1, 2, 28), "Graphic library = GRROAD.DAT");
       }},
      {"ENTER TEXT FOR LABEL", {KeyDown, KeyDown, KeyDown, KeyEnter},
       [](Harness& r) {
         bool hello = false;
         // Looks for the kept text anywhere on rows 4 to 17, so the test does not depend on the
         // exact place of the input line.
         for (int row = 4; row <= 17; ++row) hello = hello || r.Row(row).find("HELLO") != std::string::npos;
         EXPECT_TRUE(hello);
       }},
      {"PRINT ORDER FORM", {KeyUp, KeyUp, KeyEnter},
       [](Harness& r) {
         // The order form returns to the menu by itself, so its proof is in the printer stream:
         // the last 11 bytes are the end of the form's text with its CR LF.
         EXPECT_EQ(r.printer.bytes.substr(r.printer.bytes.size() - 11), "Master(R)\r\n");
         EXPECT_EQ(r.Attr(8, 33), 113);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness r;
    WriteLibraries(r);
    TypeToPrinting(r, "1", false);
    for (const auto& key : c.keys) r.terminal.Type(key);
    bool checked = false;
    r.terminal.Then([&] {
      c.check(r);
      checked = true;
    });
    // The script ends at the step that was reached, so the program is still waiting and has not
    // quit.
    EXPECT_FALSE(r.Run()) << c.name;
    EXPECT_TRUE(checked) << c.name;
    // The first 10 bytes are the 2 of the reset and the 8 of the IBM spacing, which shows that the
    // print run came before the menu choice.
    EXPECT_EQ(r.printer.bytes.substr(0, 10), Reset + IbmSpacing) << c.name;
  }
}

std::filesystem::path BuildDir() {
  // The environment variable names the directory that holds the samples. Without it the test has
  // to be started from the build directory.
  const char* dir = std::getenv("TAGSMITH_BUILD_DIR");
  return dir ? std::filesystem::path(dir) : std::filesystem::current_path();
}


// Column bytes straight from the bit layout: band b, column x, top row weighs 128.
std::string BandBitByBit(const std::string& bitmap, int band) {
  std::string columns;
  for (int x = 0; x < 88; ++x) {
    int sum = 0;
    for (int k = 0; k < 8; ++k) {
      // The last band would cover rows 48 to 55, but the bitmap has only 52 rows. The check on the
      // row below keeps the index inside the 572 bytes and leaves the missing rows as zero bits.
      // As an example, band 1, column 9, k = 0 reads row 8, byte 11 * 8 + 1 = 89, bit 6.
      const int row = 8 * band + k;
      if (row < 52 && (static_cast<unsigned char>(bitmap[static_cast<std::size_t>(11 * row + x / 8)]) >> (7 - x % 8) & 1))
        sum += 128 >> k;
    }
    columns.push_back(static_cast<char>(sum));
  }
  return columns;
}

// The sample libraries and the host's own printer port: a file, and a spooler program.
TEST(Road, SampleLibraryLabelReachesAFileAndASpoolerProgramByteForByte) {
  const std::filesystem::path samples = BuildDir() / "samples";
  ASSERT_TRUE(std::filesystem::exists(samples / "GLIFS.DAT"));
  // One graphic is 52 rows of 11 bytes, 572 in all, and the first one begins at the start of the
  // library file.
  const std::string firstGraphic = testing::FileText(samples / "GLIFS.DAT").substr(0, 572);
  testing::TempDir out;
  const std::filesystem::path file = out.path() / "printer.prn";
  // Both settings end up in the same file. The dd command appends without truncating because the
  // program is started once for the label job and again for the quit reset; otherwise the reset
  // would replace the label.
  const struct {
    std::string setting;
    bool epson;
  } cases[] = {{file.string(), false}, {"|dd status=none conv=notrunc oflag=append of=" + file.string(), true}};
  for (const auto& [setting, epson] : cases) {
    // The second case appends, so what the first case printed must be gone before it starts.
    std::filesystem::remove(file);
    testing::FakeClock clock;
    testing::MemoryTerminal terminal{clock};
    auto disk = testing::MakeTestDisk({{'C', samples}}, 'C');
    HostPrinterPort port(setting);
    Session session(terminal, clock, *disk, port);
    terminal.Type({"x", KeyEnter, KeyEnter, KeyEnter, KeyEnter});  // title, drive, directory, first library, first graphic
    terminal.TypeText("TAGSMITH");
    terminal.Type({KeyEnd, "1", KeyEnter});  // one label
    if (epson) terminal.Type(KeyDown);
    terminal.Type({KeyEnter, "k"});
    terminal.Type({KeyUp, KeyEnter});                                // QUIT
    RunWizard(session);
    EXPECT_EQ(session.state.LibraryName, "GLIFS.DAT") << setting;
    std::string label;
    // The expected label is worked out from the raw library bytes with BandBitByBit, not with the
    // program's own conversion. TAGSMITH is on the second band; the fourth and sixth carry blank
    // lines.
    for (int band = 0; band < 7; ++band)
      label += band == 1 ? TextLine(BandBitByBit(firstGraphic, band), Padded("TAGSMITH"))
               : band % 2 ? TextLine(BandBitByBit(firstGraphic, band), Padded(""))
                          : PlainLine(BandBitByBit(firstGraphic, band));
    EXPECT_EQ(testing::FileText(file), Reset + (epson ? EpsonSpacing + label + EpsonFeed : IbmSpacing + label + IbmFeed) + Reset)
        << setting;
  }
}

// A spooler program prints only once its input ends (sort writes its output file only
// then): the run must end the job before it waits at PRESS ANY KEY TO CONTINUE, and the
// order form likewise before the menu comes back.
TEST(Road, TheSpoolerHasTheWholeJobWhenTheRunAsksForAKey) {
  const std::filesystem::path samples = BuildDir() / "samples";
  testing::TempDir out;
  const std::filesystem::path file = out.path() / "spooled.prn";
  testing::FakeClock clock;
  testing::MemoryTerminal terminal{clock};
  auto disk = testing::MakeTestDisk({{'C', samples}}, 'C');
  // sort may change the order of the lines, so the test compares sizes and not contents. The Epson
  // job ends with LF, which keeps sort from adding a line end of its own and changing the size.
  HostPrinterPort port("|sort -o " + file.string());
  Session session(terminal, clock, *disk, port);
  auto text = [&](int row, int column, int length) {
    std::string shown;
    for (int k = 0; k < length; ++k) shown.push_back(static_cast<char>(session.console.CellAt(row, column + k).ch));
    return shown;
  };
  terminal.Type({"x", KeyEnter, KeyEnter, KeyEnter, KeyEnter, KeyEnd, "2", KeyEnter, KeyDown, KeyEnter});
  // The editor is left without any text, so three bands carry blank lines: 7 * 94 + 3 * 29 + 6 =
  // 751 bytes a label. With the 5 opening bytes, two labels make 1507.
  const std::size_t labelBytes = 7 * (Graphics88.size() + 88 + CrLf.size()) + 3 * (Bold.size() + 25) + EpsonFeed.size();
  terminal.Then([&] {
    EXPECT_EQ(text(24, 27, 25), "PRESS ANY KEY TO CONTINUE");
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), Reset.size() + EpsonSpacing.size() + 2 * labelBytes);
    // Clears away the label job, so that the file seen at the next stop can only come from the
    // order form.
    std::filesystem::remove(file);
  });
  terminal.Type({"k", KeyDown, KeyDown, KeyDown, KeyDown, KeyEnter});  // PRINT ORDER FORM
  terminal.Then([&] {
    EXPECT_EQ(text(8, 33, 22), "CHANGE DRIVE-DIRECTORY");
    EXPECT_TRUE(std::filesystem::exists(file));
  });
  terminal.Type({KeyUp, KeyEnter});  // QUIT
  RunWizard(session);
}

// Two labels share one channel, and it is closed before the prompt, not when the user answers it.
// Both are read from inside the wait for that key.
TEST(PrintRun, TheLabelChannelIsClosedWhenTheLastLabelIsSent) {
  Harness h;
  Prepare(h, PrinterKind::Ibm, 2, {Padded("A"), Padded(""), Padded(""), Padded("D")});
  h.terminal.Then([&] {
    EXPECT_EQ(h.Text(24, 27, 25), "PRESS ANY KEY TO CONTINUE");
    EXPECT_EQ(h.printer.openConnections, 0);
    EXPECT_EQ(h.printer.closes, 1);
  });
  EXPECT_FALSE(h.Run(Step::PrintRun));
}

// ---- The close of a job, a step like the others ----

TEST(PrintRun, AFailedCloseShowsThePopupAndTheNewStartGetsTheJobMadeAgainFromTheStream) {
  Harness h;
  Prepare(h, PrinterKind::Epson, 2, {Padded("A"), Padded("B"), Padded(""), Padded("")});
  // All output steps succeed and only the close reports an error, as with a spooler that turns a
  // job down after reading it.
  h.printer.FailCloses(ErrorDeviceUnavailable, 1);
  h.terminal.Then([&] {
    EXPECT_EQ(h.Text(10, 14, 53), Unavailable);
    EXPECT_EQ(h.printer.failedCloses, 1);
    // Nothing is made again until the user has answered the pop-up.
    EXPECT_EQ(h.printer.replayed, "");
  });
  h.terminal.Type("k");
  h.terminal.Then([&] { EXPECT_EQ(h.Text(24, 27, 25), "PRESS ANY KEY TO CONTINUE"); });
  EXPECT_FALSE(h.Run(Step::PrintRun));
  const std::string label = PlainLine(StripedBand(0)) + TextLine(StripedBand(1), Padded("A")) +
                            PlainLine(StripedBand(2)) + TextLine(StripedBand(3), Padded("B")) +
                            PlainLine(StripedBand(4)) + TextLine(StripedBand(5), Padded("")) +
                            PlainLine(StripedBand(6)) + EpsonFeed;
  // The stream of the first pass is kept apart from the replayed one, so two labels are recorded
  // here once even though the new start received them again.
  EXPECT_EQ(h.printer.bytes, Reset + EpsonSpacing + label + label);
  EXPECT_EQ(h.printer.replayed, h.printer.bytes);  // made again, byte for byte
  // Counts only the close that worked.
  EXPECT_EQ(h.printer.closes, 1);
  EXPECT_EQ(h.terminal.beepTicks.size(), 3u);
}

TEST(OrderFormPrint, AFailedCloseGivesTheNewStartTheFormMadeAgainInTextMode) {
  Harness h;
  h.printer.FailCloses(ErrorDeviceUnavailable, 1);
  h.terminal.Then([&] { EXPECT_EQ(h.Text(10, 14, 53), Unavailable); });
  h.terminal.Type("k");
  EXPECT_FALSE(h.Run(Step::OrderForm));
  // The form opens with a reset and five empty lines, 2 + 5 * 2 = 12 bytes, and the replay below
  // must include them.
  ASSERT_EQ(h.printer.bytes.substr(0, 12), Reset + CrLf + CrLf + CrLf + CrLf + CrLf);
  EXPECT_EQ(h.printer.replayed, h.printer.bytes);
  EXPECT_EQ(h.printer.closes, 1);
}

TEST(PrintRun, F10AtTheClosePopupQuitsWithoutTryingTheCloseAgain) {
  Harness h;
  Prepare(h, PrinterKind::Ibm, 1, {Padded("A"), Padded(""), Padded(""), Padded("")});
  h.printer.FailCloses(ErrorDeviceUnavailable, 1);
  h.terminal.Then([&] { EXPECT_EQ(h.Text(10, 14, 53), Unavailable); });
  // F10 leaves the pop-up on the screen and is remembered; the next key closes the pop-up and ends
  // the program.
  h.terminal.Type({KeyF10, "k"});
  EXPECT_TRUE(h.Run(Step::PrintRun));
  EXPECT_EQ(h.printer.failedCloses, 1);
  EXPECT_EQ(h.printer.replayed, "");
  EXPECT_EQ(h.printer.steps.back(), Reset);
  EXPECT_EQ(h.printer.closes, 1);  // the reset's channel; the job was left as it was
  EXPECT_EQ(h.printer.openConnections, 0);
}

TEST(PrintRun, F10WhileTheCloseWaitsForTheSpoolerQuitsAtOnce) {
  Harness h;
  Prepare(h, PrinterKind::Ibm, 1, {Padded("A"), Padded(""), Padded(""), Padded("")});
  bool pressed = false;
  h.printer.whileClosing = [&] {
    // The hook may run more than once while the close is waiting. The exchange makes sure that F10
    // is typed only the first time.
    if (!std::exchange(pressed, true)) h.terminal.TypeAhead(KeyF10);
  };
  EXPECT_TRUE(h.Run(Step::PrintRun));
  // No beep means that no pop-up appeared: giving up the wait because of F10 is not treated as a
  // printer error.
  EXPECT_TRUE(h.terminal.beepTicks.empty());
  EXPECT_EQ(h.printer.steps.size(), 12u);  // the whole label, then the quit path's reset
  EXPECT_EQ(h.printer.steps.back(), Reset);
}

// ---- Real spooler programs, files and sockets through the whole wizard ----

// A session over the host's own printer port, for the steps that need no libraries.
struct HostPrinterSession {
  explicit HostPrinterSession(const std::string& setting, std::chrono::milliseconds limit = std::chrono::seconds(5))
      : port(setting, limit), session(terminal, clock, *disk, port) {}
  bool Run(Step first) {
    // The scripted terminal throws when the program asks for a key and none is left. False
    // therefore means the wizard was still waiting, true that it ended by itself.
    try {
      RunWizard(session, first);
      return true;
    } catch (const testing::ScriptExhausted&) {
      return false;
    }
  }
  std::string Text(int row, int column, int length) {
    std::string shown;
    for (int k = 0; k < length; ++k) shown.push_back(static_cast<char>(session.console.CellAt(row, column + k).ch));
    return shown;
  }
  // The order of these members matters: they are constructed from top to bottom and destroyed in
  // reverse. The terminal uses the clock, the disk uses the root directory, and the session, built
  // from all of them, comes last.
  testing::FakeClock clock;
  testing::MemoryTerminal terminal{clock};
  testing::TempDir root;
  std::unique_ptr<Disk> disk = testing::MakeTestDisk({{'C', root.path()}}, 'C');
  HostPrinterPort port;
  Session session;
};

std::filesystem::path WriteScript(const testing::TempDir& dir, const std::string& name, const std::string& body) {
  auto file = dir.Write(name, "#!/bin/sh\n" + body);
  // The script is started by its path, so it needs the execute permission.
  std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  return file;
}

// What the printer receives for an operation, from the recording printer.
std::string ReferenceBytes(Step first, bool quitAfter) {
  // The recording printer has its own tests above, so its stream can serve as the expected result
  // for real programs, files and sockets. The labels set here must match what those tests prepare:
  // Epson, three labels, ONE and TWO.
  Harness h;
  Prepare(h, PrinterKind::Epson, 3, {Padded("ONE"), Padded("TWO"), Padded(""), Padded("")});
  h.terminal.Type("k");
  // With quitAfter the menu's QUIT is chosen as well, so the stream also includes the reset of the
  // quit path.
  if (quitAfter) h.terminal.Type({KeyUp, KeyEnter});
  h.Run(first);
  return h.printer.bytes;
}

// As lp does with the queue rejecting jobs: while the flag file exists it exits 1 at once,
// without reading. Otherwise it keeps its input.
TEST(Spooler, ARefusedJobShowsThePopupAndAfterAKeyArrivesWholeExactlyOnce) {
  const struct {
    const char* name;
    Step first;
    std::vector<KeyString> keysAfter;  // after the pop-up's key
    std::string expected;
  } cases[] = {
      {"print run", Step::PrintRun, {"k"}, ReferenceBytes(Step::PrintRun, false)},
      {"order form", Step::OrderForm, {}, ReferenceBytes(Step::OrderForm, false)},
      {"quit path's reset", Step::Quit, {}, Reset},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto out = dir.path() / "out";
    // The flag is created anew for each case in a directory of its own, so no case sees a start or
    // a file left by another.
    const auto refuse = dir.Write("out.refuse", "");
    const auto script = WriteScript(dir, "spool",
                                    "echo started >> \"$1.starts\"\n"
                                    "if [ -e \"$1.refuse\" ]; then exit 1; fi\n"
                                    "exec cat >> \"$1\"\n");
    HostPrinterSession run("|" + script.string() + " " + out.string());
    Prepare(run.session.state, PrinterKind::Epson, 3, {Padded("ONE"), Padded("TWO"), Padded(""), Padded("")});
    int popups = 0;
    run.terminal.Then([&] {
      ++popups;
      EXPECT_EQ(run.Text(10, 14, 53), Unavailable);
      // The script exits before it reaches cat, so the refused job has not even created the output
      // file.
      EXPECT_FALSE(std::filesystem::exists(out));
      // From now on the script accepts jobs, so the start that follows the key succeeds.
      std::filesystem::remove(refuse);
    });
    run.terminal.Type("k");
    for (const auto& key : c.keysAfter) run.terminal.Type(key);
    // The result is not checked because it differs by case: the quit path ends the program, while
    // the other two stop at a wait for a key.
    run.Run(c.first);
    EXPECT_EQ(popups, 1);
    // The script appends, so a job that was delivered twice or in part would show up here. The
    // start log proves that there was one refused attempt and one repetition.
    EXPECT_EQ(testing::FileText(out), c.expected);
    EXPECT_EQ(testing::FileText(dir.path() / "out.starts"), "started\nstarted\n");
  }
}

TEST(Spooler, ThePopupKeepsItsWordsAndTheProgramsReasonGoesToTheStateLog) {
  testing::TempDir dir;
  ::setenv("XDG_STATE_HOME", (dir.path() / "state").c_str(), 1);
  const auto out = dir.path() / "out";
  const auto refuse = dir.Write("out.refuse", "");
  // This script reads the whole job before it fails, so the error can only be noticed at the end.
  // Its reason goes to standard error, which must reach the log and not the screen.
  const auto script = WriteScript(dir, "spool",
                                  "if [ -e \"$1.refuse\" ]; then cat >/dev/null;"
                                  " echo 'lp: Error - No default destination' >&2; exit 1; fi\n"
                                  "exec cat >> \"$1\"\n");
  HostPrinterSession run("|" + script.string() + " " + out.string());
  Prepare(run.session.state, PrinterKind::Epson, 1, {Padded("ONE"), Padded(""), Padded(""), Padded("")});
  int popups = 0;
  run.terminal.Then([&] {
    ++popups;
    EXPECT_EQ(run.Text(10, 14, 53), Unavailable);
    std::filesystem::remove(refuse);
  });
  // The first key answers the pop-up, the second the prompt after the repeated print.
  run.terminal.Type("k");
  run.terminal.Type("k");
  run.Run(Step::PrintRun);
  EXPECT_EQ(popups, 1);
  EXPECT_TRUE(testing::FileText(out).starts_with("\x1b@")) << "the repetition printed the job";
  const std::string log = testing::FileText(dir.path() / "state" / "tagsmith" / "printer.log");
  // The log entry joins the printer setting, the program that was run, its exit status and, in
  // brackets, what it wrote to standard error.
  EXPECT_NE(log.find("|" + script.string() + " " + out.string() + ": " + script.string() +
                     " ended with status 1 (lp: Error - No default destination)"),
            std::string::npos)
      << log;
  ::unsetenv("XDG_STATE_HOME");
}

TEST(Spooler, AProgramThatAlwaysFailsBringsThePopupBackUntilF10AndSoDoesTheReset) {
  HostPrinterSession run("|/bin/false");
  Prepare(run.session.state, PrinterKind::Ibm, 1, {Padded("A"), Padded(""), Padded(""), Padded("")});
  int popups = 0;
  auto expectPopup = [&] {
    ++popups;
    EXPECT_EQ(run.Text(10, 14, 53), Unavailable);
  };
  // Three pop-ups are expected: the close of the label job, its repetition after a plain key, and
  // the reset on quitting. F10 followed by a key leaves the second one for the quit path, and the
  // same pair leaves the third one and ends the program. At three beeps each this makes nine.
  run.terminal.Then(expectPopup);
  run.terminal.Type("k");
  run.terminal.Then(expectPopup);  // started again, failed again
  run.terminal.Type({KeyF10, "k"});
  run.terminal.Then(expectPopup);  // the quit path's reset
  run.terminal.Type({KeyF10, "k"});
  EXPECT_TRUE(run.Run(Step::PrintRun));
  EXPECT_EQ(popups, 3);
  EXPECT_EQ(run.terminal.beepTicks.size(), 9u);
}

// F10 pressed while the program waits for a spooler that has taken the whole job but
// does not end: it acts at once, here and again at the quit path's reset.
class F10WhenFlagAppears final : public Terminal {
 public:
  F10WhenFlagAppears(Terminal& inner, std::filesystem::path flag) : inner_(inner), flag_(std::move(flag)) {}
  void Present(const ScreenCells& cells, const CursorState& cursor) override { inner_.Present(cells, cursor); }
  std::vector<KeyString> ReadKeys(std::chrono::milliseconds wait) override {
    // remove returns true only if the file was there, so looking for the flag also uses it up.
    // Each time the script creates it, exactly one F10 is delivered.
    if (std::filesystem::remove(flag_)) return {KeyF10};
    return inner_.ReadKeys(wait);
  }
  void Beep() override { inner_.Beep(); }
  bool IsColor() override { return inner_.IsColor(); }

 private:
  // Only a reference is held, so the wrapped terminal has to outlive this one.
  Terminal& inner_;
  std::filesystem::path flag_;
};

TEST(Spooler, F10WhileTheCloseWaitsForTheSpoolerActsAtOnce) {
  testing::TempDir dir;
  const auto out = dir.path() / "out";
  // The order in the script matters: the process number is written before the flag is touched, so
  // it is on record once F10 can act. exec keeps the same number for sleep, which lets the test
  // stop it at the end.
  const auto script = WriteScript(dir, "slow", "cat >> \"$1\"\necho $$ >> \"$1.pids\"\ntouch \"$1.took\"\nexec sleep 60\n");
  testing::FakeClock clock;
  testing::MemoryTerminal keys{clock};
  F10WhenFlagAppears terminal(keys, dir.path() / "out.took");
  auto disk = testing::MakeTestDisk({{'C', dir.path()}}, 'C');
  // Without the quit key each close would wait 6 x 5 s for the program and then fail.
  HostPrinterPort port("|" + script.string() + " " + out.string());
  Session session(terminal, clock, *disk, port);
  Prepare(session.state, PrinterKind::Epson, 3, {Padded("ONE"), Padded("TWO"), Padded(""), Padded("")});
  // No keys are scripted, so the run can end normally only through the F10 that the flag produces;
  // any other wait for a key would throw.
  RunWizard(session, Step::PrintRun);
  EXPECT_TRUE(keys.beepTicks.empty());  // no pop-up
  EXPECT_EQ(testing::FileText(out), ReferenceBytes(Step::PrintRun, false) + Reset);
  std::istringstream pids(testing::FileText(dir.path() / "out.pids"));
  int count = 0;
  // The program quit without waiting for these processes, so they are still sleeping and have to
  // be ended here. There are two, one for the label job and one for the reset.
  for (pid_t pid; pids >> pid; ++count) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  EXPECT_EQ(count, 2);
}

TEST(FilePrinter, AFileSizeLimitMidJobIsOutOfPaperAndTheFileEndsUpWithTheExactJob) {
  testing::TempDir dir;
  const auto file = dir.path() / "printer.prn";
  HostPrinterSession run(file.string());
  Prepare(run.session.state, PrinterKind::Epson, 100, {Padded("ONE"), Padded("TWO"), Padded(""), Padded("")});
  // 29,990 bytes end inside a band line, which is written in part before EFBIG.
  testing::FileSizeLimit limit(29990);
  // A label is 751 bytes here. After the 5 opening bytes and 39 whole labels, 696 bytes are left:
  // six band lines take 651 of them, and the seventh is cut off after 45 of its 94 bytes.
  run.terminal.Then([&] {
    EXPECT_EQ(run.Text(10, 14, 53), OutOfPaper);
    // Has to happen before the key is taken, since the retry comes straight after it.
    limit.Lift();
  });
  run.terminal.Type({"k", "k"});
  EXPECT_FALSE(run.Run(Step::PrintRun));
  Harness reference;
  Prepare(reference, PrinterKind::Epson, 100, {Padded("ONE"), Padded("TWO"), Padded(""), Padded("")});
  reference.terminal.Type("k");
  reference.Run(Step::PrintRun);
  // The file must equal the uninterrupted stream, so the part of the line written before the error
  // must not remain in front of the repeated line. The recording printer differs here: bytes that
  // reached its paper stay.
  EXPECT_EQ(testing::FileText(file), reference.printer.bytes);
  // Makes sure the job was long enough to meet the limit; 100 labels come to 75,105 bytes.
  EXPECT_GT(reference.printer.bytes.size(), 29990u);
}

TEST(SocketPrinter, RefusedShowsThePopupAndTheRetryPrintsTheWholeJobOnOneConnection) {
  testing::LoopbackPrinter printer;  // bound, not yet listened on
  HostPrinterSession run(printer.Setting());
  Prepare(run.session.state, PrinterKind::Epson, 3, {Padded("ONE"), Padded("TWO"), Padded(""), Padded("")});
  run.terminal.Then([&] {
    EXPECT_EQ(run.Text(10, 14, 53), Unavailable);
    // Starts accepting connections only now, while the pop-up is up, so the first attempt is
    // refused and the retry goes through.
    printer.Serve({{}});
  });
  run.terminal.Type({"k", "k"});
  EXPECT_FALSE(run.Run(Step::PrintRun));
  // The list has one entry for each connection, so this checks both the bytes and that a single
  // connection carried them.
  EXPECT_EQ(printer.Received(), std::vector<std::string>{ReferenceBytes(Step::PrintRun, false)});
}

TEST(SocketPrinter, APrinterThatTakesNothingShowsTheTimeoutPopupWhenTheRunEnds) {
  // Everything fits into the buffers on the way, so only the end of the job can tell.
  std::atomic<bool> hold{true};
  testing::LoopbackPrinter printer({{std::string::npos, &hold}});
  // A limit of 300 ms instead of the default 5 s keeps the wait for the timeout short.
  HostPrinterSession run(printer.Setting(), std::chrono::milliseconds(300));
  Prepare(run.session.state, PrinterKind::Epson, 3, {Padded("ONE"), Padded("TWO"), Padded(""), Padded("")});
  int popups = 0;
  run.terminal.Then([&] {
    ++popups;
    EXPECT_EQ(run.Text(10, 14, 53), "  DEVICE TIMEOUT-PUT PRINTER ONLINE & PRESS ANY KEY  ");
    // Lets the printer start reading before the retry.
    hold = false;
  });
  run.terminal.Type({"k", "k"});
  EXPECT_FALSE(run.Run(Step::PrintRun));
  EXPECT_EQ(popups, 1);
  // One entry with the job in it once: the retry neither opened a second connection nor sent the
  // bytes a second time.
  EXPECT_EQ(printer.Received(), std::vector<std::string>{ReferenceBytes(Step::PrintRun, false)});
}

// ---- The printer setting at start-up, in the real program ----

TEST(StartUp, AFileThatHoldsSomethingElseIsRefusedBeforeTheScreenIsTaken) {
  testing::TempDir dir;
  const auto passwd = dir.Write("passwd", "root:x:0:0:root:/root:/bin/bash\n");
  const auto earlier = dir.Write("earlier.prn", Reset + EpsonSpacing);
  const auto empty = dir.Write("empty.prn", "");
  std::string errors;
  // Runs the real program with one printer setting and returns its exit status, leaving its error
  // text in errors until the next call. Input and output are /dev/null, so a setting that is
  // accepted still ends at the missing terminal. Status 2 thus means a refused setting, and status
  // 1 that the check was passed.
  auto run = [&](const std::string& setting) {
    testing::Environment environment = testing::InheritedEnvironment();
    environment["TAGSMITH_PRINTER"] = setting;
    const testing::ProgramRun program =
        testing::RunTagsmith({}, testing::RunOptions().With(environment).InputFrom("/dev/null").OutputTo("/dev/null"));
    errors = program.errors;
    return program.status;
  };
  EXPECT_EQ(run(passwd.string()), 2);
  EXPECT_EQ(errors, "tagsmith: " + passwd.string() +
                                 ": refusing to print into this file: it is not empty and does not begin with a "
                                 "printer reset (ESC @)\n");
  // The refusal must come before anything is written to the file.
  EXPECT_EQ(testing::FileText(passwd), "root:x:0:0:root:/root:/bin/bash\n");
  EXPECT_EQ(run("socket://printer:0"), 2);
  EXPECT_EQ(errors, "tagsmith: TAGSMITH_PRINTER: 'socket://printer:0' is not socket://HOST:PORT\n");
  // These pass the check and go on to need a terminal, as before.
  for (const std::string& fine : {earlier.string(), empty.string(), (dir.path() / "new.prn").string(), std::string("/dev/null"),
                                 std::string("|cat"), std::string("   "), std::string("socket://127.0.0.1:9100")}) {
    // Accepted are a file that begins with a printer reset, an empty one, one that does not exist
    // yet, a device, a program, a blank setting and a socket address.
    EXPECT_EQ(run(fine), 1) << fine;
    EXPECT_EQ(errors, "tagsmith: this program needs a terminal\n") << fine;
  }
  // Checking the setting must leave no trace: a missing file is not created, and an earlier print
  // file keeps its contents.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "new.prn"));
  EXPECT_EQ(testing::FileText(earlier), Reset + EpsonSpacing);
}

}  // namespace
}  // namespace tagsmith
