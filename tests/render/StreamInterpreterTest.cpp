// The printer model: what each family puts on paper for the streams the program sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "PrinterBytes.h"
#include "render/DotOutput.h"
#include "render/DraftFont.h"
#include "render/StreamInterpreter.h"

namespace tagsmith::render {
namespace {

using namespace testing;

constexpr int RowsPerLabel = 72;
constexpr int TextColumn = 88 + 2 * 12;  // two blank cells after the 88 graphic columns
constexpr int CellColumns = 12;

StreamReading Read(const std::string& bytes, PrinterFamily family) { return InterpretStream(Bytes(bytes), family); }

DotGrid WholeStrip(const StreamReading& reading) {
  return StripGrid(reading.strip, 0, reading.strip.LabelCount());
}

const char* Name(PrinterFamily family) { return FamilyName(family); }

// Absolute positions (units across, units down from the top of the strip) of all dots.
struct Position {
  int x;
  long y;
  bool operator==(const Position&) const = default;
};
std::vector<Position> Positions(const StreamReading& reading) {
  std::vector<Position> positions;
  for (std::size_t label = 0; label < reading.strip.LabelCount(); ++label)
    for (const Dot& dot : reading.strip.Label(label))
      positions.push_back({dot.x, static_cast<long>(label) * LabelHeightUnits + dot.y});
  return positions;
}

std::vector<int> DottedRowsOfColumn(const DotGrid& grid, int column, int fromRow, int toRow) {
  std::vector<int> rows;
  for (int y = fromRow; y < toRow; ++y)
    if (grid.At(column, y)) rows.push_back(y);
  return rows;
}

std::ostream& operator<<(std::ostream& out, const Position& p) { return out << "(" << p.x << ", " << p.y << ")"; }

TEST(StreamInterpreter, GraphicEqualsItsBitmapDotForDotOnBothKinds) {
  // Band bytes that look like commands and line ends must print as dots.
  Bitmap bitmap = RandomBitmap(11);
  PlantBandBytes(bitmap, 0, 0, "\x1b" "2\x1b" "5\x0d\x0a\x1a\x1b" "@");
  for (PrinterFamily family : {PrinterFamily::Ibm, PrinterFamily::Epson}) {
    LabelRun run;
    run.bitmap = bitmap;
    run.lines = {"FIRST", "SECOND", "THIRD", "FOURTH"};
    run.count = 3;
    run.family = family;
    const StreamReading reading = Read(LabelStream(run).bytes, family);
    EXPECT_FALSE(reading.failure) << Name(family);
    EXPECT_TRUE(reading.notes.empty()) << Name(family);
    ASSERT_EQ(reading.strip.LabelCount(), 3u) << Name(family);
    const DotGrid grid = WholeStrip(reading);
    for (int label = 0; label < run.count; ++label) {
      int wrong = 0;
      int inGap = 0;
      for (int row = 0; row < 56; ++row) {
        for (int x = 0; x < 88; ++x) {
          const bool expected = row < BitmapRows && BitmapDot(bitmap, row, x);
          if (grid.At(x, label * RowsPerLabel + row) != expected) ++wrong;
        }
        for (int x = 88; x < TextColumn; ++x) inGap += grid.At(x, label * RowsPerLabel + row) ? 1 : 0;
      }
      EXPECT_EQ(wrong, 0) << Name(family) << " label " << label;
      EXPECT_EQ(inGap, 0) << Name(family) << " label " << label;
    }
  }
}

TEST(StreamInterpreter, LabelPitchFollowsTheSpacingEachFamilyApplies) {
  // One dot at the top left of each label: the dotted rows of column 0 are the label tops.
  Bitmap topDot{};
  SetBitmapDot(topDot, 0, 0);
  struct Case {
    const char* name;
    PrinterFamily streamFor;
    std::optional<std::string> spacing;
    PrinterFamily readAs;
    int pitchRows;
  };
  const Case cases[] = {
      {"IBM run", PrinterFamily::Ibm, std::nullopt, PrinterFamily::Ibm, 72},
      {"Epson run", PrinterFamily::Epson, std::nullopt, PrinterFamily::Epson, 72},
      {"Epson ESC A 9", PrinterFamily::Epson, "\x1b" "A\x09", PrinterFamily::Epson, 81},
      // The IBM printer only stores ESC A until the next ESC 2.
      {"IBM ESC A 9 after ESC 2", PrinterFamily::Ibm, WizardSpacing(PrinterFamily::Ibm) + "\x1b" "A\x09",
       PrinterFamily::Ibm, 72},
      // 7 lines at 1/6 in, and the one LF of the IBM feed: 96/72 in.
      {"IBM run on an Epson printer", PrinterFamily::Ibm, std::nullopt, PrinterFamily::Epson, 96},
      // No ESC 2, so 1/6 in, and the two LFs of the Epson feed: 108/72 in.
      {"Epson run on an IBM printer", PrinterFamily::Epson, std::nullopt, PrinterFamily::Ibm, 108},
  };
  for (const Case& c : cases) {
    LabelRun run;
    run.bitmap = topDot;
    run.lines = {"A", "B", "C", ""};
    run.count = 3;
    run.family = c.streamFor;
    run.spacing = c.spacing;
    const StreamReading reading = Read(LabelStream(run).bytes, c.readAs);
    const DotGrid grid = WholeStrip(reading);
    const std::vector<int> tops = DottedRowsOfColumn(grid, 0, 0, grid.height);
    EXPECT_EQ(tops, (std::vector<int>{0, c.pitchRows, 2 * c.pitchRows})) << c.name;
    // The strip ends where the paper stopped, at the next whole label.
    const std::size_t expectedLabels = static_cast<std::size_t>((3 * c.pitchRows + RowsPerLabel - 1) / RowsPerLabel);
    EXPECT_EQ(reading.strip.LabelCount(), expectedLabels) << c.name;
  }
}

TEST(StreamInterpreter, BandsTouchAtTheWizardSpacingAndShowGapsAtNineSeventySeconds) {
  // Band b starts spacing * b rows down; bands 0-5 have 8 rows of the full bitmap, band 6 four.
  auto bandRows = [](int spacingRows) {
    std::vector<int> rows;
    for (int band = 0; band < 7; ++band)
      for (int k = 0; k < (band < 6 ? 8 : 4); ++k) rows.push_back(band * spacingRows + k);
    return rows;
  };
  struct Case {
    const char* name;
    PrinterFamily family;
    std::optional<std::string> spacing;
    int spacingRows;
  };
  const Case cases[] = {
      {"IBM", PrinterFamily::Ibm, std::nullopt, 8},
      {"Epson", PrinterFamily::Epson, std::nullopt, 8},
      {"Epson ESC A 9", PrinterFamily::Epson, "\x1b" "A\x09", 9},
  };
  for (const Case& c : cases) {
    LabelRun run;
    run.bitmap = FullBitmap();
    run.family = c.family;
    run.spacing = c.spacing;
    const DotGrid grid = WholeStrip(Read(LabelStream(run).bytes, c.family));
    for (int column : {0, 43, 87})
      EXPECT_EQ(DottedRowsOfColumn(grid, column, 0, grid.height), bandRows(c.spacingRows)) << c.name << " column " << column;
  }
}

TEST(StreamInterpreter, TextStartsTwoCellsAfterTheGraphicOnTheChosenBands) {
  struct Case {
    const char* name;
    LabelLines lines;
    std::vector<int> textBands;
    std::vector<std::size_t> letters;  // letters on each text band
  };
  const Case cases[] = {
      {"three lines", {"HHH", "HH", "H", "    "}, {2, 4, 6}, {3, 2, 1}},
      {"four lines", {"H", "HHHHH", "HH", "HHHH"}, {1, 3, 5, 7}, {1, 5, 2, 4}},
      {"four lines, the second blank", {"HH", "", "H", "H"}, {1, 3, 5, 7}, {2, 0, 1, 1}},
  };
  for (PrinterFamily family : {PrinterFamily::Ibm, PrinterFamily::Epson}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + Name(family));
      LabelRun run;
      run.lines = c.lines;
      run.family = family;
      const DotGrid grid = WholeStrip(Read(LabelStream(run).bytes, family));
      for (int band = 1; band <= 7; ++band) {
        const int top = 8 * (band - 1);
        const auto found = std::find(c.textBands.begin(), c.textBands.end(), band);
        const std::size_t letters = found == c.textBands.end() ? 0 : c.letters[static_cast<std::size_t>(found - c.textBands.begin())];
        std::set<int> cells;
        int firstColumn = grid.width, topRow = grid.height, bottomRow = -1;
        for (int y = top; y < top + 8; ++y) {
          for (int x = 88; x < grid.width; ++x) {
            if (!grid.At(x, y)) continue;
            cells.insert((x - TextColumn) / CellColumns);
            firstColumn = std::min(firstColumn, x);
            topRow = std::min(topRow, y);
            bottomRow = std::max(bottomRow, y);
          }
        }
        EXPECT_EQ(cells.size(), letters) << "band " << band;
        if (letters == 0) continue;
        EXPECT_GE(firstColumn, TextColumn) << "band " << band;
        EXPECT_LT(firstColumn, TextColumn + CellColumns) << "band " << band;
        EXPECT_EQ(topRow, top) << "band " << band;
        EXPECT_EQ(*cells.rbegin(), static_cast<int>(letters) - 1) << "band " << band;
      }
    }
  }
}

