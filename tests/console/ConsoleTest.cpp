/*
 * Drives a Console against an in-memory terminal and a fake clock, then checks the cells,
 * attributes, cursor and keys that result. Rows and columns count from 1 on a screen of 25 by 80,
 * and an attribute is background * 16 + foreground, plus 128 for blink. Drawing is read back
 * through CellAt, CharAt and AttributeAt, while key tests queue input on the terminal before
 * calling PollKey or ReadLine. The last part uses a clock and terminal that throw when a wait or
 * an animation does not end.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "MemoryTerminal.h"
#include "console/Console.h"

namespace tagsmith {
namespace {

using testing::FakeClock;
using testing::MemoryTerminal;

// Members are built in the order they stand: the terminal takes the clock and the console takes
// both, so console has to come last. googletest makes a new fixture for each test, so no screen
// content or queued key carries over.
class ConsoleTest : public ::testing::Test {
 protected:
  std::string Text(int row, int column, int length) {
    std::string text;
    for (int k = 0; k < length; ++k) text.push_back(static_cast<char>(console.CellAt(row, column + k).ch));
    return text;
  }
  FakeClock clock;
  MemoryTerminal terminal{clock};
  Console console{terminal, clock};
};

TEST_F(ConsoleTest, FastWriteRunsOnIntoFollowingRowsAndKeepsConsoleState) {
  console.SetColors(14, 1);
  console.SetTextWindow(4, 17);
  console.MoveCursor(6, 9, false);
  console.FastWrite(std::string(400, 'x'), 19, 1, 23);
  // Columns 78 to 80 take ABC and the other seven letters run on from column 1 of row 25, just as
  // the 400 characters above fill five rows of 80.
  console.FastWrite("ABCDEFGHIJ", 24, 78, 158);
  for (int row = 19; row <= 23; ++row) EXPECT_EQ(Text(row, 1, 80), std::string(80, 'x')) << row;
  EXPECT_EQ(Text(24, 78, 3), "ABC");
  EXPECT_EQ(Text(25, 1, 7), "DEFGHIJ");
  EXPECT_EQ(console.AttributeAt(25, 7), 158);
  EXPECT_EQ(console.CellAt(25, 8).ch, ' ');
  EXPECT_EQ(console.Cursor(), (CursorState{6, 9, false}));
  // 1 * 16 + 14 from SetColors: the 23 and 158 given to FastWrite apply to those writes alone.
  EXPECT_EQ(console.CurrentAttribute(), 30);
  EXPECT_EQ(console.WindowTop(), 4);
  EXPECT_EQ(console.WindowBottom(), 17);
}

TEST_F(ConsoleTest, CharAtReadsNulAsBlankButTheCellKeepsIt) {
  console.FastWrite(std::string("A\0B", 3), 1, 1, 7);
  EXPECT_EQ(console.CharAt(1, 2), 32);
  EXPECT_EQ(console.CellAt(1, 2).ch, 0);
  EXPECT_EQ(console.CharAt(1, 3), 'B');
}

TEST_F(ConsoleTest, ClearTextWindowBlanksWindowAndRow25Only) {
  for (int row = 1; row <= 25; ++row) console.FastWrite(std::string(80, '#'), row, 1, 7);
  console.SetColors(11, 1);
  console.SetTextWindow(4, 17);
  console.ClearTextWindow();
  for (int row = 1; row <= 25; ++row) {
    const bool cleared = (row >= 4 && row <= 17) || row == 25;
    EXPECT_EQ(Text(row, 1, 80), std::string(80, cleared ? ' ' : '#')) << row;
    // Cleared cells take the current colours, 1 * 16 + 11 = 27; the others keep the 7 they were
    // written with.
    EXPECT_EQ(console.AttributeAt(row, 40), cleared ? 27 : 7) << row;
  }
  EXPECT_EQ(console.Cursor().row, 4);
  EXPECT_EQ(console.Cursor().column, 1);
}

TEST_F(ConsoleTest, WriteLineOnBottomRowScrollsOnlyTheWindow) {
  console.FastWrite("outside above", 3, 1, 7);
  console.FastWrite("outside below", 18, 1, 7);
  console.SetColors(7, 1);
  console.SetTextWindow(4, 17);
  console.MoveCursor(4, 1);
  console.Write("top");
  console.MoveCursor(17, 1);
  // The line end on row 17 moves the window up by one, so the text is found on row 16 and the new
  // bottom row is blank in the current colours. Rows 3 and 18 touch the window and would show a
  // scroll that reached too far.
  console.WriteLine("bottom");
  EXPECT_EQ(Text(16, 1, 6), "bottom");
  EXPECT_EQ(Text(17, 1, 6), "      ");
  EXPECT_EQ(console.AttributeAt(17, 1), 0x17);
  EXPECT_EQ(Text(4, 1, 3), "   ");  // the window's top row is lost
  EXPECT_EQ(Text(3, 1, 13), "outside above");
  EXPECT_EQ(Text(18, 1, 13), "outside below");
  EXPECT_EQ(console.Cursor().row, 17);
  EXPECT_EQ(console.Cursor().column, 1);
}

TEST_F(ConsoleTest, WriteLineOfAFullRowEndsOnTheNextRowWithoutAGap) {
  console.SetTextWindow(5, 17);
  console.MoveCursor(16, 65);
  // The text fills columns 65 to 80 exactly. If the wrap after column 80 and the line end both
  // moved down, the window would scroll and the text would land on row 15, with the cursor still
  // on 17.
  console.WriteLine("SIXTEEN CHARS..!");
  EXPECT_EQ(Text(16, 65, 16), "SIXTEEN CHARS..!");
  EXPECT_EQ(console.Cursor().row, 17);
  EXPECT_EQ(Text(5, 1, 1), " ");
}

TEST_F(ConsoleTest, ColoursGiveTheAttributeIncludingBlink) {
  // A foreground of 16 or more sets blink: 30 is 16 + 14, so on background 1 it gives 128 + 16 +
  // 14 = 158.
  const struct {
    int fg, bg, attr;
  } cases[] = {{7, 1, 23}, {11, 1, 27}, {14, 1, 30}, {15, 1, 31}, {0, 7, 112}, {30, 1, 158}, {16, 0, 128}};
  for (const auto& c : cases) {
    console.SetColors(c.fg, c.bg);
    EXPECT_EQ(console.CurrentAttribute(), c.attr) << c.fg << " on " << c.bg;
  }
}

TEST_F(ConsoleTest, ProblemWindowGeometry) {
  console.SetColors(14, 1);
  console.MoveCursor(3, 3, true);
  // The four numbers bound the interior, columns 13 to 67 and rows 9 to 11. The frame lies one
  // cell outside it, at columns 12 and 68 and rows 8 and 12.
  console.DrawPopupWindow(13, 9, 67, 11, " PROBLEM ", 2, 0, 7, 4, 0);
  EXPECT_EQ(console.CellAt(8, 12).ch, 201);
  EXPECT_EQ(Text(8, 13, 11), "[ PROBLEM ]");
  // The bracketed title takes 11 cells from column 13, so the plain line resumes at 24.
  for (int column = 24; column <= 67; ++column) EXPECT_EQ(console.CellAt(8, column).ch, 205) << column;
  EXPECT_EQ(console.CellAt(8, 68).ch, 187);
  for (int row = 9; row <= 11; ++row) {
    EXPECT_EQ(console.CellAt(row, 12).ch, 186);
    EXPECT_EQ(console.CellAt(row, 68).ch, 186);
    EXPECT_EQ(Text(row, 13, 55), std::string(55, ' '));
  }
  EXPECT_EQ(console.CellAt(12, 12).ch, 200);
  EXPECT_EQ(console.CellAt(12, 40).ch, 205);
  EXPECT_EQ(console.CellAt(12, 68).ch, 188);
  for (int row = 8; row <= 12; ++row)
    for (int column = 12; column <= 68; ++column) EXPECT_EQ(console.AttributeAt(row, column), 71);
  EXPECT_EQ(console.AttributeAt(8, 11), 7);
  EXPECT_EQ(console.Cursor(), (CursorState{3, 3, true}));
  EXPECT_EQ(console.CurrentAttribute(), 30);
}

TEST_F(ConsoleTest, BorderStylesAndTitlesThatDoNotFit) {
  // Styles 5 and 9 draw the same frame as 4. Each popup covers the last one at the same place, so
  // a cell left undrawn would still show the previous style.
  const struct {
    int border;
    std::uint8_t topLeft, line, topRight, side, bottomLeft, bottomRight;
  } styles[] = {
      {0, ' ', ' ', ' ', ' ', ' ', ' '},         {1, 218, 196, 191, 179, 192, 217}, {2, 201, 205, 187, 186, 200, 188},
      {3, 214, 196, 183, 186, 211, 189},         {4, 213, 205, 184, 179, 212, 190}, {5, 213, 205, 184, 179, 212, 190},
      {9, 213, 205, 184, 179, 212, 190},
  };
  for (const auto& s : styles) {
    // Interior width 4: a title of 2 characters does not fit (2 + 2 is not below 4).
    console.DrawPopupWindow(10, 3, 13, 4, "AB", s.border, 0, 7, 0);
    EXPECT_EQ(console.CellAt(2, 9).ch, s.topLeft) << s.border;
    for (int column = 10; column <= 13; ++column) EXPECT_EQ(console.CellAt(2, column).ch, s.line) << s.border;
    EXPECT_EQ(console.CellAt(2, 14).ch, s.topRight) << s.border;
    EXPECT_EQ(console.CellAt(3, 9).ch, s.side) << s.border;
    EXPECT_EQ(console.CellAt(5, 9).ch, s.bottomLeft) << s.border;
    EXPECT_EQ(console.CellAt(5, 14).ch, s.bottomRight) << s.border;
  }
  console.DrawPopupWindow(10, 3, 14, 4, "AB", 2, 0, 7, 0);  // width 5: fits
  EXPECT_EQ(Text(2, 10, 4), "[AB]");
}

TEST_F(ConsoleTest, NamedColoursGiveThePcAttributeBytes) {
  using enum PcColor;
  // Pairs are foreground, then background: Blue on Cyan is 3 * 16 + 1 = 49. AttributeOf and
  // SetColors are both checked, so the two ways to an attribute have to agree.
  const struct {
    ColorPair colors;
    int attribute;
  } cases[] = {
      {{LightGrey, Blue}, 23}, {{LightCyan, Blue}, 27}, {{Yellow, Blue}, 30},    {{White, Blue}, 31},
      {{LightGrey, Red}, 71},  {{Black, LightGrey}, 112}, {{Yellow, Black}, 14}, {{Blue, Cyan}, 49},
      {{LightBlue, Blue}, 25}, {{White, Red}, 79},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attribute);
    EXPECT_EQ(AttributeOf(c.colors), c.attribute);
    console.SetColors(c.colors);
    EXPECT_EQ(console.CurrentAttribute(), c.attribute);
  }
  EXPECT_EQ(BlinkingAttributeOf({Yellow, Blue}), 158);
}

TEST_F(ConsoleTest, NamedFramesDrawTheirStyles) {
  const struct {
    BorderStyle border;
    std::uint8_t topLeft, side;
  } cases[] = {
      {BorderStyle::Blank, ' ', ' '},      {BorderStyle::Single, 218, 179},          {BorderStyle::Double, 201, 186},
      {BorderStyle::DoubleSides, 214, 186}, {BorderStyle::DoubleTopBottom, 213, 179},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.border));
    console.DrawPopupWindow(10, 3, 13, 4, "", c.border, PopupEffect::Plain, {PcColor::LightRed, PcColor::Blue});
    EXPECT_EQ(console.CellAt(2, 9).ch, c.topLeft);
    EXPECT_EQ(console.CellAt(3, 14).ch, c.side);
    EXPECT_EQ(console.AttributeAt(3, 14), 28);
  }
}

// The frame spans columns 19 to 24 and rows 5 to 8. The shadow is that shape moved two left and
// one down, so it shows in columns 17 and 18 on rows 6 to 8 and in columns 17 to 22 on row 9. It
// has the popup's foreground on background 0.
TEST_F(ConsoleTest, ShadowLiesTwoColumnsLeftAndOneRowBelow) {
  console.DrawPopupWindow(20, 6, 23, 7, "", 1, 2, 12, 1);
  const int windowAttr = 1 * 16 + 12, shadowAttr = 12;
  EXPECT_EQ(console.AttributeAt(5, 19), windowAttr);
  EXPECT_EQ(console.AttributeAt(5, 17), 7);  // no shadow beside the top border
  for (int row = 6; row <= 8; ++row) {
    EXPECT_EQ(console.AttributeAt(row, 17), shadowAttr) << row;
    EXPECT_EQ(console.AttributeAt(row, 18), shadowAttr) << row;
  }
  for (int column = 17; column <= 22; ++column) EXPECT_EQ(console.AttributeAt(9, column), shadowAttr) << column;
  EXPECT_EQ(console.AttributeAt(9, 23), 7);
}

TEST_F(ConsoleTest, ExplodeGrowsThreeColumnsAndOneRowPerFrame) {
  // Done before recording starts, so that this frame is not counted with the popup's.
  console.Present();
  terminal.recordFrames = true;
  console.DrawPopupWindow(20, 6, 57, 20, "", 2, 1, 7, 1);
  // Interior columns and rows of each frame, worked out by hand from the centre 38-39, 13.
  const struct {
    int left, right, top, bottom;
  } expected[] = {{35, 42, 12, 14}, {32, 45, 11, 15}, {29, 48, 10, 16}, {26, 51, 9, 17},
                  {23, 54, 8, 18},  {20, 57, 7, 19},  {20, 57, 6, 20}};
  // Each frame grows three columns and one row on each side until it meets the limit: the left
  // edge goes 35, 32, 29, 26, 23, 20 and then holds, while the rows need a seventh frame to reach
  // 6 and 20. The check is fatal because the loop below indexes the frames by this count.
  ASSERT_EQ(terminal.frames.size(), std::size(expected));
  for (std::size_t f = 0; f < std::size(expected); ++f) {
    const auto& e = expected[f];
    const auto& cells = terminal.frames[f];
    // Cells are stored row by row, 80 to a row, so row 2, column 1 is index 80.
    auto at = [&](int row, int column) { return cells[static_cast<std::size_t>((row - 1) * 80 + column - 1)].ch; };
    EXPECT_EQ(at(e.top - 1, e.left - 1), 201) << "frame " << f;
    EXPECT_EQ(at(e.bottom + 1, e.right + 1), 188) << "frame " << f;
    EXPECT_EQ(at(e.top - 1, e.left - 2), ' ') << "frame " << f;  // nothing outside the frame
  }
  Console plain{terminal, clock};
  plain.DrawPopupWindow(20, 6, 57, 20, "", 2, 0, 7, 1);
  EXPECT_EQ(console.Cells(), plain.Cells());  // the last frame is the window drawn at once
}

TEST_F(ConsoleTest, PollKeyNeverReturnsF10OnceArmed) {
  terminal.TypeAhead(KeyF10);
  EXPECT_EQ(console.PollKey(), KeyF10);  // not armed yet: an ordinary key
  console.ArmQuitKey();
  // Once armed, F10 is taken out of the key stream and counted: PollKey goes on to the "a" behind
  // it, and the press shows in QuitRequested and QuitPresses.
  terminal.TypeAhead(KeyF10);
  terminal.TypeAhead("a");
  EXPECT_EQ(console.PollKey(), "a");
  EXPECT_TRUE(console.QuitRequested());
  EXPECT_EQ(console.QuitPresses(), 1);
  console.FlushKeys();
  terminal.idleWaitsAllowed = 1;
  EXPECT_EQ(console.PollKey(), KeyNone);
}

TEST_F(ConsoleTest, AnF10AloneGivesNoKeyAndFlushingAnEmptyQueueDoesNotWait) {
  console.ArmQuitKey();
  terminal.TypeAhead(KeyF10);
  terminal.idleWaitsAllowed = 1;
  EXPECT_EQ(console.PollKey(), KeyNone);
  EXPECT_TRUE(console.QuitRequested());
  // A key the user has not typed yet: a flush that waited would take it in and drop it.
  terminal.Type("k");
  const auto before = clock.elapsed;
  console.FlushKeys();
  // An unmoved clock is the evidence that the flush did not wait.
  EXPECT_EQ(clock.elapsed, before);
  EXPECT_EQ(console.PollKey(), "k");
}

TEST_F(ConsoleTest, PopupKeepsConsoleStateAndCharAtReadsBackEveryWriter) {
  console.SetColors(11, 1);
  console.SetTextWindow(5, 17);
  console.MoveCursor(6, 3, true);
  console.Write("HELLO");
  console.FastWrite("Z", 25, 80, 7);
  console.FastWrite(std::string("\0Q", 2), 1, 1, 7);
  console.MoveCursor(9, 40, false);
  console.DrawPopupWindow(13, 9, 67, 11, " PROBLEM ", 2, 1, 7, 4);  // exploding
  EXPECT_EQ(console.Cursor(), (CursorState{9, 40, false}));
  EXPECT_EQ(console.CurrentAttribute(), 27);
  EXPECT_EQ(console.WindowTop(), 5);
  EXPECT_EQ(console.WindowBottom(), 17);
  // These cells come from Write, FastWrite and the popup: HELLO from column 3 ends with O at 7,
  // and the title's bracket at 13 and blank at 14 put P at 15. The NUL at row 1, column 1 reads as
  // 32.
  const struct {
    int row, column, ch;
  } cells[] = {
      {6, 3, 'H'}, {6, 7, 'O'},   {25, 80, 'Z'}, {1, 1, 32},   {1, 2, 'Q'},  {8, 12, 201},
      {8, 13, '['}, {8, 15, 'P'}, {8, 68, 187},  {12, 68, 188}, {10, 40, 32}, {11, 12, 186},
  };
  for (const auto& c : cells) EXPECT_EQ(console.CharAt(c.row, c.column), c.ch) << c.row << "," << c.column;
}

TEST_F(ConsoleTest, DelayTicksWaitsAtLeastTheTicksWithoutReadingKeys) {
  const auto start = clock.Ticks();
  // Queued before the delay: a delay that read keys would take in the "x", and the PollKey at the
  // end would miss it.
  terminal.Type("x");
  console.DelayTicks(9);
  EXPECT_EQ(clock.Ticks() - start, 9u);
  console.DelayTicks(0);
  EXPECT_EQ(clock.Ticks() - start, 9u);
  EXPECT_EQ(console.PollKey(), "x");  // the scripted key was still waiting
}

// Gives up instead of letting a wait or an animation that never ends hang the suite.
struct RunawayGuard final : Clock, Terminal {
  // Time moves in Sleep alone, so a loop waiting on this clock has to sleep to get on, and each
  // sleep counts towards the limit of 1000.
  std::uint32_t Ticks() override { return static_cast<std::uint32_t>(elapsed / TickLength); }
  void Sleep(std::chrono::microseconds d) override {
    if (++sleeps > 1000) throw std::runtime_error("the wait never ends");
    elapsed += d;
  }
  void Present(const ScreenCells&, const CursorState&) override {
    // The exception carries control out of a drawing loop inside Console, and ASSERT_NO_THROW
    // turns it into a failed test.
    if (++presents > 1000) throw std::runtime_error("the frames never end");
  }
  std::vector<KeyString> ReadKeys(std::chrono::milliseconds) override { return {}; }
  void Beep() override {}
  bool IsColor() override { return true; }
  std::chrono::microseconds elapsed{0};
  int sleeps = 0, presents = 0;
};

TEST(ConsoleEdges, TickCountsAndWindowsOutsideTheirRangeStillEnd) {
  RunawayGuard guard;
  Console console{guard, guard};
  // The tick counter has 16 bits: 65536 + 9 ticks end where 9 ticks do.
  ASSERT_NO_THROW(console.DelayTicks(65536 + 9));
  EXPECT_EQ(guard.Ticks(), 9u);
  // A negative count does not wait at all; cut to 16 bits, -1 would be 65535 ticks.
  console.DelayTicks(-1);
  EXPECT_EQ(guard.Ticks(), 9u);
  // An exploding window whose rows are given the wrong way round.
  ASSERT_NO_THROW(console.DrawPopupWindow(20, 12, 30, 8, "", 2, 1, 7, 1));
}

TEST_F(ConsoleTest, ReadLineEchoesEditsAndBeepsPastTheRow) {
  console.SetColors(14, 1);
  console.SetTextWindow(4, 17);
  console.MoveCursor(11, 76);
  terminal.TypeText("abX");
  // Removes the X at column 78, so "c" takes its place and "e" fills column 80, the last of the
  // five cells from 76.
  terminal.Type(KeyBackspace);
  terminal.TypeText("cdef");
  // Up adds nothing to the line and does not beep: the single beep counted belongs to the "f".
  terminal.Type(KeyUp);
  terminal.Type(KeyEnter);
  EXPECT_EQ(console.ReadLine(), "abcde");
  EXPECT_EQ(Text(11, 76, 5), "abcde");
  EXPECT_EQ(terminal.beepTicks.size(), 1u);  // for the "f" past column 80
  EXPECT_EQ(console.Cursor().row, 12);
  EXPECT_EQ(console.Cursor().column, 1);
}

}  // namespace
}  // namespace tagsmith
