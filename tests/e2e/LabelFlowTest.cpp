// Whole-wizard tests, headless: the label text editor and the print options.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "Harness.h"
#include "KeyNames.h"
#include "LibraryFixture.h"

namespace tagsmith {
namespace {

using testing::Harness;

// Runs the wizard from the label editor through the print options to the print run, and checks the
// screen cells, colours, cursor, beeps, stored state and printer bytes. A test first builds its
// script: key calls queue input, and Then queues a check that runs once the keys before it are
// used up. The script is played when the wizard is run, so the run comes last, and objects the
// callbacks hold by reference must live until it returns. Run gives false when the script ends
// while the wizard still waits for a key, and true when F10 has quit.
std::string Repeat(int times, unsigned char c) { return std::string(static_cast<std::size_t>(times), static_cast<char>(c)); }
std::string Spaces(int times) { return Repeat(times, ' '); }

// One untouched text line as the screen shows it: 24 cells, columns 36 to 59.
const std::string Rules = Repeat(24, 196);
// One cell longer than the rules. A finished line is stored as 25 characters, columns 36 to 60,
// although typing stops after column 59.
const std::string BlankLine = Spaces(25);
// What finishing an untouched label stores. It differs from four empty strings, which is the
// shortened form the editor keeps after it is entered again.
const std::array<std::string, 4> AllBlank{BlankLine, BlankLine, BlankLine, BlankLine};

// Attributes worked out as background x 16 + foreground.
constexpr int ColourFrame = 1 * 16 + 9;
constexpr int ColourText = 1 * 16 + 15;
// On the monochrome display the frame and the text share this value, so attribute checks tell them
// apart only in colour.
constexpr int MonoEditor = 0 * 16 + 14;
constexpr int ColourOptions = 1 * 16 + 11;
constexpr int MonoOptions = 0 * 16 + 11;
// 3 x 16 + 1 = 49, against 27 for the same cell without the bar.
constexpr int ColourHighlight = 3 * 16 + 1;
constexpr int MonoHighlight = 7 * 16 + 0;

// The closing blank counts: 41 characters from column 19 end at column 59, which puts the first
// digit at column 60.
const std::string CountPrompt = "How many labels would you like to print? ";

// Google Test builds a new fixture for each test, so h starts clean. Tests that loop over cases
// make their own Harness in each pass, because state, screen and beeps would otherwise carry over.
class LabelFlow : public ::testing::Test {
 protected:
  // Enters the wizard at the label editor with a graphic already chosen.
  bool RunEditor(const std::string& chosenName = "HEART           ", bool monochrome = false) {
    h.terminal.color = !monochrome;
    // Overwrites whatever name a test has put in the state, so another name has to be passed as
    // the argument. The default is padded to 16 characters, which also exercises the dropping of
    // trailing blanks.
    h.state().ChosenName = chosenName;
    return h.Run(Step::LabelEditor);
  }
  // The terminal keeps one entry for each beep since the start of the run, so expected counts add
  // up over a test.
  std::size_t Beeps() { return h.terminal.beepTicks.size(); }
  // Rows and columns count from 1, as in the other screen checks.
  void ExpectCursor(int row, int column, bool visible) {
    EXPECT_EQ(h.console().Cursor().row, row);
    EXPECT_EQ(h.console().Cursor().column, column);
    EXPECT_EQ(h.console().Cursor().visible, visible);
  }