TEST(StreamInterpreter, BoldPrintsTwiceOneDotToTheRight) {
  const std::string stream = "\x1b@I\r\n\x1b" "EI\r\n\x1b" "FI\r\n";
  const DotGrid grid = WholeStrip(Read(stream, PrinterFamily::Epson));
  auto line = [&](int index) {
    std::set<std::pair<int, int>> dots;
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 24; ++x)
        if (grid.At(x, index * 12 + y)) dots.insert({x, y});
    return dots;
  };
  const auto plain = line(0);
  ASSERT_FALSE(plain.empty());
  std::set<std::pair<int, int>> bold = plain;
  for (const auto& [x, y] : plain) bold.insert({x + 1, y});
  EXPECT_EQ(line(1), bold);
  EXPECT_EQ(line(2), plain);
}

TEST(StreamInterpreter, OrderFormLinesAreOneSixthInchApart) {
  // The form's empty lines, counted from 1; the other lines of its 27 print something.
  const std::set<std::size_t> emptyLines = {1, 2, 3, 4, 5, 7, 9, 11, 12, 14, 19, 25};
  constexpr std::size_t FormLines = 27;
  constexpr int LineRows = 12;
  for (PrinterFamily family : {PrinterFamily::Ibm, PrinterFamily::Epson}) {
    const StreamReading reading = Read(OrderFormStream(), family);
    EXPECT_FALSE(reading.failure) << Name(family);
    // 27 lines of 1/6 in: 4.5 in of paper.
    EXPECT_EQ(reading.strip.LabelCount(), 5u) << Name(family);
    const DotGrid grid = WholeStrip(reading);
    std::vector<int> dotsPerLine(FormLines, 0);
    int strayDots = 0;
    for (int y = 0; y < grid.height; ++y)
      for (int x = 0; x < grid.width; ++x)
        if (grid.At(x, y)) {
          const std::size_t line = static_cast<std::size_t>(y / LineRows);
          if (y % LineRows >= 9 || line >= FormLines) ++strayDots;
          else ++dotsPerLine[line];
        }
    EXPECT_EQ(strayDots, 0) << Name(family);
    for (std::size_t i = 0; i < FormLines; ++i)
      EXPECT_EQ(dotsPerLine[i] == 0, emptyLines.contains(i + 1)) << Name(family) << " line " << i + 1;
    // The underscores of the NAME line begin in column 19 of the line.
    const int underscoreRow = 5 * LineRows + GlyphRows - 1;
    int first = -1;
    for (int x = 0; x < grid.width && first < 0; ++x)
      if (grid.At(x, underscoreRow)) first = x;
    EXPECT_GE(first, 18 * CellColumns) << Name(family);
    EXPECT_LT(first, 19 * CellColumns) << Name(family);
    // Lines of up to 76 characters do not fit the 4 1/2 in strip, and that is said.
    ASSERT_EQ(reading.notes.size(), 1u) << Name(family);
    EXPECT_NE(reading.notes[0].text.find("beyond the 4.5 in"), std::string::npos) << Name(family);
  }
}

