// The printer model: what each family puts on paper for the streams the program sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "PrinterBytes.h"
#include "render/DraftFont.h"
#include "render/StreamInterpreter.h"

namespace tagsmith::render {
namespace {

using namespace testing;

// One inch of paper in dot rows of 1/72 in. It is also the height of one label in the strip, so
// label n begins at row 72 * n.
constexpr int RowsPerLabel = 72;
constexpr int TextColumn = 88 + 2 * 12;  // two blank cells after the 88 graphic columns
constexpr int CellColumns = 12;

// Forces the family, so a test that goes through here does not depend on how a run is judged from
// its bytes. The tests of judging call GuessRunFamily or ReadStrip themselves.
StripReading Read(const std::string& bytes, PrinterKind family) { return ReadStrip(bytes, family); }

// Returns a reference into the reading. Callers that pass a temporary must store the result in a
// DotGrid by value, as they do here; a reference would dangle once the reading is gone.
const DotGrid& WholeStrip(const StripReading& reading) { return reading.grid; }

const char* Name(PrinterKind family) { return FamilyName(family); }

// Absolute positions (units across, units down from the top of the strip) of all dots:
// the top left corner of each dot's cell on the grid, row by row.
struct Position {
  // Across, a unit is 1/720 in, so a dot column is 6 units and a character cell of 12 columns is
  // 72.
  int x;
  // Down, a unit is 1/216 in, so a dot row is 3 units and a line of 1/6 in is 36.
  long y;
  bool operator==(const Position&) const = default;
};
// The order is top to bottom and then left to right. Tests that index the result or compare it
// with a list rely on that, and a dot struck twice appears once because the grid holds only on or
// off.
std::vector<Position> Positions(const StripReading& reading) {
  std::vector<Position> positions;
  for (int y = 0; y < reading.grid.height; ++y)
    for (int x = 0; x < reading.grid.width; ++x)
      if (reading.grid.At(x, y)) positions.push_back({x * UnitsPerDotColumn, static_cast<long>(y) * UnitsPerDotRow});
  return positions;
}
// Where a dot struck at p is kept: in the cell it starts in.
Position OnGrid(Position p) {
  // Integer division drops the part of a cell that is left over: a strike at (9, 50) is kept at
  // (6, 48), which is column 1, row 16.
  return {p.x / UnitsPerDotColumn * UnitsPerDotColumn, p.y / UnitsPerDotRow * UnitsPerDotRow};
}

// The range takes in fromRow and leaves out toRow. A column without dots gives an empty list.
std::vector<int> DottedRowsOfColumn(const DotGrid& grid, int column, int fromRow, int toRow) {
  std::vector<int> rows;
  for (int y = fromRow; y < toRow; ++y)
    if (grid.At(column, y)) rows.push_back(y);
  return rows;
}

// Lets a failed comparison print its positions as coordinates rather than as raw bytes.
std::ostream& operator<<(std::ostream& out, const Position& p) { return out << "(" << p.x << ", " << p.y << ")"; }

TEST(StreamInterpreter, GraphicEqualsItsBitmapDotForDotOnBothKinds) {
  // Band bytes that look like commands and line ends must print as dots.
  Bitmap bitmap = RandomBitmap(11);
  // The literals are split because a hex escape takes in every hex digit that follows: "\x1b2"
  // would be one escape with the value 1B2, not ESC and the digit 2.
  PlantBandBytes(bitmap, 0, 0, "\x1b" "2\x1b" "5\x0d\x0a\x1a\x1b" "@");
  for (PrinterKind family : {PrinterKind::Ibm, PrinterKind::Epson}) {
    LabelRun run;
    run.bitmap = bitmap;
    run.lines = {"FIRST", "SECOND", "THIRD", "FOURTH"};
    run.count = 3;
    run.family = family;
    const StripReading reading = Read(LabelStream(run).bytes, family);
    EXPECT_FALSE(reading.failure) << Name(family);
    EXPECT_TRUE(reading.notes.empty()) << Name(family);
    ASSERT_EQ(reading.labels, 3u) << Name(family);
    const DotGrid grid = WholeStrip(reading);
    for (int label = 0; label < run.count; ++label) {
      int wrong = 0;
      int inGap = 0;
      // The 56 rows are seven bands of 8, more than the bitmap fills. Rows from BitmapRows on must
      // be blank in the graphic columns, and the test on row comes first so that BitmapDot is not
      // asked for a row outside the bitmap.
      for (int row = 0; row < 56; ++row) {
        for (int x = 0; x < 88; ++x) {
          const bool expected = row < BitmapRows && BitmapDot(bitmap, row, x);
          if (grid.At(x, label * RowsPerLabel + row) != expected) ++wrong;
        }
        // Columns 88 to 111 are the two blank cells. A dot here means that the graphic ran too
        // wide or the text began too early.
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
  // Text begins at column 112, so this dot is the only thing a label puts in column 0.
  SetBitmapDot(topDot, 0, 0);
  struct Case {
    const char* name;
    PrinterKind streamFor;
    std::optional<std::string> spacing;
    PrinterKind readAs;
    int pitchRows;
  };
  // The pitch is the sum of a label's line feeds. Read as Epson, an Epson run makes nine equal
  // ones, seven after the bands and two to feed the label: 9 * 8 = 72 rows at the wizard's spacing
  // and 9 * 9 = 81 after ESC A 9.
  const Case cases[] = {
      {"IBM run", PrinterKind::Ibm, std::nullopt, PrinterKind::Ibm, 72},
      {"Epson run", PrinterKind::Epson, std::nullopt, PrinterKind::Epson, 72},
      {"Epson ESC A 9", PrinterKind::Epson, "\x1b" "A\x09", PrinterKind::Epson, 81},
      // The IBM printer only stores ESC A until the next ESC 2.
      {"IBM ESC A 9 after ESC 2", PrinterKind::Ibm, WizardSpacing(PrinterKind::Ibm) + "\x1b" "A\x09",
       PrinterKind::Ibm, 72},
      // 7 lines at 1/6 in, and the one LF of the IBM feed: 96/72 in.
      {"IBM run on an Epson printer", PrinterKind::Ibm, std::nullopt, PrinterKind::Epson, 96},
      // No ESC 2, so 1/6 in, and the two LFs of the Epson feed: 108/72 in.
      {"Epson run on an IBM printer", PrinterKind::Epson, std::nullopt, PrinterKind::Ibm, 108},
  };
  for (const Case& c : cases) {
    LabelRun run;
    run.bitmap = topDot;
    run.lines = {"A", "B", "C", ""};
    run.count = 3;
    run.family = c.streamFor;
    run.spacing = c.spacing;
    const StripReading reading = Read(LabelStream(run).bytes, c.readAs);
    const DotGrid grid = WholeStrip(reading);
    const std::vector<int> tops = DottedRowsOfColumn(grid, 0, 0, grid.height);
    EXPECT_EQ(tops, (std::vector<int>{0, c.pitchRows, 2 * c.pitchRows})) << c.name;
    // The strip ends where the paper stopped, at the next whole label.
    const std::size_t expectedLabels = static_cast<std::size_t>((3 * c.pitchRows + RowsPerLabel - 1) / RowsPerLabel);
    // Rounded up to whole labels: a pitch of 81 gives 243 rows and (243 + 71) / 72 = 4 labels,
    // while 72 gives 216 rows and exactly 3.
    EXPECT_EQ(reading.labels, expectedLabels) << c.name;
  }
}

TEST(StreamInterpreter, BandsTouchAtTheWizardSpacingAndShowGapsAtNineSeventySeconds) {
  // Band b starts spacing * b rows down; bands 0-5 have 8 rows of the full bitmap, band 6 four.
  auto bandRows = [](int spacingRows) {
    // At a spacing of 8 the rows run from 0 to 51 without a break. At 9, band 0 covers rows 0-7
    // and band 1 rows 9-16, so row 8 stays blank, and band 6 ends at row 57.
    std::vector<int> rows;
    for (int band = 0; band < 7; ++band)
      for (int k = 0; k < (band < 6 ? 8 : 4); ++k) rows.push_back(band * spacingRows + k);
    return rows;
  };
  struct Case {
    const char* name;
    PrinterKind family;
    std::optional<std::string> spacing;
    int spacingRows;
  };
  const Case cases[] = {
      {"IBM", PrinterKind::Ibm, std::nullopt, 8},
      {"Epson", PrinterKind::Epson, std::nullopt, 8},
      {"Epson ESC A 9", PrinterKind::Epson, "\x1b" "A\x09", 9},
  };
  for (const Case& c : cases) {
    LabelRun run;
    run.bitmap = FullBitmap();
    run.family = c.family;
    run.spacing = c.spacing;
    const DotGrid grid = WholeStrip(Read(LabelStream(run).bytes, c.family));
    // The left edge, the middle and the right edge of the 88 graphic columns. The whole height of
    // the strip is searched, so a dot below the last band fails too.
    for (int column : {0, 43, 87})
      EXPECT_EQ(DottedRowsOfColumn(grid, column, 0, grid.height), bandRows(c.spacingRows)) << c.name << " column " << column;
  }
}

TEST(StreamInterpreter, TextStartsTwoCellsAfterTheGraphicOnTheChosenBands) {
  struct Case {
    const char* name;
    LabelLines lines;
    // Bands are counted from 1, so band b covers rows 8 * (b - 1) to 8 * b - 1. This list and
    // letters run in parallel and must have the same length.
    std::vector<int> textBands;
    std::vector<std::size_t> letters;  // letters on each text band
  };
  // Three lines go on the even bands and four on the odd ones. A last line of spaces alone counts
  // as no line, but a blank line before a filled one keeps its band, as the 0 letters on band 3
  // show.
  const Case cases[] = {
      {"three lines", {"HHH", "HH", "H", "    "}, {2, 4, 6}, {3, 2, 1}},
      {"four lines", {"H", "HHHHH", "HH", "HHHH"}, {1, 3, 5, 7}, {1, 5, 2, 4}},
      {"four lines, the second blank", {"HH", "", "H", "H"}, {1, 3, 5, 7}, {2, 0, 1, 1}},
  };
  for (PrinterKind family : {PrinterKind::Ibm, PrinterKind::Epson}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + Name(family));
      LabelRun run;
      run.lines = c.lines;
      run.family = family;
      const DotGrid grid = WholeStrip(Read(LabelStream(run).bytes, family));
      // All seven bands are visited, not just the chosen ones, so text on a wrong band is found
      // where 0 letters are expected.
      for (int band = 1; band <= 7; ++band) {
        const int top = 8 * (band - 1);
        const auto found = std::find(c.textBands.begin(), c.textBands.end(), band);
        const std::size_t letters = found == c.textBands.end() ? 0 : c.letters[static_cast<std::size_t>(found - c.textBands.begin())];
        std::set<int> cells;
        int firstColumn = grid.width, topRow = grid.height, bottomRow = -1;
        for (int y = top; y < top + 8; ++y) {
          for (int x = 88; x < grid.width; ++x) {
            if (!grid.At(x, y)) continue;
            // A dot at column 130 gives (130 - 112) / 12 = cell 1. The division rounds toward
            // zero, so a stray dot in columns 101-111 would pass as cell 0; the check of
            // firstColumn below is what catches it.
            cells.insert((x - TextColumn) / CellColumns);
            firstColumn = std::min(firstColumn, x);
            topRow = std::min(topRow, y);
            bottomRow = std::max(bottomRow, y);
          }
        }
        EXPECT_EQ(cells.size(), letters) << "band " << band;
        // The checks that follow need at least one dot: rbegin of an empty set must not be read.
        if (letters == 0) continue;
        EXPECT_GE(firstColumn, TextColumn) << "band " << band;
        EXPECT_LT(firstColumn, TextColumn + CellColumns) << "band " << band;
        EXPECT_EQ(topRow, top) << "band " << band;
        // Together with the number of cells, this shows that the letters stand side by side: three
        // cells of which the last is 2 can only be 0, 1 and 2.
        EXPECT_EQ(*cells.rbegin(), static_cast<int>(letters) - 1) << "band " << band;
      }
    }
  }
}

TEST(StreamInterpreter, BoldPrintsTwiceOneDotToTheRight) {
  // The same letter before, during and after bold, each on its own line. E and F are hex digits,
  // so they are kept apart from the escape before them.
  const std::string stream = "\x1b@I\r\n\x1b" "EI\r\n\x1b" "FI\r\n";
  const DotGrid grid = WholeStrip(Read(stream, PrinterKind::Epson));
  // Takes the dots of one line relative to its own top, so that the lines can be compared. The
  // window is two cells wide, which leaves room for the strike that bold moves to the right.
  auto line = [&](int index) {
    std::set<std::pair<int, int>> dots;
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 24; ++x)
        if (grid.At(x, index * 12 + y)) dots.insert({x, y});
    return dots;
  };
  const auto plain = line(0);
  // Without this, a printer that drew nothing would pass, since three empty sets are equal.
  ASSERT_FALSE(plain.empty());
  // The union of the plain letter and its copy one column on. Where the two overlap the set keeps
  // a single dot, as the paper does.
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
  for (PrinterKind family : {PrinterKind::Ibm, PrinterKind::Epson}) {
    const StripReading reading = Read(OrderFormStream(), family);
    EXPECT_FALSE(reading.failure) << Name(family);
    // 27 lines of 1/6 in: 4.5 in of paper.
    EXPECT_EQ(reading.labels, 5u) << Name(family);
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
    // The line searched has index 5, the sixth of the form and the first that prints. On the
    // lowest glyph row the first dot from the left must belong to an underscore, in cell 18, which
    // is columns 216-227. If the row is blank, first stays -1 and the check fails.
    int first = -1;
    for (int x = 0; x < grid.width && first < 0; ++x)
      if (grid.At(x, underscoreRow)) first = x;
    EXPECT_GE(first, 18 * CellColumns) << Name(family);
    EXPECT_LT(first, 19 * CellColumns) << Name(family);
    // Every line whole, up to the 8 in of the carriage: each ends in the cell of its last
    // character, as the program sends it.
    EXPECT_TRUE(reading.notes.empty()) << Name(family);
    const std::vector<OutputStep>& steps = OrderFormSteps();
    // Step 0 comes before the first line, so line i is step i + 1. The size is asserted because
    // the loop indexes the steps by that rule.
    ASSERT_EQ(steps.size(), FormLines + 1);
    int widest = 0;
    for (std::size_t i = 0; i < FormLines; ++i) {
      const std::string& text = steps[i + 1].bytes;
      // Trailing spaces and line ends leave no dots, so they are left out. A line with nothing
      // else gives npos and is skipped below.
      const std::size_t last = text.find_last_not_of(" \r\n");
      int rightmost = -1;
      for (int y = static_cast<int>(i) * LineRows; y < static_cast<int>(i + 1) * LineRows; ++y)
        for (int x = 0; x < grid.width; ++x)
          if (grid.At(x, y)) rightmost = std::max(rightmost, x);
      if (last == std::string::npos) continue;
      // One character takes one cell, so the index of the last printing character is also its
      // cell. A line cut short or a character that took no room would shift this.
      EXPECT_EQ(rightmost / CellColumns, static_cast<int>(last)) << Name(family) << " line " << i + 1;
      widest = std::max(widest, rightmost + 1);
    }
    // At least one line is wider than a label, so the form also shows that the strip is not cut at
    // the label's width.
    EXPECT_GT(widest, LabelGridColumns) << Name(family);
    EXPECT_LE(widest, CarriageGridColumns) << Name(family);
  }
}

TEST(StreamInterpreter, CommandsNotInterpretedAreReportedOnceWithTheirOffset) {
  // 0-1 reset, 2 A, 3-4 ESC z, 5 B, 6-8 ESC W 1, 9 C, 10-11 ESC z, 12 SO, 13 D.
  const std::string stream = "\x1b@A\x1bzB\x1bW\x01" "C\x1bz\x0e" "D\r\n";
  const StripReading reading = Read(stream, PrinterKind::Epson);
  EXPECT_FALSE(reading.failure);
  // Four commands are skipped but there are three notes: the second ESC z, at offset 10, is
  // counted in the repeats of the first. Repeats therefore leaves out the first occurrence and is
  // 0 for a command met once.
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
  // A cell is 12 * 6 = 72 units wide. If the parameter of ESC W or the z of ESC z had been
  // printed, a letter would stand beyond cell 3.
  for (const Position& p : Positions(reading)) cells.insert(p.x / (CellColumns * UnitsPerDotColumn));
  EXPECT_EQ(cells, (std::set<int>{0, 1, 2, 3}));
}

TEST(StreamInterpreter, StreamCutInsideACommandIsAFailureAtThatCommand) {
  for (PrinterKind family : {PrinterKind::Ibm, PrinterKind::Epson}) {
    LabelRun run;
    run.bitmap = RandomBitmap(3);
    run.lines = {"ONE", "TWO", "THREE", "FOUR"};
    run.family = family;
    const BuiltStream stream = LabelStream(run);
    std::vector<std::size_t> wrong;
    for (std::size_t cut = 0; cut <= stream.bytes.size(); ++cut) {
      const StripReading reading = Read(stream.bytes.substr(0, cut), family);
      // Finds the first command start at or after the cut. With starts at 0, 2 and 5, a cut at 2
      // is a boundary and must read without failure, while a cut at 3 finds 5 and must be reported
      // at the start before it, 2. This needs commandStarts sorted, beginning with 0 and ending
      // with the length of the stream, since the uncut stream counts as a boundary.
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
  // Hex 58 is the low byte of the column count, 88, and the zero after it the high byte. That zero
  // is appended as a std::string because a plain literal would end at it.
  const Case cases[] = {
      {"\x1b@\x1b", "the stream ends after ESC"},
      {"\x1b@\x1b" "A", "the stream ends inside ESC A (1B 41), before its parameter"},
      {"\x1b@\x1bL\x58", "the stream ends inside ESC L (1B 4C), before its column count"},
      {"\x1b@\x1bL\x58" + std::string(1, '\0') + "\x01\x02", "the stream ends inside ESC L (1B 4C): 88 columns announced, 2 sent"},
  };
  for (const Case& c : cases) {
    const StripReading reading = Read(c.bytes, PrinterKind::Ibm);
    ASSERT_TRUE(reading.failure) << c.failure;
    // ESC @ takes bytes 0 and 1, so the command that is cut begins at 2 in each case.
    EXPECT_EQ(reading.failure->offset, 2u) << c.failure;
    EXPECT_EQ(reading.failure->text, c.failure);
  }
}

TEST(StreamInterpreter, AutoChoosesIbmOnlyForTheIbmSpacingCommands) {
  LabelRun ibm;
  ibm.family = PrinterKind::Ibm;
  LabelRun epson;
  epson.family = PrinterKind::Epson;
  // An Epson run whose graphic data holds both IBM spacing commands. The guess has to step over
  // graphics by their announced length; a plain search for the bytes would choose IBM.
  LabelRun disguised = epson;
  PlantBandBytes(disguised.bitmap, 2, 10, "\x1b" "2\x1b" "5\x01");
  struct Case {
    const char* name;
    std::string bytes;
    PrinterKind expected;
    std::string reason;
  };
  // In the ESC * case the count is 2, so the ESC and the 2 that follow are its two columns and not
  // a command. A stream with neither command, even an empty one, is taken as Epson.
  const Case cases[] = {
      {"IBM run", LabelStream(ibm).bytes, PrinterKind::Ibm, "it uses ESC 2 (1B 32) at offset 5"},
      {"Epson run", LabelStream(epson).bytes, PrinterKind::Epson, "it uses neither ESC 2 nor ESC 5"},
      {"ESC 2 and ESC 5 inside graphics", LabelStream(disguised).bytes, PrinterKind::Epson, "it uses neither ESC 2 nor ESC 5"},
      {"ESC 5 alone", "\x1b@\x1b" "5\x01", PrinterKind::Ibm, "it uses ESC 5 (1B 35) at offset 2"},
      {"ESC 2 inside ESC * data", "\x1b*\x01\x02" + std::string(1, '\0') + "\x1b" "2", PrinterKind::Epson,
       "it uses neither ESC 2 nor ESC 5"},
      {"order form", OrderFormStream(), PrinterKind::Epson, "it uses neither ESC 2 nor ESC 5"},
      {"empty", "", PrinterKind::Epson, "it uses neither ESC 2 nor ESC 5"},
  };
  for (const Case& c : cases) {
    const FamilyGuess guess = GuessRunFamily(Bytes(c.bytes));
    EXPECT_EQ(guess.family, c.expected) << c.name;
    EXPECT_EQ(guess.reason, c.reason) << c.name;
  }
}

TEST(StreamInterpreter, GraphicsDensitiesPlaceColumnsOnTheirGrid) {
  const std::string threeTopDots = "\x03" + std::string(1, '\0') + "\x80\x80\x80";
  struct Case {
    const char* name;
    PrinterKind family;
    std::string bytes;
    // Neighbouring columns are 720 / dpi units apart: 12 at 60 dpi, 9 at 80 dpi, 5 at 144 dpi.
    // These are the places struck, before they are moved onto the grid.
    std::vector<int> xs;  // in 1/720 in
  };
  // The three columns each have only the top dot set. Where a dot may not follow a dot, the middle
  // one, at 6, is dropped and the third still prints at 12. Strings that hold a zero byte are
  // built with their length, or they would end at it.
  const Case cases[] = {
      {"ESC K 60 dpi", PrinterKind::Ibm, "\x1bK" + threeTopDots, {0, 12, 24}},
      {"ESC L 120 dpi", PrinterKind::Ibm, "\x1bL" + threeTopDots, {0, 6, 12}},
      {"ESC Y 120 dpi, no dot after a dot", PrinterKind::Epson, "\x1bY" + threeTopDots, {0, 12}},
      {"ESC Z 240 dpi", PrinterKind::Epson, "\x1bZ" + threeTopDots, {0, 3, 6}},
      {"ESC * 0", PrinterKind::Epson, std::string("\x1b*\x00", 3) + threeTopDots, {0, 12, 24}},
      {"ESC * 1", PrinterKind::Epson, std::string("\x1b*\x01", 3) + threeTopDots, {0, 6, 12}},
      {"ESC * 2", PrinterKind::Epson, std::string("\x1b*\x02", 3) + threeTopDots, {0, 12}},
      {"ESC * 3", PrinterKind::Epson, std::string("\x1b*\x03", 3) + threeTopDots, {0, 3, 6}},
      {"ESC * 4 80 dpi", PrinterKind::Epson, std::string("\x1b*\x04", 3) + threeTopDots, {0, 9, 18}},
      {"ESC * 5 72 dpi", PrinterKind::Epson, std::string("\x1b*\x05", 3) + threeTopDots, {0, 10, 20}},
      {"ESC * 6 90 dpi", PrinterKind::Epson, std::string("\x1b*\x06", 3) + threeTopDots, {0, 8, 16}},
      {"ESC * 7 144 dpi", PrinterKind::Epson, std::string("\x1b*\x07", 3) + threeTopDots, {0, 5, 10}},
  };
  for (const Case& c : cases) {
    const StripReading reading = Read(c.bytes, c.family);
    std::vector<int> xs, expected;
    for (const Position& p : Positions(reading)) {
      EXPECT_EQ(p.y, 0) << c.name;
      xs.push_back(p.x);
    }
    // Two dots 1/240 in apart share a cell of the 120 dpi grid.
    for (int x : c.xs)
      if (expected.empty() || expected.back() != OnGrid({x, 0}).x) expected.push_back(OnGrid({x, 0}).x);
    // ESC Z strikes at 0, 3 and 6, which become cells at 0, 0 and 6, so two dots are expected.
    // Comparing with the last one kept is enough because xs ascends.
    EXPECT_EQ(xs, expected) << c.name;
    EXPECT_TRUE(reading.notes.empty()) << c.name;
  }
  // An IBM printer has no ESC *.
  const StripReading ibm = Read(std::string("\x1b*\x01", 3) + threeTopDots, PrinterKind::Ibm);
  // Only the first note is checked. The command is skipped without its parameters, so the bytes
  // after it are read as ordinary input and may bring notes of their own.
  ASSERT_FALSE(ibm.notes.empty());
  EXPECT_EQ(ibm.notes[0].text, "unknown command ESC * (1B 2A); skipped");
}

TEST(StreamInterpreter, LineSpacingCommandsOfEachFamily) {
  const std::string dot = "\x1bK\x01" + std::string(1, '\0') + "\x80";  // one dot, 1/60 in wide
  struct Case {
    const char* name;
    PrinterKind family;
    std::string between;  // sent after the first dot, before the second
    std::string setup;
    // Struck position before rounding to the grid. An x of 12 means that the carriage stayed where
    // the first dot left it, 1/60 in along; 0 means that it returned.
    Position second;
  };
  // ESC A n sets n/72 in, which is 3 * n units: 8 gives 24 and 4 gives 12. ESC 3 n counts units
  // directly, so hex 1E gives 30. With automatic feed on, CR LF moves the paper twice, once for
  // the CR and once for the LF: 12 + 12 = 24.
  const Case cases[] = {
      {"Epson ESC A 8", PrinterKind::Epson, "\r\n", "\x1b" "A\x08", {0, 24}},
      {"IBM ESC A 8 is only stored", PrinterKind::Ibm, "\r\n", "\x1b" "A\x08", {0, 36}},
      {"IBM ESC A 8 ESC 2", PrinterKind::Ibm, "\r\n", "\x1b" "A\x08\x1b" "2", {0, 24}},
      {"IBM automatic line feed on CR", PrinterKind::Ibm, "\r", "\x1b" "A\x04\x1b" "2\x1b" "5\x01", {0, 12}},
      {"IBM CR LF with automatic feed", PrinterKind::Ibm, "\r\n", "\x1b" "A\x04\x1b" "2\x1b" "5\x01", {0, 24}},
      {"IBM automatic feed turned off", PrinterKind::Ibm, "\r", "\x1b" "5\x01\x1b" "5" + std::string(1, '\0'), {0, 0}},
      {"Epson ESC 5 feeds nothing on CR", PrinterKind::Epson, "\r", "\x1b" "A\x04\x1b" "5", {0, 0}},
      {"Epson ESC 2 is 1/6 in", PrinterKind::Epson, "\r\n", "\x1b" "A\x04\x1b" "2", {0, 36}},
      {"ESC 0", PrinterKind::Epson, "\r\n", "\x1b" "0", {0, 27}},
      {"ESC 1", PrinterKind::Ibm, "\r\n", "\x1b" "1", {0, 21}},
      {"ESC 3 n", PrinterKind::Ibm, "\r\n", "\x1b" "3\x1e", {0, 30}},
      {"ESC @ restores 1/6 in", PrinterKind::Epson, "\r\n", "\x1b" "A\x08\x1b@", {0, 36}},
      {"ESC J feeds without a carriage return", PrinterKind::Epson, "\x1bJ\x32", "", {12, 50}},
      {"Epson LF returns the carriage", PrinterKind::Epson, "\n", "", {0, 36}},
      {"IBM LF only feeds", PrinterKind::Ibm, "\n", "", {12, 36}},
      {"form feed to the next 11 in form", PrinterKind::Epson, "\f", "", {0, 11 * 216}},
  };
  for (const Case& c : cases) {
    const StripReading reading = Read(c.setup + dot + c.between + dot, c.family);
    const std::vector<Position> dots = Positions(reading);
    // A second strike on the first dot leaves the one dot.
    if (OnGrid(c.second) == Position{0, 0}) {
      EXPECT_EQ(dots, (std::vector<Position>{{0, 0}})) << c.name;
      continue;
    }
    // Stops this test before dots[1] is read from a list that is too short.
    ASSERT_EQ(dots.size(), 2u) << c.name;
    EXPECT_EQ(dots[0], (Position{0, 0})) << c.name;
    EXPECT_EQ(dots[1], OnGrid(c.second)) << c.name;
  }
}

TEST(StreamInterpreter, FormFeedStartsANewFormAndTheStripEndsAtTheLastLabel) {
  const StripReading reading = Read("\x1b@A\fB\r\n", PrinterKind::Epson);
  // Forms are 11 in and labels 1 in, so the second form begins at label 11. The start of the first
  // form is not listed. The B makes label 11 the last, and the rest of its form adds no labels.
  EXPECT_EQ(reading.formStarts, (std::vector<std::size_t>{11}));
  ASSERT_EQ(reading.labels, 12u);
  EXPECT_FALSE(reading.Blank(0));
  for (std::size_t label = 1; label < 11; ++label) EXPECT_TRUE(reading.Blank(label)) << label;
  EXPECT_FALSE(reading.Blank(11));
}

TEST(StreamInterpreter, LongLinesReachEightInchesAndWrap) {
  const StripReading reading = Read("\x1b@" + std::string(81, 'H'), PrinterKind::Epson);
  std::set<int> firstLineCells, secondLineCells;
  for (const Position& p : Positions(reading)) {
    const int cell = p.x / (CellColumns * UnitsPerDotColumn);
    (p.y < 36 ? firstLineCells : secondLineCells).insert(cell);
  }
  // 80 cells fit 8 in; the 81st letter starts the next line at 1/6 in.
  EXPECT_EQ(firstLineCells.size(), 80u);
  EXPECT_EQ(*firstLineCells.rbegin(), 79);
  EXPECT_EQ(secondLineCells, (std::set<int>{0}));
  EXPECT_TRUE(reading.notes.empty());
  // The count of printed columns lies within the last cell, 948 to 959. A count of 960 would give
  // 80, so this also relies on the H leaving the last column of its cell blank.
  EXPECT_EQ(*std::max_element(reading.printedColumns.begin(), reading.printedColumns.end()) / CellColumns, 79);
}

TEST(StreamInterpreter, UpperHalfOfTheCodeTableByFamily) {
  struct Case {
    const char* name;
    PrinterKind family;
    std::uint8_t code;
    Glyph expected;
  };
  const Case cases[] = {
      {"IBM C cedilla", PrinterKind::Ibm, 0x80, DraftGlyph(0x80)},
      {"IBM box corner", PrinterKind::Ibm, 0xC9, DraftGlyph(0xC9)},
      {"IBM peseta, not drawn", PrinterKind::Ibm, 0x9E, PlaceholderGlyph()},
      {"Epson italic A", PrinterKind::Epson, 0xC1, ItalicOf(DraftGlyph('A'))},
      {"Epson upper control code", PrinterKind::Epson, 0x8D, PlaceholderGlyph()},
  };
  for (const Case& c : cases) {
    const StripReading reading = Read(std::string(1, static_cast<char>(c.code)), c.family);
    std::set<std::pair<int, long>> printed, expected;
    // The character is printed at the top left of the strip, so the strip's columns and rows are
    // those of the glyph itself and the two sets can be compared directly.
    for (const Position& p : Positions(reading)) printed.insert({p.x / UnitsPerDotColumn, p.y / UnitsPerDotRow});
    for (int row = 0; row < GlyphRows; ++row)
      for (int column = 0; column < GlyphColumns; ++column)
        if (c.expected.At(column, row)) expected.insert({column, row});
    // Guards against a glyph without dots, which would match a printer that drew nothing.
    EXPECT_FALSE(expected.empty()) << c.name;
    EXPECT_EQ(printed, expected) << c.name;
  }
}

TEST(StreamInterpreter, RepeatedLabelsAreTheSameDots) {
  LabelRun run;
  run.bitmap = RandomBitmap(5);
  run.lines = {"SAME", "EVERY", "TIME", ""};
  run.count = 50;
  const StripReading reading = Read(LabelStream(run).bytes, PrinterKind::Ibm);
  ASSERT_EQ(reading.labels, 50u);
  const DotGrid first = reading.Label(0);
  EXPECT_FALSE(first.Blank());
  // The whole grid is compared, so a feed that drifted by a row over the 50 labels would show, as
  // would dots spilling over from the label before.
  for (std::size_t label = 1; label < 50; ++label) EXPECT_EQ(reading.Label(label), first) << label;
}

TEST(StreamInterpreter, EachRunOfAMixedFileIsReadAsItsOwnFamilyAndPrintsAsItWouldAlone) {
  // What `make run` leaves after an Epson run and then an IBM run: each drawn as it
  // prints alone, one after the other on the strip.
  LabelRun epson;
  epson.bitmap = RandomBitmap(31);
  epson.lines = {"EPSON", "RUN", "", ""};
  epson.family = PrinterKind::Epson;
  epson.count = 2;
  LabelRun ibm;
  ibm.bitmap = RandomBitmap(32);
  ibm.lines = {"IBM", "RUN", "FOUR", "LINES"};
  ibm.family = PrinterKind::Ibm;
  ibm.count = 3;
  const std::string first = LabelStream(epson).bytes;
  const std::string second = LabelStream(ibm).bytes;
  const StripReading alone1 = ReadStrip(first, std::nullopt);
  const StripReading alone2 = ReadStrip(second, std::nullopt);
  // With no family given, each run is judged by itself. The labels of the second run follow the
  // two of the first, hence the 2 + label below.
  const StripReading mixed = ReadStrip(first + second, std::nullopt);
  ASSERT_EQ(alone1.labels, 2u);
  ASSERT_EQ(alone2.labels, 3u);
  ASSERT_EQ(mixed.labels, 5u);
  for (std::size_t label = 0; label < 2; ++label) EXPECT_EQ(mixed.Label(label), alone1.Label(label)) << label;
  for (std::size_t label = 0; label < 3; ++label) EXPECT_EQ(mixed.Label(2 + label), alone2.Label(label)) << label;
  ASSERT_EQ(mixed.runs.size(), 2u);
  EXPECT_EQ(mixed.runs[0].kind, PrinterKind::Epson);
  EXPECT_EQ(mixed.runs[0].offset, 0u);
  EXPECT_EQ(mixed.runs[1].kind, PrinterKind::Ibm);
  EXPECT_EQ(mixed.runs[1].offset, first.size());
  // The offset in the reason counts from the start of the whole file, not of the run: the ESC 2 is
  // 5 bytes into the IBM run.
  EXPECT_EQ(mixed.runs[1].reason, "it uses ESC 2 (1B 32) at offset " + std::to_string(first.size() + 5));
  // Read as one family throughout, the second run comes out wrong.
  const StripReading forced = ReadStrip(first + second, PrinterKind::Epson);
  // An Epson printer feeds 96 rows for each label of an IBM run, so three of them take 288 rows,
  // four labels' worth instead of three.
  EXPECT_NE(forced.labels, 5u);
}

}  // namespace
}  // namespace tagsmith::render
