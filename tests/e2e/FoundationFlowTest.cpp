// Whole-wizard tests, headless: start-up, the title screen, the quit path and the
// problem pop-up.
#include <gtest/gtest.h>

#include "Harness.h"
#include "LibraryFixture.h"
#include "wizard/services/InformationScreen.h"
#include "wizard/InstructionPanel.h"

namespace tagsmith {
namespace {

using testing::Harness;

const std::string PrinterReset = "\x1b@";
const std::string Unavailable = "   DEVICE UNAVAILABLE-CHECK PRINTER & PRESS ANY KEY  ";

std::string Repeat(int times, unsigned char c) { return std::string(static_cast<std::size_t>(times), static_cast<char>(c)); }

// What the title screen shows, worked out cell by cell.
void ExpectTitleScreen(Harness& h, bool monochrome) {
  EXPECT_EQ(h.Text(5, 18, 43), std::string("\xC9").append(Repeat(41, 0xCD)).append("\xBB"));
  EXPECT_EQ(h.Text(6, 18, 43), std::string("\xBA").append(41, ' ').append("\xBA"));
  EXPECT_EQ(h.Text(7, 18, 43), "\xBA            TAGSMITH  STUDIO             \xBA");
  EXPECT_EQ(h.Text(9, 18, 1), "\xBA");
  EXPECT_EQ(h.Text(9, 60, 1), "\xBA");
  EXPECT_EQ(h.Text(11, 18, 43), "\xBA              version 1.0                \xBA");
  EXPECT_EQ(h.Text(13, 18, 43), std::string("\xC8").append(Repeat(41, 0xCD)).append("\xBC"));
  EXPECT_EQ(h.Attr(5, 18), 30);  // the box is yellow on blue on both displays
  EXPECT_EQ(h.Attr(13, 60), 30);
  EXPECT_EQ(h.Text(1, 36, 43), "   F10 = quit     ESC = goes back one step ");
  EXPECT_EQ(h.Attr(1, 36), monochrome ? 7 : 27);
  EXPECT_EQ(h.Attr(1, 78), monochrome ? 7 : 27);
  EXPECT_EQ(h.Attr(1, 79), 30);
  EXPECT_EQ(h.Row(18), Repeat(32, 196) + " instructions " + Repeat(34, 196));
  EXPECT_EQ(h.Attr(18, 1), 27);
  EXPECT_EQ(h.Row(19), "         TAGSMITH STUDIO is designed to print PRINT SHOP(R) & PRINT MASTER(R)   ");
  EXPECT_EQ(h.Row(20), "    graphics on 4\xAB\"x 1\", one column labels.  Graphics adapter not required.     ");
  EXPECT_EQ(h.Row(23), "    a sample of TAGSMITH SUITE (see TAGSMITH.DOC for details).                  ");
  EXPECT_EQ(h.Attr(19, 1), 23);
  EXPECT_EQ(h.Attr(23, 80), 23);
  EXPECT_EQ(h.Row(24), "                           PRESS ANY KEY TO CONTINUE                            ");
  EXPECT_EQ(h.Attr(24, 1), 30);
  EXPECT_EQ(h.Row(25), std::string(80, ' '));
  EXPECT_EQ(h.Attr(25, 1), 30);
  EXPECT_FALSE(h.console().Cursor().visible);
}

TEST(TitleScreen, DrawsTheBoxKeyHelpAndPanelOnBothDisplays) {
  for (bool monochrome : {false, true}) {
    SCOPED_TRACE(monochrome ? "monochrome" : "colour");
    Harness h;
    h.terminal.color = !monochrome;
    EXPECT_FALSE(h.Run());
    EXPECT_EQ(h.state().Monochrome, monochrome);
    ExpectTitleScreen(h, monochrome);
    EXPECT_TRUE(h.printer.bytes.empty());
  }
}

TEST(QuitPath, F10AtTheTitleShowsTheInformationScreenAndResetsThePrinter) {
  Harness h;
  h.terminal.Type(KeyF10);
  EXPECT_TRUE(h.Run());
  EXPECT_EQ(h.printer.bytes, PrinterReset);
  EXPECT_EQ(h.printer.steps.size(), 1u);
  EXPECT_EQ(h.printer.closes, 1);
  EXPECT_EQ(h.Row(1), std::string(80, ' '));
  EXPECT_EQ(h.Attr(1, 1), 23);  // light grey on blue
  EXPECT_EQ(h.Attr(2, 80), 23);
  EXPECT_EQ(h.Attr(3, 1), 30);  // yellow on blue from the information screen's clear
  EXPECT_EQ(h.Text(4, 1, 1), " ");
  EXPECT_EQ(h.Text(4, 2, 27), "************************* F");
  EXPECT_EQ(h.Attr(4, 2), 31);
  EXPECT_EQ(h.Attr(5, 2), 30);  // blank rows keep the clear's attribute
  EXPECT_EQ(h.Row(5), std::string(80, ' '));
  EXPECT_EQ(h.Text(19, 2, 3), "   ");
  EXPECT_NE(h.Text(19, 5, 5), "     ");
  EXPECT_EQ(h.Row(21), std::string(80, ' '));
}

TEST(InformationScreen, LinesStandOnTheirRowsWithinTheirLengths) {
  Harness h;
  h.terminal.color = false;
  h.terminal.Type(KeyF10);
  ASSERT_TRUE(h.Run());
  const int rows[] = {4, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 19, 20};
  const std::size_t lengths[] = {78, 72, 74, 71, 71, 49, 73, 75, 75, 74, 72, 23, 75, 19};
  for (int i = 0; i < 14; ++i) {
    const std::string row = h.Row(rows[i]);
    EXPECT_EQ(row[0], ' ') << rows[i];
    const std::size_t end = row.find_last_not_of(' ');
    EXPECT_EQ(end, lengths[i]) << "row " << rows[i];  // last character in column lengths[i] + 1
    EXPECT_EQ(h.Attr(rows[i], 2), 30) << rows[i];     // monochrome text attribute
  }
  for (int blank : {5, 11, 18, 21, 22, 23, 24, 25}) EXPECT_EQ(h.Row(blank), std::string(80, ' ')) << blank;
  EXPECT_EQ(h.console().WindowTop(), 3);
  EXPECT_EQ(h.console().Cursor(), (CursorState{21, 1, false}));
  for (std::size_t i = 0; i < 14; ++i) EXPECT_EQ(InformationLines()[i].size(), lengths[i]) << i;
  EXPECT_EQ(InformationLines()[1].substr(0, 3), "   ");
  EXPECT_EQ(InformationLines()[6].substr(0, 3), "   ");
  EXPECT_EQ(InformationLines()[12].substr(0, 3), "   ");
}

TEST(TitleScreen, AKeyTypedDuringStartUpEndsTheTitleScreen) {
  Harness h;
  h.terminal.TypeAhead("x");
  h.terminal.Then([&] {
    // The drive step has replaced the title's prompt by now.
    EXPECT_EQ(h.Row(24), "                         ENTER DRIVE THEN DIRECTORY PATH                        ");
  });
  h.terminal.Type({KeyF10, KeyEnter});  // the drive prompt acts on F10 once a key is accepted
  EXPECT_TRUE(h.Run());
}

TEST(TitleScreen, F10BeforeTheQuitKeyIsArmedIsAnOrdinaryKey) {
  Harness h;
  // Typed while the program starts, it is taken in before the quit key is armed: it
  // ends the title screen like any key instead of quitting.
  h.terminal.TypeAhead(KeyF10);
  bool reachedDriveStep = false;
  h.terminal.Then([&] {
    reachedDriveStep = true;
    EXPECT_FALSE(h.console().QuitRequested());
    EXPECT_EQ(h.Row(24), "                         ENTER DRIVE THEN DIRECTORY PATH                        ");
  });
  h.terminal.Type({KeyF10, KeyEnter});
  EXPECT_TRUE(h.Run());
  EXPECT_TRUE(reachedDriveStep);
  EXPECT_EQ(h.printer.bytes, PrinterReset);
}

TEST(ProblemPopup, ShowsMessageBeepsWaitsAndRestoresRowsInTheRestoreAttribute) {
  for (bool monochrome : {false, true}) {
    SCOPED_TRACE(monochrome ? "monochrome" : "colour");
    Harness h;
    h.terminal.color = !monochrome;
    h.printer.FailOpens(ErrorDeviceUnavailable, 1);
    std::string rowsBefore;
    h.terminal.Type(KeyF10);
    h.terminal.Then([&] {
      // The pop-up is up: window, panel, message.
      EXPECT_EQ(h.Text(8, 12, 12), "\xC9[ PROBLEM ]");
      EXPECT_EQ(h.Attr(8, 12), 71);
      EXPECT_EQ(h.Text(10, 14, 53), Unavailable);
      for (int row = 9; row <= 11; ++row) {
        EXPECT_EQ(h.Attr(row, 13), 71) << row;
        EXPECT_EQ(h.Attr(row, 14), 112) << row;
        EXPECT_EQ(h.Attr(row, 66), 112) << row;
        EXPECT_EQ(h.Attr(row, 67), 71) << row;
      }
      EXPECT_EQ(h.Text(9, 14, 53), std::string(53, ' '));
      EXPECT_EQ(h.console().Cursor(), (CursorState{10, 1, false}));
      EXPECT_EQ(h.terminal.beepTicks.size(), 3u);
      if (h.terminal.beepTicks.size() == 3) {
        EXPECT_EQ(h.terminal.beepTicks[1] - h.terminal.beepTicks[0], 9u);
        EXPECT_EQ(h.terminal.beepTicks[2] - h.terminal.beepTicks[1], 9u);
      }
    });
    h.terminal.Type("k");
    EXPECT_TRUE(h.Run());
    EXPECT_EQ(h.printer.bytes, PrinterReset);  // the open was tried again
    // Rows 8-12 hold the information screen's characters again, all in one attribute.
    EXPECT_EQ(h.Row(8), " " + InformationLines()[3] + std::string(80 - 1 - InformationLines()[3].size(), ' '));
    EXPECT_EQ(h.Row(11), std::string(80, ' '));
    for (int row = 8; row <= 12; ++row)
      for (int column : {1, 2, 40, 80}) EXPECT_EQ(h.Attr(row, column), monochrome ? 14 : 31) << row << "," << column;
    EXPECT_EQ(h.Attr(7, 2), monochrome ? 30 : 31);
  }
}

TEST(ProblemPopup, KeysTypedBeforeTheFailureDoNotCloseIt) {
  Harness h;
  h.printer.FailOpens(ErrorDeviceUnavailable, 1);
  h.terminal.Type(KeyF10);
  // Typed as the failure happens: flushed, so the pop-up waits for "k".
  h.printer.onFailure = [&] { h.terminal.TypeAhead("e"); };
  int beepsWhenClosed = -1;
  h.terminal.Then([&] { beepsWhenClosed = static_cast<int>(h.terminal.beepTicks.size()); });
  h.terminal.Type("k");
  EXPECT_TRUE(h.Run());
  EXPECT_EQ(beepsWhenClosed, 3);
  EXPECT_EQ(h.printer.bytes, PrinterReset);
}

TEST(ProblemPopup, EveryKeyBringsItBackWhileTheCauseRemains) {
  Harness h;
  h.printer.FailOpens(ErrorDeviceUnavailable, 3);
  h.terminal.Type({KeyF10, "a", "b", "c"});
  EXPECT_TRUE(h.Run());
  EXPECT_EQ(h.printer.failedAttempts, 3);
  EXPECT_EQ(h.terminal.beepTicks.size(), 9u);
  EXPECT_EQ(h.printer.bytes, PrinterReset);
}

TEST(ProblemPopup, MessagesByCode) {
  const struct {
    ErrorCode code;
    const char* message;
  } cases[] = {
      {25, "     DEVICE FAULT-CHECK PRINTER & PRESS ANY KEY      "},
      {27, "       OUT OF PAPER-ADD PAPER & PRESS ANY KEY        "},
      {68, "   DEVICE UNAVAILABLE-CHECK PRINTER & PRESS ANY KEY  "},
      {24, "  DEVICE TIMEOUT-PUT PRINTER ONLINE & PRESS ANY KEY  "},
      {71, "  DRIVE NOT RESPONDING-CHECK DRIVE & PRESS ANY KEY   "},
      {72, "      DISK DAMAGED-CHECK DISK & PRESS ANY KEY        "},
      {0, "     UNDETERMINED ERROR-PRESS ANY KEY TO RETRY       "},
      {2, "     UNDETERMINED ERROR-PRESS ANY KEY TO RETRY       "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(ProblemMessage(c.code), c.message) << c.code;
    EXPECT_EQ(ProblemMessage(c.code).size(), 53u) << c.code;
    Harness h;
    h.printer.FailStep(0, c.code, 1);
    h.terminal.Type(KeyF10);
    h.terminal.Then([&] { EXPECT_EQ(h.Text(10, 14, 53), c.message) << c.code; });
    h.terminal.Type("k");
    EXPECT_TRUE(h.Run());
    EXPECT_EQ(h.printer.bytes, PrinterReset);
  }
}

TEST(QuitPath, F10AgainDuringTheResetPopupEndsWithoutTheReset) {
  Harness h;
  h.printer.FailOpens(ErrorDeviceUnavailable, 1000);
  h.terminal.Type({KeyF10, "a", "b"});
  h.terminal.Then([&] { EXPECT_EQ(h.Text(10, 14, 53), Unavailable); });
  h.terminal.Type({KeyF10, "c"});
  EXPECT_TRUE(h.Run());
  EXPECT_EQ(h.printer.failedAttempts, 3);
  EXPECT_TRUE(h.printer.bytes.empty());
  // The pop-up closed and its rows came back before the program ended.
  EXPECT_EQ(h.Text(8, 12, 12), InformationLines()[3].substr(10, 12));
  EXPECT_EQ(h.Attr(8, 12), 31);
}

TEST(QuitPath, F10PressedAgainBeforeTheResetPopupAppearsDoesNotGiveUpTheReset) {
  Harness h;
  h.printer.FailOpens(ErrorDeviceUnavailable, 1);
  // The second press comes in while the first open is failing, before the pop-up shows.
  h.printer.onFailure = [&] { h.terminal.TypeAhead(KeyF10); };
  h.terminal.Type({KeyF10, "k"});
  EXPECT_TRUE(h.Run());
  EXPECT_EQ(h.printer.failedAttempts, 1);
  EXPECT_EQ(h.printer.bytes, PrinterReset);  // the open was tried again after the pop-up
}

TEST(InstructionPanel, EveryStepShowsItOnRows18To24AndLeavesRow25Blank) {
  for (bool monochrome : {false, true}) {
    SCOPED_TRACE(monochrome ? "monochrome" : "colour");
    Harness h;
    h.terminal.color = !monochrome;
    testing::LibraryFixture("GR1.DAT", {"ONE", "TWO"}).WriteTo(h.root.path());
    testing::LibraryFixture("GR2.DAT", {"THREE"}).WriteTo(h.root.path());
    std::vector<std::string> seen;  // the prompts in the order the steps showed them
    auto expectPanel = [&](const char* step) {
      SCOPED_TRACE(std::string(step) + (monochrome ? " monochrome" : " colour"));
      EXPECT_EQ(h.Row(18), Repeat(32, 196) + " instructions " + Repeat(34, 196));
      for (int row = 19; row <= 23; ++row) {
        EXPECT_EQ(h.Row(row), h.state().InstructionLines[static_cast<std::size_t>(row - 19)]) << row;
        EXPECT_EQ(h.Attr(row, 1), 23) << row;
        EXPECT_EQ(h.Attr(row, 80), 23) << row;
      }
      for (int column : {1, 80}) {
        EXPECT_EQ(h.Attr(18, column), 27);
        EXPECT_EQ(h.Attr(24, column), 30);
      }
      EXPECT_EQ(h.Row(25), std::string(80, ' '));
      seen.push_back(h.Row(24));
    };
    h.terminal.Then([&] { expectPanel("title"); });
    h.terminal.Type({KeyEnter, KeyEnter});
    // Refused directory lines run the drive step's window past its bottom row.
    for (int k = 0; k < 6; ++k) {
      h.terminal.TypeText("A,B");
      h.terminal.Type(KeyEnter);
    }
    h.terminal.Then([&] { expectPanel("drive step after scrolling"); });
    h.terminal.Type(KeyEnter);
    h.terminal.Then([&] { expectPanel("library chooser"); });
    h.terminal.Type(KeyEnter);
    h.terminal.Then([&] { expectPanel("graphic chooser"); });
    h.terminal.Type(KeyEnter);
    h.terminal.TypeText("AB");
    h.terminal.Then([&] { expectPanel("label editor"); });
    h.terminal.Type(KeyF5);
    h.terminal.TypeText("12");
    h.terminal.Then([&] { expectPanel("number entry"); });
    h.terminal.Type({KeyEnter, KeyDown});
    h.terminal.Then([&] { expectPanel("printer menu"); });
    EXPECT_FALSE(h.Run());
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "                           PRESS ANY KEY TO CONTINUE                            ",
                        "                         ENTER DRIVE THEN DIRECTORY PATH                        ",
                        "                    HIGHLIGHT GRAPHIC LIBRARY AND PRESS ENTER                   ",
                        "                        HIGHLIGHT GRAPHIC AND PRESS ENTER                       ",
                        "               ENTER TEXT FOR LABEL AND PRESS END OR F5 WHEN DONE               ",
                        "             ENTER NUMBER OF LABELS TO PRINT  &  PRINTER TYPE                   ",
                        "             ENTER NUMBER OF LABELS TO PRINT  &  PRINTER TYPE                   ",
                    }));
  }
}

TEST(InstructionPanel, LinesArePaddedToEightyAndTheRuleIsBuiltOnce) {
  WizardState state;
  SetInstructionLines(state, {"a", std::string(90, 'b'), "", "", "", "prompt"});
  for (const auto& line : state.InstructionLines) EXPECT_EQ(line.size(), 80u);
  EXPECT_EQ(state.InstructionLines[1], std::string(80, 'b'));
  const std::string rule = BuildInstructionRule();
  EXPECT_EQ(rule.size(), 80u);
  EXPECT_EQ(rule.substr(32, 14), " instructions ");
}

}  // namespace
}  // namespace tagsmith