TEST(StreamInterpreter, CommandsNotInterpretedAreReportedOnceWithTheirOffset) {
  // 0-1 reset, 2 A, 3-4 ESC z, 5 B, 6-8 ESC W 1, 9 C, 10-11 ESC z, 12 SO, 13 D.
  const std::string stream = "\x1b@A\x1bzB\x1bW\x01" "C\x1bz\x0e" "D\r\n";
  const StreamReading reading = Read(stream, PrinterFamily::Epson);
  EXPECT_FALSE(reading.failure);
  ASSERT_EQ(reading.notes.size(), 3u);
  EXPECT_EQ(reading.notes[0].offset, 3u);
  EXPECT_EQ(reading.notes[0].text, "unknown command ESC z (1B 7A); skipped");
  EXPECT_EQ(reading.notes[0].repeats, 1u);
  EXPECT_EQ(reading.notes[1].offset, 6u);
  EXPECT_EQ(reading.notes[1].text, "ESC W (1B 57) and its parameters not interpreted; skipped");
  EXPECT_EQ(reading.notes[1].repeats, 0u);
  EXPECT_EQ(reading.notes[2].offset, 12u);
  EXPECT_EQ(reading.notes[2].text, "control code 0E is not interpreted; ignored");
  // What was skipped took no room: A B C D stand in the first four cells.
  std::set<int> cells;
  for (const Position& p : Positions(reading)) cells.insert(p.x / (CellColumns * UnitsPerDotColumn));
  EXPECT_EQ(cells, (std::set<int>{0, 1, 2, 3}));
}