  Harness h;
};

TEST_F(LabelFlow, EditorDrawsTheLabelPictureAndPanelOnBothDisplays) {
  for (bool monochrome : {false, true}) {
    SCOPED_TRACE(monochrome ? "monochrome" : "colour");
    Harness fresh;
    fresh.terminal.color = !monochrome;
    fresh.state().ChosenName = "HEART           ";
    EXPECT_FALSE(fresh.Run(Step::LabelEditor));

    // Adds up to 44 cells from column 18: frame, blank, box side at 20, twelve name cells at 21 to
    // 32, box side at 33, two blanks, the rules at 36 to 59, a blank at 60 and the frame at 61.
    const std::string textRow = "\xB3 \xBA" + Spaces(12) + "\xBA  " + Rules + " \xB3";
    EXPECT_EQ(fresh.Text(7, 18, 44), "\xDA" + Repeat(42, 196) + "\xBF");
    // The top of the graphic's box has no rule beside it. The four text lines are rows 9 to 12, so
    // the last one stands next to the bottom edge of the box.
    EXPECT_EQ(fresh.Text(8, 18, 44), "\xB3 \xC9" + Repeat(12, 205) + "\xBB" + Spaces(27) + "\xB3");
    EXPECT_EQ(fresh.Text(9, 18, 44), textRow);
    EXPECT_EQ(fresh.Text(10, 18, 44), "\xB3 \xBA   HEART    \xBA  " + Rules + " \xB3");
    EXPECT_EQ(fresh.Text(11, 18, 44), textRow);
    EXPECT_EQ(fresh.Text(12, 18, 44), "\xB3 \xC8" + Repeat(12, 205) + "\xBC  " + Rules + " \xB3");
    EXPECT_EQ(fresh.Text(13, 18, 44), "\xC0" + Repeat(42, 196) + "\xD9");
    // The picture covers columns 18 to 61; this and the next check prove that 1 to 17 and 62 to 80
    // stay blank.
    EXPECT_EQ(fresh.Text(7, 1, 17), Spaces(17));
    EXPECT_EQ(fresh.Text(10, 62, 19), Spaces(19));
    for (int row : {4, 5, 6, 14, 15, 16, 17, 25}) EXPECT_EQ(fresh.Row(row), Spaces(80)) << "row " << row;

    const int frame = monochrome ? MonoEditor : ColourFrame;
    const int text = monochrome ? MonoEditor : ColourText;
    EXPECT_EQ(fresh.Attr(4, 1), frame);
    EXPECT_EQ(fresh.Attr(25, 80), frame);
    EXPECT_EQ(fresh.Attr(7, 18), frame);
    EXPECT_EQ(fresh.Attr(9, 36), frame);  // a rule
    EXPECT_EQ(fresh.Attr(13, 61), frame);
    EXPECT_EQ(fresh.Attr(10, 24), text);  // the name
    // The fifth and last letter: 24 + 5 - 1 = 28.
    EXPECT_EQ(fresh.Attr(10, 28), text);

    EXPECT_EQ(fresh.Row(18), Repeat(32, 196) + " instructions " + Repeat(34, 196));
    EXPECT_EQ(fresh.Row(19), "        Enter the text you want on each line of the label.  Use BACKSPACE to    ");
    EXPECT_EQ(fresh.Row(20), "   correct mistakes.  Press ENTER when you finish a line.  Using the arrow      ");
    EXPECT_EQ(fresh.Row(21),
              "   keys (\x18,\x19,\x1A,\x1B), you may move to any location on the label.  Lines are        ");
    EXPECT_EQ(fresh.Row(22), "   for reference only and will not be printed.                                  ");
    EXPECT_EQ(fresh.Row(23), Spaces(80));
    EXPECT_EQ(fresh.Row(24), "               ENTER TEXT FOR LABEL AND PRESS END OR F5 WHEN DONE               ");
    // 1 x 16 + 7 for the instructions and, below, 1 x 16 + 14 for the bottom line. Neither depends
    // on the display.
    EXPECT_EQ(fresh.Attr(19, 1), 23);
    EXPECT_EQ(fresh.Attr(24, 1), 30);

    EXPECT_EQ(fresh.console().Cursor().row, 9);
    EXPECT_EQ(fresh.console().Cursor().column, 36);
    EXPECT_TRUE(fresh.console().Cursor().visible);
    // When the editor starts to wait, the current attribute has to be the text colour again, not
    // the one the frame was drawn in.
    EXPECT_EQ(fresh.console().CurrentAttribute(), text);
  }
}

// Trailing blanks are dropped and the rest is cut to 12. The expected start columns fit 27 minus
// half the length, with halves rounded to the even number: 5 characters give 24.5 and so 24, 3
// give 25.5 and so 26, and 12 give 21.
TEST_F(LabelFlow, GraphicNameIsCutToTwelveAndPlacedByRounding) {
  struct Case {
    std::string chosen;
    std::string insideBox;  // columns 21 to 32 of row 10
  };
  const std::vector<Case> cases{
      {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKL"},  // 16 characters: first 12 from column 21
      {"HEART           ", "   HEART    "},  // 5 characters from column 24
      {"  CATS          ", "     CATS   "},  // leading blanks count: 6 characters from column 24
      {"BALLOONS", "  BALLOONS  "},          // 8 characters from column 23
      {"SUN", "     SUN    "},               // 3 characters from column 26
      {Spaces(16), Spaces(12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("name '" + c.chosen + "'");
    Harness fresh;
    fresh.state().ChosenName = c.chosen;
    EXPECT_FALSE(fresh.Run(Step::LabelEditor));
    EXPECT_EQ(fresh.Text(10, 21, 12), c.insideBox) << "name '" << c.chosen << "'";
    // The box side right after the name cells: a name written too far would destroy it, which the
    // check on 12 cells cannot show.
    EXPECT_EQ(fresh.Text(10, 33, 1), "\xBA");
  }
  // A blank looks the same whether it was written or left alone, so a separate run compares
  // colours. Six characters start at 27 - 3 = 24; column 23 lies before them and keeps the frame
  // colour.
  Harness leading;
  leading.state().ChosenName = "  CATS          ";
  EXPECT_FALSE(leading.Run(Step::LabelEditor));
  EXPECT_EQ(leading.Attr(10, 24), ColourText);  // the name's own blanks are written too
  EXPECT_EQ(leading.Attr(10, 23), ColourFrame);
}

TEST_F(LabelFlow, TwentyFourCharactersFillTheLineAndTheTwentyFifthBeeps) {
  // Twenty-five letters, A to Y, for 24 cells: X lands in column 59 and Y is refused.
  h.terminal.TypeText("ABCDEFGHIJKLMNOPQRSTUVWXY");
  h.terminal.Then([&] {
    EXPECT_EQ(h.Text(9, 36, 26), "ABCDEFGHIJKLMNOPQRSTUVWX \xB3");
    EXPECT_EQ(h.Attr(9, 36), ColourText);
    EXPECT_EQ(h.Attr(9, 59), ColourText);
    // Column 60 still has the frame colour, so the refused letter was not written, not even as a
    // blank.
    EXPECT_EQ(h.Attr(9, 60), ColourFrame);
    EXPECT_EQ(Beeps(), 1u);
    ExpectCursor(9, 60, true);
  });
  h.terminal.Type(KeyEnd);
  h.terminal.Then([&] {
    // 24 letters plus the blank read from column 60 make the 25 stored characters.
    EXPECT_EQ(h.state().LabelText,
              (std::array<std::string, 4>{"ABCDEFGHIJKLMNOPQRSTUVWX ", BlankLine, BlankLine, BlankLine}));
  });
  EXPECT_FALSE(RunEditor());
}

TEST_F(LabelFlow, RulesReadBackAsSpacesWhetherMovedOverOrTypedOver) {
  // Line 1: moved over to column 40, then "abc" at 40-42; line 2: spaces typed over
  // the same rules, then "abc".
  h.terminal.Type({KeyRight, KeyRight, KeyRight, KeyRight});
  h.terminal.TypeText("abc");
  h.terminal.Type(KeyEnter);
  h.terminal.TypeText("    abc");
  h.terminal.Then([&] {
    // The first line keeps its four rules on the screen while the second shows four blanks. The
    // stored text below is the same for both, so a rule must be turned into a space when the
    // screen is read back.
    EXPECT_EQ(h.Text(9, 36, 24), Repeat(4, 196) + "abc" + Repeat(17, 196));
    EXPECT_EQ(h.Text(10, 36, 24), "    abc" + Repeat(17, 196));
  });
  h.terminal.Type(KeyF5);
  h.terminal.Then([&] {
    // 4 + 3 + 18 = 25, the stored length of a line.
    const std::string expected = Spaces(4) + "abc" + Spaces(18);
    EXPECT_EQ(h.state().LabelText, (std::array<std::string, 4>{expected, expected, BlankLine, BlankLine}));
  });
  EXPECT_FALSE(RunEditor());
}

TEST_F(LabelFlow, EnterStartsTheNextLineAndWrapsFromTheLastToTheFirst) {
  h.terminal.TypeText("ONE!");
  h.terminal.Type(KeyEnter);
  h.terminal.TypeText("2");
  h.terminal.Type(KeyEnter);
  h.terminal.TypeText("3");
  h.terminal.Type(KeyEnter);
  h.terminal.TypeText("4");
  h.terminal.Type(KeyEnter);
  // The fourth ENTER is pressed on row 12 and leads back to row 9, not to a row below the label.
  h.terminal.Then([&] { ExpectCursor(9, 36, true); });
  h.terminal.TypeText("X");
  h.terminal.Type(KeyEnd);
  h.terminal.Then([&] {
    // The X replaces just the O: typing overwrites and does not insert, and coming back to a line
    // with ENTER does not clear it.
    EXPECT_EQ(h.state().LabelText, (std::array<std::string, 4>{"XNE!" + Spaces(21), "2" + Spaces(24),
                                                               "3" + Spaces(24), "4" + Spaces(24)}));
    EXPECT_EQ(Beeps(), 0u);
  });
  EXPECT_FALSE(RunEditor());
}

TEST_F(LabelFlow, BackspaceBlanksOnlyTheCellLeftOfTheCursor) {
  h.terminal.TypeText("HELLO");
  // HELLO leaves the cursor at column 41. Two moves left bring it to 39, so BACKSPACE blanks
  // column 38, the first L, and the cursor stops there.
  h.terminal.Type({KeyLeft, KeyLeft, KeyBackspace});
  h.terminal.Then([&] {
    // The letters to the right are not pulled left, and the blanked cell becomes a space in the
    // text colour instead of a rule. The sixth cell is an untouched rule.
    EXPECT_EQ(h.Text(9, 36, 6), "HE LO\xC4");
    EXPECT_EQ(h.Attr(9, 38), ColourText);
    ExpectCursor(9, 38, true);
    EXPECT_EQ(Beeps(), 0u);
  });
  h.terminal.Type(KeyEnd);
  h.terminal.Then([&] { EXPECT_EQ(h.state().LabelText[0], "HE LO" + Spaces(20)); });
  EXPECT_FALSE(RunEditor());
}

TEST_F(LabelFlow, MovesStopSilentlyAtTheEdgesWhileOtherKeysBeep) {
  // At the top-left corner: Left and Up are silent, BACKSPACE beeps.
  h.terminal.Type({KeyLeft, KeyUp});
  h.terminal.Then([&] {
    ExpectCursor(9, 36, true);
    EXPECT_EQ(Beeps(), 0u);
  });
  h.terminal.Type(KeyBackspace);
  h.terminal.Then([&] { EXPECT_EQ(Beeps(), 1u); });
  // Three moves reach row 12 and the other two must do nothing, so Down does not wrap as ENTER
  // does. In the same way 24 of the 30 moves right reach column 60.
  for (int i = 0; i < 5; ++i) h.terminal.Type(KeyDown);
  for (int i = 0; i < 30; ++i) h.terminal.Type(KeyRight);
  h.terminal.Then([&] {
    ExpectCursor(12, 60, true);
    EXPECT_EQ(Beeps(), 1u);
  });
  // Typing at column 60 beeps and writes nothing; so do keys the editor does not use.
  h.terminal.TypeText("Z");
  h.terminal.Type({KeyF1, KeyHome, KeyDelete, KeyString("\t")});
  h.terminal.Type(KeyString(1, static_cast<char>(200)));
  h.terminal.Type(KeyString(1, static_cast<char>(127)));
  h.terminal.Then([&] {
    // One beep from BACKSPACE in the corner, one for Z, four for the keys of the next call and one
    // each for codes 200 and 127: 1 + 1 + 4 + 1 + 1 = 8.
    EXPECT_EQ(Beeps(), 8u);
    EXPECT_EQ(h.Text(12, 36, 26), Rules + " \xB3");
    ExpectCursor(12, 60, true);
  });
  h.terminal.Type(KeyEnd);
  h.terminal.Then([&] { EXPECT_EQ(h.state().LabelText, AllBlank); });
  EXPECT_FALSE(RunEditor());
}

TEST_F(LabelFlow, StoredLinesAreShortenedOnEntryAndKeptThatWayByEsc) {
  // The last line is longer than a label line can be: it must not run over the frame.
  h.state().LabelText = {"HELLO" + Spaces(20), "", "  X \t ", std::string(30, 'W')};
  // Queued before the first key, so it sees the label as drawn from the stored lines.
  h.terminal.Then([&] {
    EXPECT_EQ(h.Text(9, 36, 24), "HELLO" + Repeat(19, 196));
    EXPECT_EQ(h.Attr(9, 36), ColourText);
    // Column 41 follows the O at 40. Its rule and frame colour show that the 20 stored blanks were
    // dropped before drawing and were not written as text.
    EXPECT_EQ(h.Attr(9, 41), ColourFrame);
    EXPECT_EQ(h.Text(10, 36, 24), Rules);
    // Blanks and tabs are taken off the end only; the two leading blanks are part of the text.
    EXPECT_EQ(h.Text(11, 36, 24), "  X" + Repeat(21, 196));
    // A stored line may fill all 25 cells, columns 36 to 60, one more than can be typed. The frame
    // at 61 has to survive.
    EXPECT_EQ(h.Text(12, 36, 26), std::string(25, 'W') + "\xB3");
    ExpectCursor(9, 36, true);
  });
  h.terminal.TypeText("JELLY");
  h.terminal.Type(KeyEsc);
  h.terminal.Then([&] {
    // Esc does not read the screen back, so JELLY is lost. The state holds the lines as shortened
    // on entry, without the padding that finishing adds.
    EXPECT_EQ(h.state().LabelText, (std::array<std::string, 4>{"HELLO", "", "  X", std::string(25, 'W')}));
  });
  EXPECT_FALSE(RunEditor());
}

TEST_F(LabelFlow, FinishEscFromTheOptionsAndFinishAgainGiveTheSameText) {
  const std::array<std::string, 4> expected{Spaces(4) + "abc" + Spaces(18), BlankLine, BlankLine,
                                            "Z" + Spaces(24)};
  h.terminal.Type({KeyRight, KeyRight, KeyRight, KeyRight});
  h.terminal.TypeText("abc");
  h.terminal.Type({KeyUp, KeyUp});  // wraps nowhere: row 9 is the first
  // Three ENTERs go from row 9 to row 12 and put the cursor back at column 36, so the Z starts the
  // last line.
  h.terminal.Type({KeyEnter, KeyEnter, KeyEnter});
  h.terminal.TypeText("Z");
  h.terminal.Type(KeyEnd);
  h.terminal.Then([&] {
    EXPECT_EQ(h.state().LabelText, expected);
    // The prompt fills columns 19 to 59, so seeing it shows that the wizard has moved on to the
    // print options.
    EXPECT_EQ(h.Text(7, 19, 41), CountPrompt);
  });
  h.terminal.Type(KeyEsc);
  h.terminal.Then([&] {
    // The editor again, showing the shortened lines: the typed-over spaces erase rules.
    EXPECT_EQ(h.Text(9, 36, 24), "    abc" + Repeat(17, 196));
    EXPECT_EQ(h.Text(12, 36, 24), "Z" + Repeat(23, 196));
    EXPECT_EQ(h.Text(10, 21, 12), "   HEART    ");
  });
  h.terminal.Type(KeyF5);
  // Entry drops the padding and finishing adds it again, so a round trip without typing must
  // change nothing. The four leading blanks survive because shortening works from the end.
  h.terminal.Then([&] { EXPECT_EQ(h.state().LabelText, expected); });
  EXPECT_FALSE(RunEditor());
}

TEST_F(LabelFlow, EscAfterTypingThenAnotherGraphicShowsTheTextOfTheLastFinish) {
  // Esc from the editor opens the graphic chooser, which needs a real library in the harness's
  // folder. The run starts past the library step, so the name is put into the state by hand.
  testing::LibraryFixture{"GRTEST.DAT", {"TREE", "SECOND"}}.WriteTo(h.root.path());
  h.state().LibraryName = "GRTEST.DAT";
  h.terminal.TypeText("FIRST");
  h.terminal.Type(KeyEnd);
  h.terminal.Type(KeyEsc);  // from the count back to the editor
  h.terminal.TypeText("SECOND");
  h.terminal.Then([&] { EXPECT_EQ(h.Text(9, 36, 7), "SECOND\xC4"); });
  h.terminal.Type(KeyEsc);  // to the graphic chooser
  // Finishing stored FIRST with padding, and entering the editor again shortened it. The second
  // Esc discards the SECOND that was typed over it.
  h.terminal.Then([&] { EXPECT_EQ(h.state().LabelText, (std::array<std::string, 4>{"FIRST", "", "", ""})); });
  h.terminal.Type({KeyDown, KeyEnter});  // the second graphic of the library
  h.terminal.Then([&] {
    // This SECOND is the name of the chosen graphic, in the box at columns 21 to 32. The typed
    // word of the same spelling stood at column 36, where FIRST is shown again.
    EXPECT_EQ(h.Text(10, 21, 12), "   SECOND   ");
    EXPECT_EQ(h.Text(9, 36, 24), "FIRST" + Repeat(19, 196));
  });
  h.terminal.Type(KeyEnd);
  h.terminal.Then([&] { EXPECT_EQ(h.state().LabelText[0], "FIRST" + Spaces(20)); });
  EXPECT_FALSE(RunEditor("TREE            "));
}

TEST_F(LabelFlow, PrintOptionsScreenInBothColourSets) {
  for (bool monochrome : {false, true}) {
    SCOPED_TRACE(monochrome ? "monochrome" : "colour");
    Harness fresh;
    fresh.terminal.color = !monochrome;
    fresh.state().ChosenName = "HEART";
    // END at once finishes a blank label, the shortest way to the print options.
    fresh.terminal.Type(KeyEnd);
    // The callback runs later, inside Run, but in the same pass of the loop, so the references to
    // fresh and monochrome are still valid.
    fresh.terminal.Then([&] {
      const int normal = monochrome ? MonoOptions : ColourOptions;
      // 18 + 41 + 21 = 80 cells. The last 21, columns 60 to 80, are the space for the digits.
      EXPECT_EQ(fresh.Row(7), Spaces(18) + CountPrompt + Spaces(21));
      EXPECT_EQ(fresh.Row(10), Spaces(24) + "Print to ........  IBM Printer" + Spaces(26));
      EXPECT_EQ(fresh.Row(12), Spaces(43) + "Epson Printer" + Spaces(24));
      // Rows 8, 9, 11 and 13 held parts of the label picture, so blanks here prove that the
      // options screen clears the editor's work area.
      for (int row : {4, 5, 6, 8, 9, 11, 13, 14, 15, 16, 17, 25}) EXPECT_EQ(fresh.Row(row), Spaces(80)) << row;
      for (auto [row, column] : std::vector<std::pair<int, int>>{{4, 1}, {7, 19}, {7, 59}, {10, 25}, {10, 44},
                                                                  {12, 56}, {17, 80}, {25, 1}})
        EXPECT_EQ(fresh.Attr(row, column), normal) << row << "," << column;
      EXPECT_EQ(fresh.Row(19), "         Now type in the number of labels you would like printed, then press    ");
      EXPECT_EQ(fresh.Row(20), "    <ENTER>.  Then highlight the correct printer description and press          ");
      EXPECT_EQ(fresh.Row(21), "    <ENTER>.  If you are unsure how you printer is setup, you may have to       ");
      EXPECT_EQ(fresh.Row(22), "    experiment with the printer options to get a correctly printed label.       ");
      EXPECT_EQ(fresh.Row(23), Spaces(80));
      EXPECT_EQ(fresh.Row(24), "             ENTER NUMBER OF LABELS TO PRINT  &  PRINTER TYPE                   ");
      EXPECT_EQ(fresh.Attr(24, 80), 30);
      EXPECT_EQ(fresh.console().Cursor().row, 7);
      EXPECT_EQ(fresh.console().Cursor().column, 60);
      EXPECT_TRUE(fresh.console().Cursor().visible);
      EXPECT_EQ(fresh.state().LabelCount, 0);
    });
    fresh.terminal.Type(KeyString("7"));
    fresh.terminal.Type(KeyEnter);
    fresh.terminal.Then([&] {
      const int highlight = monochrome ? MonoHighlight : ColourHighlight;
      const int normal = monochrome ? MonoOptions : ColourOptions;
      EXPECT_EQ(fresh.Text(7, 60, 1), "7");
      EXPECT_EQ(fresh.Attr(7, 60), normal);
      // Both menu items are 13 cells wide, columns 44 to 56. The shorter name is padded with two
      // blanks so that the bar has the same width on either; column 57 is the first cell outside
      // it.
      EXPECT_EQ(fresh.Text(10, 44, 13), "IBM Printer  ");
      EXPECT_EQ(fresh.Attr(10, 44), highlight);
      EXPECT_EQ(fresh.Attr(10, 56), highlight);
      EXPECT_EQ(fresh.Attr(10, 57), normal);
      EXPECT_EQ(fresh.Attr(12, 44), normal);
      EXPECT_EQ(fresh.console().Cursor().row, 10);
      EXPECT_EQ(fresh.console().Cursor().column, 44);
      EXPECT_FALSE(fresh.console().Cursor().visible);
    });
    fresh.terminal.Type(KeyDown);
    fresh.terminal.Then([&] {
      const int highlight = monochrome ? MonoHighlight : ColourHighlight;
      const int normal = monochrome ? MonoOptions : ColourOptions;
      EXPECT_EQ(fresh.Text(10, 44, 13), "IBM Printer  ");
      EXPECT_EQ(fresh.Text(12, 44, 13), "Epson Printer");
      // First and last cell of the item the bar has left: its whole width has to go back to the
      // normal colour.
      EXPECT_EQ(fresh.Attr(10, 44), normal);
      EXPECT_EQ(fresh.Attr(10, 56), normal);
      EXPECT_EQ(fresh.Attr(12, 44), highlight);
      EXPECT_EQ(fresh.Attr(12, 56), highlight);
      EXPECT_EQ(fresh.Row(11), Spaces(80));
    });
    EXPECT_FALSE(fresh.Run(Step::LabelEditor));
  }
}

// Up to 100 a digit is appended as usual, count x 10 + digit. Above 100 the count is first divided
// by ten and rounded, halves to the even number, so it hardly grows. 1234: 123 becomes 12.3, then
// 12, and gives 124.
TEST_F(LabelFlow, CountShowsEveryDigitButPastOneHundredGrowsByTheShrinkingRule) {
  struct Case {
    std::string digits;
    int expected;
  };
  // The cases sit on the edges of the rule. 1005: 100 is not past one hundred and gives 1005.
  // 1357: 13.5 rounds up to 14 and gives 147. 1259: 12.5 rounds down to 12 and gives 129. An empty
  // answer counts as 0.
  const std::vector<Case> cases{{"", 0},        {"7", 7},         {"123", 123},
                                {"1234", 124},  {"1357", 147},    {"1005", 1005},
                                {"1259", 129},  {"10059", 1009}};
  for (const Case& c : cases) {
    SCOPED_TRACE("digits '" + c.digits + "'");
    Harness fresh;
    fresh.state().ChosenName = "HEART";
    fresh.terminal.Type(KeyEnd);
    fresh.terminal.TypeText(c.digits);
    fresh.terminal.Type(KeyEnter);
    fresh.terminal.Then([&] {
      // The screen shows what was typed, while the state holds the worked-out count, so 1234 stays
      // visible although 124 is stored.
      EXPECT_EQ(fresh.Text(7, 60, 21), c.digits + Spaces(21 - static_cast<int>(c.digits.size())));
      EXPECT_EQ(fresh.state().LabelCount, c.expected);
      EXPECT_EQ(fresh.Attr(10, 44), ColourHighlight);  // the printer menu has begun
    });
    EXPECT_FALSE(fresh.Run(Step::LabelEditor));
  }
}

TEST_F(LabelFlow, CountIgnoresOtherKeysWithABeep) {
  h.terminal.Type(KeyEnd);
  h.terminal.TypeText("1");
  // Six keys, six beeps. BACKSPACE does not take back the 1, and F5, which finishes the editor,
  // does nothing here.
  h.terminal.Type({KeyString("A"), KeyBackspace, KeyLeft, KeyUp, KeyF5, KeySpace});
  h.terminal.TypeText("2");
  h.terminal.Then([&] {
    // Columns 58 to 62: the end of the prompt, its blank, the two digits at 60 and 61, and the
    // blank cell under the cursor.
    EXPECT_EQ(h.Text(7, 58, 5), "? 12 ");
    EXPECT_EQ(h.state().LabelCount, 12);
    EXPECT_EQ(Beeps(), 6u);
    EXPECT_EQ(h.console().Cursor().column, 62);
  });
  EXPECT_FALSE(RunEditor());
}

TEST_F(LabelFlow, DigitsPastTheRowEndStillCountButDoNotSpillOverTheMenu) {
  h.terminal.Type(KeyEnd);
  // Columns 60 to 80 hold 21 digits. The other 379 change the count but must not be drawn.
  h.terminal.TypeText(std::string(400, '9'));
  h.terminal.Type(KeyEnter);
  h.terminal.Then([&] {
    EXPECT_EQ(h.Text(7, 60, 21), std::string(21, '9'));
    // Output running past column 80 would show up first on this row.
    EXPECT_EQ(h.Row(8), Spaces(80));
    EXPECT_EQ(h.Row(10), Spaces(24) + "Print to ........  IBM Printer" + Spaces(26));
    EXPECT_EQ(h.Text(12, 44, 13), "Epson Printer");
    // 999, then 99.9 rounds to 100 and gives 1009, 100.9 to 101 and 1019, ...: ten a digit.
    EXPECT_EQ(h.state().LabelCount, 999 + 10 * 397);
    EXPECT_EQ(h.Attr(10, 44), ColourHighlight);
  });
  EXPECT_FALSE(RunEditor());
}

TEST_F(LabelFlow, EscDuringTheCountReturnsToTheEditorAndTheCountStartsAgain) {
  h.state().LabelText = {"KEEP", "", "", ""};
  h.terminal.Type(KeyEnd);
  h.terminal.TypeText("12");
  h.terminal.Type(KeyEsc);
  h.terminal.Then([&] {
    // The top left corner of the label's frame proves that the editor has been drawn again.
    EXPECT_EQ(h.Text(7, 18, 1), "\xDA");
    EXPECT_EQ(h.Text(9, 36, 5), "KEEP\xC4");
    EXPECT_EQ(h.Row(19), "        Enter the text you want on each line of the label.  Use BACKSPACE to    ");
  });
  h.terminal.Type(KeyEnd);
  h.terminal.Then([&] {
    EXPECT_EQ(h.Text(7, 60, 2), "  ");
    EXPECT_EQ(h.state().LabelCount, 0);
  });
  h.terminal.TypeText("3");
  // The first ENTER ends the count; the second takes the printer on which the bar starts.
  h.terminal.Type({KeyEnter, KeyEnter});
  h.terminal.Then([&] {
    EXPECT_EQ(h.state().LabelCount, 3);
    EXPECT_EQ(h.state().Printer, PrinterKind::Ibm);
    EXPECT_EQ(h.state().LabelText[0], "KEEP" + Spaces(21));
  });
  EXPECT_FALSE(RunEditor());
}

TEST_F(LabelFlow, BothArrowsToggleThePrinterAndEnterSetsTheKind) {
  struct Case {
    std::vector<KeyString> keys;
    PrinterKind expected;
  };
  // With two items, each arrow simply moves to the other one, so Up from the first lands on the
  // second and an even number of arrows ends where it began.
  const std::vector<Case> cases{
      {{}, PrinterKind::Ibm},
      {{KeyUp}, PrinterKind::Epson},
      {{KeyDown}, PrinterKind::Epson},
      {{KeyDown, KeyDown}, PrinterKind::Ibm},
      {{KeyUp, KeyDown, KeyUp}, PrinterKind::Epson},
      {{KeyDown, KeyString("x"), KeyLeft}, PrinterKind::Epson},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("menu keys " + testing::KeyNames(cases[i].keys));
    Harness fresh;
    fresh.state().ChosenName = "HEART";
    fresh.state().Printer = PrinterKind::Epson;  // a previous run's choice does not carry over
    fresh.terminal.TypeText("ON");
    fresh.terminal.Type(KeyEnd);
    // A count of 0 is accepted and the menu still follows.
    fresh.terminal.TypeText("0");
    fresh.terminal.Type(KeyEnter);
    for (const KeyString& key : cases[i].keys) fresh.terminal.Type(key);
    fresh.terminal.Then([&] {
      const bool epson = cases[i].expected == PrinterKind::Epson;
      EXPECT_EQ(fresh.Attr(epson ? 12 : 10, 44), ColourHighlight);
      EXPECT_EQ(fresh.Attr(epson ? 10 : 12, 44), ColourOptions);
    });
    fresh.terminal.Type(KeyEnter);
    fresh.terminal.Then([&] {
      EXPECT_EQ(fresh.state().Printer, cases[i].expected);
      EXPECT_EQ(fresh.state().LabelCount, 0);
      EXPECT_EQ(fresh.state().LabelText[0], "ON" + Spaces(23));
    });
    EXPECT_FALSE(fresh.Run(Step::LabelEditor));
    // Only the last case holds keys the menu does not use, x and Left, one beep each. A case added
    // after it would break this test of the index.
    const std::size_t otherKeys = i == cases.size() - 1 ? 2u : 0u;
    EXPECT_EQ(fresh.terminal.beepTicks.size(), otherKeys);
  }
}

TEST_F(LabelFlow, EscInTheMenuAsksTheCountAgainFromZero) {
  h.terminal.Type(KeyEnd);
  h.terminal.TypeText("5");
  h.terminal.Type({KeyEnter, KeyDown, KeyEsc});
  h.terminal.Then([&] {
    // Esc resets the count as soon as the prompt returns, before another digit is typed.
    EXPECT_EQ(h.state().LabelCount, 0);
    EXPECT_EQ(h.Text(7, 19, 42), CountPrompt + " ");
    // The bar stood on this item when Esc was pressed, so both items must be back in the normal
    // colours.
    EXPECT_EQ(h.Attr(12, 44), ColourOptions);
    EXPECT_EQ(h.Attr(10, 44), ColourOptions);
    EXPECT_EQ(h.Row(24), "             ENTER NUMBER OF LABELS TO PRINT  &  PRINTER TYPE                   ");
    EXPECT_EQ(h.console().Cursor().column, 60);
  });
  h.terminal.TypeText("42");
  h.terminal.Type(KeyEnter);
  // The menu begins anew on the first item; the move made before Esc is forgotten.
  h.terminal.Then([&] { EXPECT_EQ(h.Attr(10, 44), ColourHighlight); });
  h.terminal.Type(KeyEnter);
  h.terminal.Then([&] {
    EXPECT_EQ(h.state().LabelCount, 42);
    EXPECT_EQ(h.state().Printer, PrinterKind::Ibm);
  });
  EXPECT_FALSE(RunEditor());
}

TEST_F(LabelFlow, MonochromeEditorAndOptionsUseTheirOwnColours) {
  h.terminal.TypeText("MONO");
  h.terminal.Then([&] {
    // A typed letter, then at column 40 a rule: the same colour on this display.
    EXPECT_EQ(h.Attr(9, 36), MonoEditor);
    EXPECT_EQ(h.Attr(9, 40), MonoEditor);
  });
  h.terminal.Type(KeyEnd);
  h.terminal.TypeText("3");
  h.terminal.Then([&] {
    EXPECT_EQ(h.Attr(7, 19), MonoOptions);
    EXPECT_EQ(h.Attr(7, 60), MonoOptions);
    EXPECT_EQ(h.Attr(25, 1), MonoOptions);
  });
  h.terminal.Type({KeyEnter, KeyUp});
  h.terminal.Then([&] {
    EXPECT_EQ(h.Attr(12, 44), MonoHighlight);
    EXPECT_EQ(h.Attr(10, 44), MonoOptions);
  });
  h.terminal.Type(KeyEnter);
  h.terminal.Then([&] {
    EXPECT_EQ(h.state().LabelText[0], "MONO" + Spaces(21));
    EXPECT_EQ(h.state().LabelCount, 3);
    EXPECT_EQ(h.state().Printer, PrinterKind::Epson);
  });
  EXPECT_FALSE(RunEditor("HEART", true));
}

TEST_F(LabelFlow, F10QuitsFromEveryKeyWaitOfTheEditorAndTheOptions) {
  // The key after each F10 would finish the step if F10 did not quit at once. It would store the
  // text in the first case and carry the wizard on in the others.
  const std::vector<std::vector<KeyString>> cases{
      {KeyString("A"), KeyF10, KeyEnd},                                // editor
      {KeyString("A"), KeyEnd, KeyString("4"), KeyF10, KeyEnter},      // count
      {KeyString("A"), KeyEnd, KeyEnter, KeyDown, KeyF10, KeyEnter},   // printer menu
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(testing::KeyNames(cases[i]));
    Harness fresh;
    fresh.state().ChosenName = "HEART";
    for (const KeyString& key : cases[i]) fresh.terminal.Type(key);
    EXPECT_TRUE(fresh.Run(Step::LabelEditor));
    EXPECT_EQ(fresh.printer.bytes, "\x1b@");  // no label, only the reset of the way out
    // In the first case F10 comes before the text was finished, so the typed A is not stored. The
    // other two went through END first.
    EXPECT_EQ(fresh.state().LabelText[0], i == 0 ? "" : "A" + Spaces(24));
  }
}

std::size_t Occurrences(const std::string& haystack, const std::string& needle) {
  std::size_t count = 0;
  // Resumes one character after the start of each match, so overlapping matches would count too.
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
  return count;
}

TEST_F(LabelFlow, TheComposedLabelIsWhatThePrintRunSends) {
  h.terminal.TypeText("Happy");
  h.terminal.Type({KeyEnter, KeyEnter, KeyEnter});
  h.terminal.TypeText("Birthday!");
  h.terminal.Type(KeyF5);
  h.terminal.TypeText("2");
  // ENTER ends the count, Up moves to the second printer and ENTER takes it, which starts the
  // print run.
  h.terminal.Type({KeyEnter, KeyUp, KeyEnter});
  h.terminal.Then([&] {
    // The literal is split because E is a hexadecimal digit: in one piece, the escape would
    // swallow it. The A in the next check is split off for the same reason.
    const std::string boldText = "\x1b" "E  ";
    EXPECT_EQ(h.printer.bytes.substr(0, 5), "\x1b@\x1b" "A\x08");  // reset, then the Epson spacing
    // 5 + 20 = 25 characters, the full stored line with its padding, once for each of the two
    // labels.
    EXPECT_EQ(Occurrences(h.printer.bytes, boldText + "Happy" + Spaces(20) + "\r\n"), 2u);
    // Two blank lines on each of two labels make four.
    EXPECT_EQ(Occurrences(h.printer.bytes, boldText + Spaces(25) + "\r\n"), 4u);  // lines 2 and 3
    EXPECT_EQ(Occurrences(h.printer.bytes, boldText + "Birthday!" + Spaces(16) + "\r\n"), 2u);
  });
  EXPECT_FALSE(RunEditor());
}

}  // namespace
}  // namespace tagsmith
