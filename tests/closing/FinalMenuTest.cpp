/*
 * Feeds keys to the final menu and checks the screen, cursor, beeps and printer bytes that result.
 * A fresh Harness serves each case, and its keys are queued before the menu starts. Run goes on
 * into the steps the menu leads to and is expected to return true where the program quits, false
 * where the keys simply end. Tests interested in the choice alone call FinalMenu and compare the
 * step it returns.
 */
#include <gtest/gtest.h>

#include "Harness.h"
#include "KeyNames.h"
#include "wizard/Steps.h"

namespace tagsmith {
namespace {

using testing::Harness;
using testing::KeyName;
using testing::KeyNames;

const std::string Reset = "\x1b@";
// Screen rows of the six choices, from CHANGE DRIVE-DIRECTORY down to QUIT; one arrow press moves
// the bar by two rows.
constexpr int MenuRows[] = {8, 10, 12, 14, 16, 18};

std::string Repeat(int times, unsigned char c) { return std::string(static_cast<std::size_t>(times), static_cast<char>(c)); }

TEST(FinalMenu, DrawsItsWindowLinesAndHighlightOnBothDisplays) {
  const struct {
    bool monochrome;
    // An attribute is background * 16 + foreground: 23 is 1 * 16 + 7, and its highlight 113 is 7 *
    // 16 + 1, the same colours swapped. On monochrome, 14 is 0 * 16 + 14 and 112 is 7 * 16 + 0.
    int normal, highlight;
  } displays[] = {{false, 23, 113}, {true, 14, 112}};
  for (const auto& d : displays) {
    SCOPED_TRACE(d.monochrome ? "monochrome" : "colour");
    Harness h;
    h.terminal.color = !d.monochrome;
    EXPECT_FALSE(h.Run(Step::FinalMenu));
    // The title with its brackets takes 37 of the 40 cells, which leaves one edge character before
    // the right corner.
    EXPECT_EQ(h.Text(5, 19, 40), "\xC9[Highlight selection and press ENTER]\xCD\xBB");
    EXPECT_EQ(h.Text(21, 19, 40), "\xC8" + Repeat(38, 0xCD) + "\xBC");
    for (int row = 6; row <= 20; ++row) {
      EXPECT_EQ(h.Text(row, 19, 1), "\xBA") << row;
      EXPECT_EQ(h.Text(row, 58, 1), "\xBA") << row;
    }
    EXPECT_EQ(h.Attr(5, 19), d.normal);
    EXPECT_EQ(h.Text(8, 20, 38), "  Go back to CHANGE DRIVE-DIRECTORY   ");
    EXPECT_EQ(h.Text(10, 20, 38), "      ''     CHOOSE GRAPHIC LIBRARY   ");
    EXPECT_EQ(h.Text(12, 20, 38), "      ''     CHOOSE GRAPHIC           ");
    EXPECT_EQ(h.Text(14, 20, 38), "      ''     ENTER TEXT FOR LABEL     ");
    EXPECT_EQ(h.Text(16, 20, 38), "             PRINT ORDER FORM         ");
    EXPECT_EQ(h.Text(18, 20, 38), "             QUIT                     ");
    for (int row : {6, 7, 9, 11, 13, 15, 17, 19, 20}) EXPECT_EQ(h.Text(row, 20, 38), std::string(38, ' ')) << row;
    // The bar spans 22 cells, the length of CHANGE DRIVE-DIRECTORY. Columns 32 and 55 are checked
    // below to show that it stops there.
    for (int column = 33; column <= 54; ++column) EXPECT_EQ(h.Attr(8, column), d.highlight) << column;
    EXPECT_EQ(h.Attr(8, 32), d.normal);
    EXPECT_EQ(h.Attr(8, 55), d.normal);
    EXPECT_EQ(h.Attr(10, 33), d.normal);
    EXPECT_EQ(h.Attr(20, 57), d.normal);
    EXPECT_FALSE(h.console().Cursor().visible);
    EXPECT_EQ(h.console().Cursor().row, 8);
    EXPECT_EQ(h.console().Cursor().column, 33);
    EXPECT_TRUE(h.terminal.beepTicks.empty());
  }
}

TEST(FinalMenu, ArrowsMoveTheBarAroundAndOtherKeysOnlyBeep) {
  const struct {
    const char* name;
    std::vector<KeyString> keys;
    int row;
    std::size_t beeps;
  } cases[] = {
      {"no key", {}, 8, 0},
      {"down", {KeyDown}, 10, 0},
      {"up from the first line wraps to QUIT", {KeyUp}, 18, 0},
      {"down from QUIT wraps to the first line", {KeyUp, KeyDown}, 8, 0},
      {"five downs", {KeyDown, KeyDown, KeyDown, KeyDown, KeyDown}, 18, 0},
      {"two ups", {KeyUp, KeyUp}, 16, 0},
      {"ESC only beeps", {KeyDown, KeyEsc}, 10, 1},
      {"letters and other keys only beep", {"a", "Q", KeySpace, KeyLeft, KeyRight, KeyF5, KeyEnd}, 8, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + KeyNames(c.keys));
    Harness h;
    for (const auto& key : c.keys) h.terminal.Type(key);
    EXPECT_FALSE(h.Run(Step::FinalMenu));
    EXPECT_EQ(h.terminal.beepTicks.size(), c.beeps);
    // All choice rows are compared, so a highlight left behind on a row the bar has passed fails
    // the case too.
    for (int row : MenuRows) {
      // The 22 cells of the bar's width, one row at a time.
      std::vector<int> attributes;
      for (int column = 33; column <= 54; ++column) attributes.push_back(h.Attr(row, column));
      EXPECT_EQ(attributes, std::vector<int>(22, row == c.row ? 113 : 23)) << "row " << row;
    }
    EXPECT_EQ(h.console().Cursor().row, c.row);
  }
}

TEST(FinalMenu, TheBarOnQuitCarriesTheBlanksOfItsRow) {
  Harness h;
  h.terminal.Type(KeyUp);
  EXPECT_FALSE(h.Run(Step::FinalMenu));
  // The bar keeps its full width on a short choice: 4 letters and 18 blanks make 22 cells.
  EXPECT_EQ(h.Text(18, 33, 22), "QUIT" + std::string(18, ' '));
  EXPECT_EQ(h.Attr(18, 54), 113);
  EXPECT_EQ(h.Attr(18, 55), 23);
  EXPECT_EQ(h.Text(8, 33, 22), "CHANGE DRIVE-DIRECTORY");  // written back unchanged
}

TEST(FinalMenu, EnterLeadsToTheChoiceOfTheHighlightedLine) {
  const struct {
    std::vector<KeyString> keys;
    Step choice;
  } cases[] = {
      {{}, Step::DriveDirectory},
      {{KeyDown}, Step::LibraryDiscovery},
      {{KeyDown, KeyDown}, Step::GraphicChooser},
      {{KeyDown, KeyDown, KeyDown}, Step::LabelEditor},
      {{KeyUp, KeyUp}, Step::OrderForm},
      {{KeyUp}, Step::Quit},
      {{"x", KeyEsc, KeyDown}, Step::LibraryDiscovery},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(KeyNames(c.keys) + " ENTER, expecting " + StepName(c.choice));
    Harness h;
    for (const auto& key : c.keys) h.terminal.Type(key);
    h.terminal.Type(KeyEnter);
    // Run would carry on into the chosen step; the direct call stops at the choice.
    EXPECT_EQ(FinalMenu(h.session()), c.choice);
  }
}

TEST(FinalMenu, KeysTypedBeforeItIsDrawnAreDiscarded) {
  Harness h;
  h.terminal.TypeAhead(KeyDown);
  h.terminal.TypeAhead(KeyEnter);
  // These keys arrive after the drawing. Had the two typed ahead counted, their ENTER would have
  // chosen LibraryDiscovery on row 10; two fresh downs lead to row 12 instead.
  h.terminal.Type({KeyDown, KeyDown, KeyEnter});
  EXPECT_EQ(FinalMenu(h.session()), Step::GraphicChooser);
}

TEST(FinalMenu, QuitAndF10EndTheProgramWithThePrinterReset) {
  for (const KeyString& key : {KeyUp, KeyF10}) {
    SCOPED_TRACE(KeyName(key));
    Harness h;
    h.terminal.Type(key);
    // F10 quits by itself, while KeyUp just wraps the bar to QUIT and needs ENTER to take it.
    if (key == KeyUp) h.terminal.Type(KeyEnter);
    EXPECT_TRUE(h.Run(Step::FinalMenu));
    // Both ways out send the reset once and no other byte.
    EXPECT_EQ(h.printer.bytes, Reset);
    EXPECT_EQ(h.Text(4, 2, 25), std::string(25, '*'));  // the information screen stays
  }
}

}  // namespace
}  // namespace tagsmith