TEST(StreamInterpreter, StreamCutInsideACommandIsAFailureAtThatCommand) {
  for (PrinterFamily family : {PrinterFamily::Ibm, PrinterFamily::Epson}) {
    LabelRun run;
    run.bitmap = RandomBitmap(3);
    run.lines = {"ONE", "TWO", "THREE", "FOUR"};
    run.family = family;
    const BuiltStream stream = LabelStream(run);
    std::vector<std::size_t> wrong;
    for (std::size_t cut = 0; cut <= stream.bytes.size(); ++cut) {
      const StreamReading reading = Read(stream.bytes.substr(0, cut), family);
      const auto next = std::lower_bound(stream.commandStarts.begin(), stream.commandStarts.end(), cut);
      const bool atBoundary = next != stream.commandStarts.end() && *next == cut;
      if (atBoundary) {
        if (reading.failure) wrong.push_back(cut);
      } else if (!reading.failure || reading.failure->offset != *(next - 1)) {
        wrong.push_back(cut);
      }
    }
    EXPECT_TRUE(wrong.empty()) << Name(family) << ": first wrong cut " << (wrong.empty() ? 0 : wrong[0]);
  }
  struct Case {
    std::string bytes;
    std::string failure;
  };
  const Case cases[] = {
      {"\x1b@\x1b", "the stream ends after ESC"},
      {"\x1b@\x1b" "A", "the stream ends inside ESC A (1B 41), before its parameter"},
      {"\x1b@\x1bL\x58", "the stream ends inside ESC L (1B 4C), before its column count"},
      {"\x1b@\x1bL\x58" + std::string(1, '\0') + "\x01\x02", "the stream ends inside ESC L (1B 4C): 88 columns announced, 2 sent"},
  };
  for (const Case& c : cases) {
    const StreamReading reading = Read(c.bytes, PrinterFamily::Ibm);
    ASSERT_TRUE(reading.failure) << c.failure;
    EXPECT_EQ(reading.failure->offset, 2u) << c.failure;
    EXPECT_EQ(reading.failure->text, c.failure);
  }
}

TEST(StreamInterpreter, AutoChoosesIbmOnlyForTheIbmSpacingCommands) {
  LabelRun ibm;
  ibm.family = PrinterFamily::Ibm;
  LabelRun epson;
  epson.family = PrinterFamily::Epson;
  LabelRun disguised = epson;
  PlantBandBytes(disguised.bitmap, 2, 10, "\x1b" "2\x1b" "5\x01");
  struct Case {
    const char* name;
    std::string bytes;
    PrinterFamily expected;
    std::string reason;
  };
  const Case cases[] = {
      {"IBM run", LabelStream(ibm).bytes, PrinterFamily::Ibm, "it uses ESC 2 (1B 32) at offset 5"},
      {"Epson run", LabelStream(epson).bytes, PrinterFamily::Epson, "it uses neither ESC 2 nor ESC 5"},
      {"ESC 2 and ESC 5 inside graphics", LabelStream(disguised).bytes, PrinterFamily::Epson, "it uses neither ESC 2 nor ESC 5"},
      {"ESC 5 alone", "\x1b@\x1b" "5\x01", PrinterFamily::Ibm, "it uses ESC 5 (1B 35) at offset 2"},
      {"ESC 2 inside ESC * data", "\x1b*\x01\x02" + std::string(1, '\0') + "\x1b" "2", PrinterFamily::Epson,
       "it uses neither ESC 2 nor ESC 5"},
      {"order form", OrderFormStream(), PrinterFamily::Epson, "it uses neither ESC 2 nor ESC 5"},
      {"empty", "", PrinterFamily::Epson, "it uses neither ESC 2 nor ESC 5"},
  };
  for (const Case& c : cases) {
    const FamilyGuess guess = GuessPrinterFamily(Bytes(c.bytes));
    EXPECT_EQ(guess.family, c.expected) << c.name;
    EXPECT_EQ(guess.reason, c.reason) << c.name;
  }
}

TEST(StreamInterpreter, GraphicsDensitiesPlaceColumnsOnTheirGrid) {
  const std::string threeTopDots = "\x03" + std::string(1, '\0') + "\x80\x80\x80";
  struct Case {
    const char* name;
    PrinterFamily family;
    std::string bytes;
    std::vector<int> xs;  // in 1/720 in
  };
  const Case cases[] = {
      {"ESC K 60 dpi", PrinterFamily::Ibm, "\x1bK" + threeTopDots, {0, 12, 24}},
      {"ESC L 120 dpi", PrinterFamily::Ibm, "\x1bL" + threeTopDots, {0, 6, 12}},
      {"ESC Y 120 dpi, no dot after a dot", PrinterFamily::Epson, "\x1bY" + threeTopDots, {0, 12}},
      {"ESC Z 240 dpi", PrinterFamily::Epson, "\x1bZ" + threeTopDots, {0, 3, 6}},
      {"ESC * 0", PrinterFamily::Epson, std::string("\x1b*\x00", 3) + threeTopDots, {0, 12, 24}},
      {"ESC * 1", PrinterFamily::Epson, std::string("\x1b*\x01", 3) + threeTopDots, {0, 6, 12}},
      {"ESC * 2", PrinterFamily::Epson, std::string("\x1b*\x02", 3) + threeTopDots, {0, 12}},
      {"ESC * 3", PrinterFamily::Epson, std::string("\x1b*\x03", 3) + threeTopDots, {0, 3, 6}},
      {"ESC * 4 80 dpi", PrinterFamily::Epson, std::string("\x1b*\x04", 3) + threeTopDots, {0, 9, 18}},
      {"ESC * 5 72 dpi", PrinterFamily::Epson, std::string("\x1b*\x05", 3) + threeTopDots, {0, 10, 20}},
      {"ESC * 6 90 dpi", PrinterFamily::Epson, std::string("\x1b*\x06", 3) + threeTopDots, {0, 8, 16}},
      {"ESC * 7 144 dpi", PrinterFamily::Epson, std::string("\x1b*\x07", 3) + threeTopDots, {0, 5, 10}},
  };
  for (const Case& c : cases) {
    const StreamReading reading = Read(c.bytes, c.family);
    std::vector<int> xs;
    for (const Position& p : Positions(reading)) {
      EXPECT_EQ(p.y, 0) << c.name;
      xs.push_back(p.x);
    }
    EXPECT_EQ(xs, c.xs) << c.name;
    EXPECT_TRUE(reading.notes.empty()) << c.name;
  }
  // An IBM printer has no ESC *.
  const StreamReading ibm = Read(std::string("\x1b*\x01", 3) + threeTopDots, PrinterFamily::Ibm);
  ASSERT_FALSE(ibm.notes.empty());
  EXPECT_EQ(ibm.notes[0].text, "unknown command ESC * (1B 2A); skipped");
}

TEST(StreamInterpreter, LineSpacingCommandsOfEachFamily) {
  const std::string dot = "\x1bK\x01" + std::string(1, '\0') + "\x80";  // one dot, 1/60 in wide
  struct Case {
    const char* name;
    PrinterFamily family;
    std::string between;  // sent after the first dot, before the second
    std::string setup;
    Position second;
  };
  const Case cases[] = {
      {"Epson ESC A 8", PrinterFamily::Epson, "\r\n", "\x1b" "A\x08", {0, 24}},
      {"IBM ESC A 8 is only stored", PrinterFamily::Ibm, "\r\n", "\x1b" "A\x08", {0, 36}},
      {"IBM ESC A 8 ESC 2", PrinterFamily::Ibm, "\r\n", "\x1b" "A\x08\x1b" "2", {0, 24}},
      {"IBM automatic line feed on CR", PrinterFamily::Ibm, "\r", "\x1b" "A\x04\x1b" "2\x1b" "5\x01", {0, 12}},
      {"IBM CR LF with automatic feed", PrinterFamily::Ibm, "\r\n", "\x1b" "A\x04\x1b" "2\x1b" "5\x01", {0, 24}},
      {"IBM automatic feed turned off", PrinterFamily::Ibm, "\r", "\x1b" "5\x01\x1b" "5" + std::string(1, '\0'), {0, 0}},
      {"Epson ESC 5 feeds nothing on CR", PrinterFamily::Epson, "\r", "\x1b" "A\x04\x1b" "5", {0, 0}},
      {"Epson ESC 2 is 1/6 in", PrinterFamily::Epson, "\r\n", "\x1b" "A\x04\x1b" "2", {0, 36}},
      {"ESC 0", PrinterFamily::Epson, "\r\n", "\x1b" "0", {0, 27}},
      {"ESC 1", PrinterFamily::Ibm, "\r\n", "\x1b" "1", {0, 21}},
      {"ESC 3 n", PrinterFamily::Ibm, "\r\n", "\x1b" "3\x1e", {0, 30}},
      {"ESC @ restores 1/6 in", PrinterFamily::Epson, "\r\n", "\x1b" "A\x08\x1b@", {0, 36}},
      {"ESC J feeds without a carriage return", PrinterFamily::Epson, "\x1bJ\x32", "", {12, 50}},
      {"Epson LF returns the carriage", PrinterFamily::Epson, "\n", "", {0, 36}},
      {"IBM LF only feeds", PrinterFamily::Ibm, "\n", "", {12, 36}},
      {"form feed to the next 11 in form", PrinterFamily::Epson, "\f", "", {0, 11 * 216}},
  };
  for (const Case& c : cases) {
    const StreamReading reading = Read(c.setup + dot + c.between + dot, c.family);
    const std::vector<Position> dots = Positions(reading);
    ASSERT_EQ(dots.size(), 2u) << c.name;
    EXPECT_EQ(dots[0], (Position{0, 0})) << c.name;
    EXPECT_EQ(dots[1], c.second) << c.name;
  }
}

TEST(StreamInterpreter, FormFeedStartsANewFormAndTheStripEndsAtTheLastLabel) {
  const StreamReading reading = Read("\x1b@A\fB\r\n", PrinterFamily::Epson);
  EXPECT_EQ(reading.strip.formStarts, (std::vector<std::size_t>{11}));
  ASSERT_EQ(reading.strip.LabelCount(), 12u);
  for (std::size_t label = 1; label < 11; ++label) EXPECT_TRUE(reading.strip.Label(label).empty()) << label;
  EXPECT_FALSE(reading.strip.Label(11).empty());
  // Blank labels are one content, kept once.
  EXPECT_EQ(reading.strip.labels[1], reading.strip.labels[10]);
}

TEST(StreamInterpreter, LongLinesRunOffTheStripAndWrapAtEightInches) {
  const StreamReading reading = Read("\x1b@" + std::string(81, 'H'), PrinterFamily::Epson);
  std::set<int> firstLineCells, secondLineCells;
  for (const Position& p : Positions(reading)) {
    const int cell = p.x / (CellColumns * UnitsPerDotColumn);
    (p.y < 36 ? firstLineCells : secondLineCells).insert(cell);
  }
  // 45 cells fit 4 1/2 in; the 81st letter starts the next line at 1/6 in.
  EXPECT_EQ(firstLineCells.size(), 45u);
  EXPECT_EQ(*firstLineCells.rbegin(), 44);
  EXPECT_EQ(secondLineCells, (std::set<int>{0}));
  ASSERT_EQ(reading.notes.size(), 1u);
  EXPECT_EQ(reading.notes[0].offset, 2u + 45u);
  EXPECT_EQ(reading.notes[0].text, "printing beyond the 4.5 in width of the labels; not shown");
}

TEST(StreamInterpreter, UpperHalfOfTheCodeTableByFamily) {
  struct Case {
    const char* name;
    PrinterFamily family;
    std::uint8_t code;
    Glyph expected;
  };
  const Case cases[] = {
      {"IBM C cedilla", PrinterFamily::Ibm, 0x80, DraftGlyph(0x80)},
      {"IBM box corner", PrinterFamily::Ibm, 0xC9, DraftGlyph(0xC9)},
      {"IBM peseta, not drawn", PrinterFamily::Ibm, 0x9E, PlaceholderGlyph()},
      {"Epson italic A", PrinterFamily::Epson, 0xC1, ItalicOf(DraftGlyph('A'))},
      {"Epson upper control code", PrinterFamily::Epson, 0x8D, PlaceholderGlyph()},
  };
  for (const Case& c : cases) {
    const StreamReading reading = Read(std::string(1, static_cast<char>(c.code)), c.family);
    std::set<std::pair<int, long>> printed, expected;
    for (const Position& p : Positions(reading)) printed.insert({p.x / UnitsPerDotColumn, p.y / UnitsPerDotRow});
    for (int row = 0; row < GlyphRows; ++row)
      for (int column = 0; column < GlyphColumns; ++column)
        if (c.expected.At(column, row)) expected.insert({column, row});
    EXPECT_FALSE(expected.empty()) << c.name;
    EXPECT_EQ(printed, expected) << c.name;
  }
}

TEST(StreamInterpreter, RepeatedLabelsAreKeptOnce) {
  LabelRun run;
  run.bitmap = RandomBitmap(5);
  run.lines = {"SAME", "EVERY", "TIME", ""};
  run.count = 50;
  const StreamReading reading = Read(LabelStream(run).bytes, PrinterFamily::Ibm);
  ASSERT_EQ(reading.strip.LabelCount(), 50u);
  EXPECT_EQ(reading.strip.contents.size(), 1u);
}

}  // namespace
}  // namespace tagsmith::render
