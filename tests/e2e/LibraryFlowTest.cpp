// Whole-wizard tests, headless: the drive and directory step, the no-library screen,
// discovery and the library chooser, from the title screen on.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "Harness.h"
#include "host/HostDisk.h"
#include "LibraryFixture.h"
#include "ProgramRun.h"
#include "library/LibraryChooser.h"

namespace tagsmith {
namespace {

using testing::Environment;
using testing::Harness;
using testing::InheritedEnvironment;
using testing::LibraryFixture;
using testing::ProgramRun;
using testing::RunTagsmith;
using testing::TempDir;
using testing::Words;

// Runs the wizard from the title screen through the drive and directory step, the no-library
// screen and the library chooser. Temporary folders stand for the drives, so the files a test
// makes there decide what is found and which screen follows. Keys and checks are queued first and
// played by Run; checks written after Run look at the last screen. The closing tests work without
// the harness: one builds its own session, one starts the real program and one calls a function
// directly.
const std::string DrivePanelPrompt = "                         ENTER DRIVE THEN DIRECTORY PATH                        ";
const std::string ChooserPanelPrompt = "                    HIGHLIGHT GRAPHIC LIBRARY AND PRESS ENTER                   ";
const std::string GraphicPanelPrompt = "                        HIGHLIGHT GRAPHIC AND PRESS ENTER                       ";
// Drawn from column 2, so the backslash stands at column 26 and the typed path starts at 27.
const std::string DirectoryPrompt = "  CHANGE DIRECTORY TO > \\                  ";
const std::string NotResponding = "  DRIVE NOT RESPONDING-CHECK DRIVE & PRESS ANY KEY   ";
const std::string PrinterReset = "\x1b@";

// 14 + 16 = 30. The constants here put the foreground first, unlike those that multiply a leading
// background.
constexpr int Yellow = 14 + 16 * 1;      // prompt area, both displays
constexpr int CyanOnBlue = 11 + 16 * 1;  // header rule; names as drawn (monochrome)
constexpr int WhiteOnBlue = 15 + 16 * 1;
// 1 + 112 = 113. On a monochrome display the bar is 112, so a search for the bar has to know the
// display.
constexpr int BarColor = 1 + 16 * 7;
constexpr int BarMono = 0 + 16 * 7;
constexpr int LeftMono = 14;  // an item the bar has left, monochrome
constexpr int WhiteOnRed = 15 + 16 * 4;

std::string CurrentLine(const std::string& drivePath) {
  std::string shown = drivePath;
  // Pads with NUL characters, not blanks, and cuts a longer path to 50. With the 26 characters of
  // the label this makes the 76 cells compared on row 2.
  shown.resize(50, '\0');
  return "Current drive-directory = " + shown;
}

// The two graphics just make the library a valid one. The name may contain a folder below dir, but
// that folder has to exist already.
void AddLibrary(const TempDir& dir, const std::string& graphicFile) {
  LibraryFixture(graphicFile, {"ONE", "TWO"}).WriteTo(dir.path());
}

// Serves as proof that the wizard is at the drive prompt, also after Esc or a refused directory.
// The letter is the last of the 19 cells from column 8, at column 26.
void ExpectDriveScreen(Harness& h, char drive) {
  EXPECT_EQ(h.Text(9, 8, 19), std::string("CHANGE DRIVE TO > ") + drive);
  EXPECT_EQ(h.Text(11, 2, 43), DirectoryPrompt);
  EXPECT_EQ(h.Row(24), DrivePanelPrompt);
  EXPECT_EQ(h.Row(19), "         First you must tell which drive your graphics disk is located in.      ");
  EXPECT_EQ(h.Row(22), "    press ENTER.  This will most likely be the case for floppy drive users.     ");
  EXPECT_EQ(h.Row(23), std::string(80, ' '));
}

TEST(DriveDirectoryStep, DrawsThePromptsAndTakesTheRootOnTwoEnters) {
  for (bool monochrome : {false, true}) {
    SCOPED_TRACE(monochrome ? "monochrome" : "colour");
    Harness h;
    h.terminal.color = !monochrome;
    h.terminal.Type(KeyEnter);  // title
    h.terminal.Then([&] {
      ExpectDriveScreen(h, 'C');
      EXPECT_EQ(h.Row(4), std::string(80, ' '));
      for (int row : {4, 9, 17, 25}) EXPECT_EQ(h.Attr(row, 1), Yellow) << row;
      EXPECT_EQ(h.Attr(1, 36), monochrome ? 7 : CyanOnBlue);  // rows 1-3 keep the title's
      EXPECT_EQ(h.console().Cursor(), (CursorState{9, 26, true}));
    });
    h.terminal.Type(KeyEnter);
    h.terminal.Then([&] {
      // ENTER accepts the drive on display, and the cursor moves on to the directory at column 27.
      EXPECT_EQ(h.Text(9, 26, 1), "C");  // ENTER leaves the shown letter
      EXPECT_EQ(h.console().Cursor(), (CursorState{11, 27, true}));
    });
    h.terminal.Type(KeyEnter);
    EXPECT_FALSE(h.Run());  // no library at C:\: the no-library screen waits
    // An empty directory answer means the root of the drive.
    EXPECT_EQ(h.Text(2, 2, 76), CurrentLine("C:\\"));
    EXPECT_EQ(h.console().CharAt(2, 77), ' ');  // NUL cells read as blanks
    EXPECT_EQ(h.Attr(2, 2), monochrome ? 7 : CyanOnBlue);
    // Rows 4 to 17 were yellow at the prompt. After the change they are cleared in the header
    // colour, or in 7 on a monochrome display.
    EXPECT_EQ(h.Attr(4, 1), monochrome ? 7 : CyanOnBlue);
    EXPECT_EQ(h.Attr(17, 80), monochrome ? 7 : CyanOnBlue);
    EXPECT_TRUE(h.terminal.beepTicks.empty());
  }
}

TEST(DriveDirectoryStep, OnlyDriveLettersAndEnterAnswerThePrompt) {
  Harness h;
  TempDir b;
  // Made in mixed case and typed in lower case below, so the lookup has to ignore case.
  std::filesystem::create_directory(b.path() / "Art");
  h.AddDrive('B', b.path());
  // The first ENTER leaves the title. F is past the last drive letter the prompt takes, and Esc
  // does nothing here; the small b is the first key to count.
  h.terminal.Type({KeyEnter, "F", "1", KeyEsc, KeyUp, KeyF1, "b"});
  h.terminal.Then([&] {
    EXPECT_EQ(h.Text(9, 26, 1), "B");
    EXPECT_EQ(h.console().Cursor(), (CursorState{11, 27, true}));
  });
  h.terminal.TypeText("  art  ");
  h.terminal.Type(KeyEnter);
  EXPECT_FALSE(h.Run());
  EXPECT_EQ(h.Text(2, 2, 76), CurrentLine("B:\\ART"));  // without the blanks, in upper case
  EXPECT_TRUE(h.terminal.beepTicks.empty());            // ignored keys are ignored silently
}

TEST(DriveDirectoryStep, AMissingDirectoryAsksAgainWithTheChosenDrive) {
  Harness h;
  TempDir b;
  std::filesystem::create_directory(b.path() / "ART");
  // Gives the second name below something to hit: a path that exists but is a file.
  b.Write("ART/GLIFS.DAT", "");
  h.AddDrive('B', b.path());
  h.terminal.Type(KeyEnter);
  // A name that is not there, and one that is a file: neither can be entered.
  for (const char* typed : {"nowhere", "art\\glifs.dat"}) {
    h.terminal.Type("b");
    h.terminal.TypeText(typed);
    h.terminal.Type(KeyEnter);
    // The directory was refused, but the drive choice stays: the prompt now offers B instead of C.
    h.terminal.Then([&] {
      ExpectDriveScreen(h, 'B');
      EXPECT_EQ(h.Text(11, 27, 7), "       ");  // the prompt is drawn anew
      EXPECT_EQ(h.console().Cursor(), (CursorState{9, 26, true}));
    });
  }
  // ENTER keeps the B that was shown, so the path is looked up there.
  h.terminal.Type(KeyEnter);
  h.terminal.TypeText("Art");
  h.terminal.Type(KeyEnter);
  EXPECT_FALSE(h.Run());
  EXPECT_EQ(h.Text(2, 2, 76), CurrentLine("B:\\ART"));
}

// A comma outside quotes divides the answer into two fields where one is wanted, so the whole line
// is asked for again.
TEST(DriveDirectoryStep, TwoFieldsAreRefusedWithRedoFromStart) {
  Harness h;
  std::filesystem::create_directory(h.root.path() / "ART");
  h.terminal.Type({KeyEnter, KeyEnter});
  h.terminal.TypeText("ART,MORE");
  h.terminal.Type(KeyEnter);
  h.terminal.Then([&] {
    EXPECT_EQ(h.Text(12, 1, 16), "Redo from start ");
    EXPECT_EQ(h.Attr(12, 1), Yellow);
    // The message takes row 12, below the prompt, and the new answer is typed on row 13 without a
    // prompt.
    EXPECT_EQ(h.console().Cursor().row, 13);
    EXPECT_EQ(h.console().Cursor().column, 1);
  });
  // The quotes are taken off, so this names the same directory as a plain ART.
  h.terminal.TypeText("\"ART\"");
  h.terminal.Type(KeyEnter);
  EXPECT_FALSE(h.Run());
  EXPECT_EQ(h.Text(13, 1, 5), "     ");  // the work area is cleared after the change
  EXPECT_EQ(h.Text(2, 2, 76), CurrentLine("C:\\ART"));
}

TEST(DriveDirectoryStep, ALongPathIsShownWithItsFirstFortySevenCharacters) {
  Harness h;
  // 54 characters fill the row from column 27; a 55th only beeps.
  const std::string path = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\\BBBBBBBBBBBBBBBBBBBBBBB";
  // 30 characters, the backslash at index 30, then 23 more: 54 in all, columns 27 to 80.
  std::filesystem::create_directories(h.root.path() / path.substr(0, 30) / path.substr(31));
  h.terminal.Type({KeyEnter, KeyEnter});
  // The X must be refused and not stored; with it the path would name a directory that does not
  // exist.
  h.terminal.TypeText(path + "X");
  h.terminal.Type(KeyEnter);
  EXPECT_FALSE(h.Run());
  EXPECT_EQ(h.terminal.beepTicks.size(), 1u);
  // The drive, colon and backslash take 3 of the 50 cells, which leaves 47 for the path. Columns
  // 78 to 80 must stay blank.
  EXPECT_EQ(h.Text(2, 2, 76), "Current drive-directory = C:\\" + path.substr(0, 47));
  EXPECT_EQ(h.Text(2, 78, 3), "   ");
}

TEST(DriveDirectoryStep, ADriveThatIsNotReadyShowsThePopUpUntilItAnswers) {
  Harness h;
  TempDir media;
  // Not created yet: a drive whose folder is missing counts as not ready.
  const auto floppy = media.path() / "floppy";
  h.AddDrive('A', floppy);
  h.terminal.Type({KeyEnter, "a", KeyEnter});
  // Two keys are pressed while the folder is still missing, and each must bring the pop-up back.
  for (int shown = 0; shown < 2; ++shown) {
    h.terminal.Then([&] {
      EXPECT_EQ(h.Text(10, 14, 53), NotResponding);
      EXPECT_EQ(h.Text(8, 13, 11), "[ PROBLEM ]");
    });
    h.terminal.Type("k");
  }
  // The disk arrives while the pop-up is showing. Folder and library are made before the next key,
  // so the retry finds both.
  h.terminal.Then([&] {
    EXPECT_EQ(h.Text(10, 14, 53), NotResponding);
    std::filesystem::create_directory(floppy);
    AddLibrary(media, "floppy/GR1.DAT");
  });
  h.terminal.Type("k");
  EXPECT_FALSE(h.Run());
  EXPECT_EQ(h.Text(2, 2, 76), CurrentLine("A:\\"));
  EXPECT_EQ(h.state().LibraryName, "GR1.DAT");  // the only library, taken at once
  EXPECT_TRUE(h.state().LibraryAutoChosen);
  EXPECT_EQ(h.Row(24), GraphicPanelPrompt);
}

TEST(DriveDirectoryStep, F10WaitsForTheEndOfTheInput) {
  {
    Harness h;
    // F10 is remembered but does not end the wait. The keys after it are still judged, and the
    // quit comes with c, the first valid answer.
    h.terminal.Type({KeyEnter, KeyF10, "x", KeyDown});
    h.terminal.Then([&] { ExpectDriveScreen(h, 'C'); });  // still waiting for a drive key
    h.terminal.Type("c");
    EXPECT_TRUE(h.Run());
    EXPECT_EQ(h.printer.bytes, PrinterReset);
  }
  {
    Harness h;
    // The directory exists, so staying in the root below is due to the quit and not to a failed
    // lookup.
    std::filesystem::create_directory(h.root.path() / "ART");
    h.terminal.Type({KeyEnter, KeyEnter, "A", KeyF10, "R"});
    h.terminal.Then([&] { EXPECT_EQ(h.Text(11, 27, 2), "AR"); });
    h.terminal.Type({"T", KeyEnter});
    EXPECT_TRUE(h.Run());
    EXPECT_EQ(h.printer.bytes, PrinterReset);
    EXPECT_EQ(h.session().dirs.CurrentDirectory().length, 0);  // the typed directory was not taken
  }
}

TEST(NoLibraryScreen, AnyKeyLeadsBackToTheDrivePrompt) {
  Harness h;
  h.root.Write("GR1.DAT", "x");  // no name file: not a library
  // Title and drive. The ENTER for the directory is added later, together with the key waiting
  // behind it.
  h.terminal.Type({KeyEnter, KeyEnter});
  // ENTER ends the directory line and "q" waits behind it: the screen flushes it.
  h.terminal.Then([&] {
    h.terminal.TypeAhead(KeyEnter);
    h.terminal.TypeAhead("q");
  });
  // If the waiting q were not flushed, it would answer this screen at once and the check would
  // find the drive prompt instead.
  h.terminal.Then([&] {
    EXPECT_EQ(h.Text(7, 23, 30), "NO GRAPHIC LIBRARY FILES FOUND");
    EXPECT_EQ(h.Text(9, 16, 46), "PRESS ANY KEY TO CHANGE DRIVE AND/OR DIRECTORY");
    EXPECT_EQ(h.Attr(7, 23), WhiteOnRed);
    // The last cell of the message: 16 + 46 - 1 = 61.
    EXPECT_EQ(h.Attr(9, 61), WhiteOnRed);
    EXPECT_EQ(h.Attr(7, 22), CyanOnBlue);  // the clear of rows 6-16 in the drive step's colours
    EXPECT_EQ(h.Text(2, 2, 76), CurrentLine("C:\\"));
    EXPECT_EQ(h.Row(24), DrivePanelPrompt);  // the panel is not redrawn
    EXPECT_FALSE(h.console().Cursor().visible);
  });
  h.terminal.Type(KeyDown);
  h.terminal.Then([&] { ExpectDriveScreen(h, 'C'); });
  EXPECT_FALSE(h.Run());
}

// A test first puts files in the folder of drive C, then queues ToChooser and its own keys, and
// calls Run last. With a single library no chooser appears, so the tests use at least two.
class LibraryChooserTest : public ::testing::Test {
 protected:
  void Libraries(const std::vector<std::string>& files) {
    for (const auto& file : files) AddLibrary(h.root, file);
  }
  // Title, drive and directory: ENTER three times.
  void ToChooser() { h.terminal.Type({KeyEnter, KeyEnter, KeyEnter}); }
  // Where the bar is: the cell drawn in the bar colours.
  std::pair<int, int> Bar() {
    // The wizard's own state tells which display it has, so this is meant for callbacks or for
    // after Run.
    const int bar = h.state().Monochrome ? BarMono : BarColor;
    for (int row = 6; row <= 15; ++row)
      for (int column : {17, 54})
        if (h.Attr(row, column) == bar) return {row, column};
    // Not a cell of the list, so a missing bar fails any comparison with a real position.
    return {0, 0};
  }
  void Keys(std::initializer_list<KeyString> keys, std::pair<int, int> expected, const char* why) {
    for (const auto& key : keys) h.terminal.Type(key);
    // The callback runs after this function has returned, so the position and the text pointer are
    // captured by value. The pointer stays valid because the callers pass string literals.
    h.terminal.Then([this, expected, why] { EXPECT_EQ(Bar(), expected) << why; });
  }

  Harness h;
};

TEST_F(LibraryChooserTest, ShowsBothKindsAndTheCurrentDirectory) {
  // Listed although it is empty and has no name file beside it, and it takes the first row.
  h.root.Write("GLIFS.DAT", "");
  Libraries({"GR1.DAT", "PARTY.SHP"});
  ToChooser();
  EXPECT_FALSE(h.Run());
  EXPECT_EQ(h.Text(2, 2, 76), CurrentLine("C:\\"));
  // 10 + 23 + 10 + 25 + 10 = 78 cells, so two blanks complete the row. The second title starts at
  // column 44.
  std::string rule = std::string(10, '\xC4') + "PRINT SHOP(R) LIBRARIES" + std::string(10, '\xC4') + "PRINT MASTER(R) LIBRARIES" +
                     std::string(10, '\xC4');
  EXPECT_EQ(h.Text(4, 1, 80), rule + "  ");
  EXPECT_EQ(h.Text(4, 11, 23), "PRINT SHOP(R) LIBRARIES");
  EXPECT_EQ(h.Text(4, 44, 25), "PRINT MASTER(R) LIBRARIES");
  EXPECT_EQ(h.Attr(4, 1), CyanOnBlue);
  EXPECT_EQ(h.Text(6, 17, 12), "GLIFS.DAT   ");
  EXPECT_EQ(h.Text(7, 17, 12), "GR1.DAT     ");
  EXPECT_EQ(h.Text(8, 17, 12), std::string(12, ' '));
  EXPECT_EQ(h.Text(6, 54, 12), "PARTY.SHP   ");
  EXPECT_EQ(h.Text(7, 54, 12), std::string(12, ' '));
  EXPECT_EQ(h.Attr(6, 17), BarColor);
  // The bar covers the whole 12-cell slot, columns 17 to 28, not just the 9 letters of the name.
  EXPECT_EQ(h.Attr(6, 28), BarColor);
  EXPECT_EQ(h.Attr(7, 17), WhiteOnBlue);
  EXPECT_EQ(h.Attr(6, 54), WhiteOnBlue);
  EXPECT_EQ(h.Attr(16, 1), CyanOnBlue);  // the cleared list window
  EXPECT_EQ(h.Row(21), "    keys (\x18,\x19,\x1A,\x1B), highlight the correct graphic library.  Then press ENTER    ");
  EXPECT_EQ(h.Row(22), "    to select the library.                                                      ");
  EXPECT_EQ(h.Row(24), ChooserPanelPrompt);
  EXPECT_FALSE(h.console().Cursor().visible);
}

TEST_F(LibraryChooserTest, MonochromeColours) {
  h.terminal.color = false;
  Libraries({"GR1.DAT", "GR2.DAT"});
  ToChooser();
  // A move is needed to see the third colour: an item the bar has left is drawn differently from
  // one it has not yet touched.
  h.terminal.Type(KeyDown);
  EXPECT_FALSE(h.Run());
  EXPECT_EQ(h.Attr(4, 1), CyanOnBlue);
  EXPECT_EQ(h.Attr(6, 17), LeftMono);  // the bar has left it
  EXPECT_EQ(h.Attr(7, 17), BarMono);
  EXPECT_EQ(h.Attr(6, 54), CyanOnBlue);  // empty slots as drawn
}

// Five names fill rows 6 to 10 on the left and two fill rows 6 and 7 on the right. Each step
// starts where the one before ended, so a step put in between shifts the positions after it.
TEST_F(LibraryChooserTest, ArrowsFollowTheItemsOnScreen) {
  h.root.Write("GLIFS.DAT", "");
  Libraries({"GR1.DAT", "GR2.DAT", "GR3.DAT", "GR4.DAT", "A.SHP", "B.SHP"});
  ToChooser();
  h.terminal.Then([&] { EXPECT_EQ(Bar(), std::make_pair(6, 17)); });
  Keys({KeyUp}, {6, 17}, "up on the first row");
  Keys({KeyLeft}, {6, 17}, "left in the left column");
  Keys({KeyDown, KeyDown, KeyDown, KeyDown}, {10, 17}, "down to the fifth");
  Keys({KeyDown}, {10, 17}, "down on the last library");
  // The right column has nothing on rows 10, 9 and 8, so the search goes up to row 7.
  Keys({KeyRight}, {7, 54}, "right: the nearest library above");
  Keys({KeyRight}, {7, 54}, "right in the right column");
  Keys({KeyDown}, {7, 54}, "down on the last library of the right column");
  Keys({KeyUp}, {6, 54}, "up");
  Keys({KeyLeft}, {6, 17}, "left on the same row");
  Keys({KeyDown, KeyRight}, {7, 54}, "right on the same row");
  h.terminal.Then([&] {
    // Each item the bar left is drawn back in place, in the normal colours.
    EXPECT_EQ(h.Text(10, 17, 12), "GR4.DAT     ");
    EXPECT_EQ(h.Attr(10, 17), WhiteOnBlue);
    EXPECT_EQ(h.Text(7, 54, 12), "B.SHP       ");
  });
  h.terminal.Type(KeyEnter);
  EXPECT_FALSE(h.Run());
  EXPECT_EQ(h.state().LibraryName, "B.SHP");
  // This flag is set when a single library is taken without asking; here the user chose.
  EXPECT_FALSE(h.state().LibraryAutoChosen);
  EXPECT_EQ(h.Row(24), GraphicPanelPrompt);  // on to the graphic chooser
}

TEST_F(LibraryChooserTest, EnterOnTheFreeLibraryAndTheBellForOtherKeys) {
  h.root.Write("GLIFS.DAT", "");
  Libraries({"GR1.DAT"});
  ToChooser();
  h.terminal.Type({"x", KeyF1, KeyHome, KeySpace});
  h.terminal.Then([&] {
    // One beep for each of the four keys, and the bar stays. The arrows that cannot move are
    // silent instead.
    EXPECT_EQ(h.terminal.beepTicks.size(), 4u);
    EXPECT_EQ(Bar(), std::make_pair(6, 17));
  });
  h.terminal.Type(KeyEnter);
  EXPECT_FALSE(h.Run());
  EXPECT_EQ(h.state().LibraryName, "GLIFS.DAT");
}

TEST_F(LibraryChooserTest, OnlyPrintMasterLibrariesStartOnTheRight) {
  Libraries({"A.SHP", "B.SHP"});
  ToChooser();
  // With nothing on the left, the bar starts at the top of the right column.
  h.terminal.Then([&] { EXPECT_EQ(Bar(), std::make_pair(6, 54)); });
  Keys({KeyLeft}, {6, 54}, "left with an empty left column");
  Keys({KeyDown}, {7, 54}, "down");
  EXPECT_FALSE(h.Run());
  EXPECT_TRUE(h.terminal.beepTicks.empty());
}

TEST_F(LibraryChooserTest, NamesBelowOneCannotBeReached) {
  h.root.Write("GLIFS.DAT", "");
  // Three of the right-hand names begin with a character below "1" (49), so the bar does not see
  // them as items.
  Libraries({"GR1.DAT", "$X.SHP", "0A.SHP", "-B.SHP", "ZED.SHP"});
  ToChooser();
  h.terminal.Then([&] {
    // Name order puts "$" (36) and "-" (45) and "0" (48) before "Z".
    EXPECT_EQ(h.Text(6, 54, 6), "$X.SHP");
    EXPECT_EQ(h.Text(7, 54, 6), "-B.SHP");
    EXPECT_EQ(h.Text(8, 54, 6), "0A.SHP");
    EXPECT_EQ(h.Text(9, 54, 7), "ZED.SHP");
  });
  // Right looks at the bar's own row and then upward, not downward. ZED.SHP on row 9 is a valid
  // item, but the left column ends at row 7.
  Keys({KeyRight}, {6, 17}, "right: no item at or above row 6");
  Keys({KeyDown, KeyRight}, {7, 17}, "right: none at or above row 7");
  EXPECT_FALSE(h.Run());
}

TEST_F(LibraryChooserTest, ALeadingSignStopsTheBarInItsColumn) {
  Libraries({"$X.SHP", "0A.SHP", "B.SHP"});
  ToChooser();
  h.terminal.Then([&] { EXPECT_EQ(Bar(), std::make_pair(6, 54)); });  // it can start on one
  // Down looks one row ahead and does not skip: B.SHP on row 8 is valid, but the name on row 7 is
  // not an item.
  Keys({KeyDown}, {6, 54}, "down is stopped by 0A.SHP");
  EXPECT_FALSE(h.Run());
}

TEST_F(LibraryChooserTest, ALeadingSignAlsoStopsTheBarComingUpFromBelow) {
  Libraries({"GR1.DAT", "GR2.DAT", "GR3.DAT", "$X.SHP", "0A.SHP", "B.SHP"});
  ToChooser();
  // Two moves down reach row 8 on the left, and Right lands on B.SHP in the same row, past the two
  // names that stop the bar.
  Keys({KeyDown, KeyDown, KeyRight}, {8, 54}, "right onto B.SHP, below 0A.SHP");
  Keys({KeyUp}, {8, 54}, "up is stopped by 0A.SHP");
  EXPECT_FALSE(h.Run());
}

TEST_F(LibraryChooserTest, EscGoesBackToTheDriveStep) {
  // Two libraries, since one alone would be taken at once and there would be no chooser to leave.
  Libraries({"GR1.DAT", "GR2.DAT"});
  ToChooser();
  h.terminal.Type(KeyEsc);
  h.terminal.Then([&] { ExpectDriveScreen(h, 'C'); });
  EXPECT_FALSE(h.Run());
  EXPECT_TRUE(h.state().LibraryName.empty());
}

// TAGSMITH_DRIVE_C="" takes the start folder away: the prompt shows the home drive as
// current, and ENTER twice makes its root current.
TEST(DriveDirectoryStep, WithoutDriveCTheFirstDriveLeftIsCurrent) {
  TempDir start, home;
  const DriveSetup setup = DriveSetupFrom(start.path(), home.path().c_str(), {{'C', ""}});
  HostDisk disk(setup.drives, setup.startDrive);
  testing::FakeClock clock;
  testing::MemoryTerminal terminal{clock};
  testing::FakePrinter printer;
  // Declared after the terminal, clock, disk and printer it is given, so it is destroyed before
  // them.
  Session session(terminal, clock, disk, printer);
  std::string prompt;
  terminal.Type(KeyEnter);  // the title
  terminal.Then([&] {
    // The prompt is copied while it is on the screen, because later screens draw over row 9. Of
    // the 19 cells from column 8, the last is the drive letter.
    for (int column = 8; column < 8 + 19; ++column) prompt.push_back(static_cast<char>(session.console.CellAt(9, column).ch));
  });
  terminal.Type({KeyEnter, KeyEnter});
  // Running out of keys ends the wizard with this exception. It is the expected end of the test,
  // so nothing is done with it.
  try {
    RunWizard(session);
  } catch (const testing::ScriptExhausted&) {
  }
  EXPECT_EQ(prompt, "CHANGE DRIVE TO > D");
  EXPECT_EQ(session.dirs.CurrentDriveLetter(), 'D');
}

// Drive settings are judged before the screen is taken, on standard error.
TEST(DriveSettings, TheRealProgramWarnsAndRefusesBeforeTheScreen) {
  // The first case gets past the drive settings with a warning and fails with status 1 for want of
  // a terminal. The second has no drive left and stops with status 2 before the terminal is looked
  // at.
  const struct {
    const char* settings;
    int status;
    std::string errors;
  } cases[] = {
      {"TAGSMITH_DRIVE_Q=/tmp", 1,
       "tagsmith: TAGSMITH_DRIVE_Q is set, but the drive prompt takes only A to E: drive Q can never be chosen\n"
       "tagsmith: this program needs a terminal\n"},
      {"TAGSMITH_DRIVE_C= TAGSMITH_DRIVE_D= TAGSMITH_DRIVE_E=", 2,
       "tagsmith: no drive from A to E is left to choose; set one of TAGSMITH_DRIVE_A ... TAGSMITH_DRIVE_E to a "
       "folder\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    Environment environment = InheritedEnvironment();
    // Settings for A or B inherited from the machine would leave a drive to choose and spoil the
    // second case.
    environment.erase("TAGSMITH_DRIVE_A");
    environment.erase("TAGSMITH_DRIVE_B");
    for (const std::string& setting : Words(c.settings)) {
      const auto equals = setting.find('=');
      // Splits at the first equals sign. With nothing after it the variable is set but empty,
      // which is not the same as erasing it.
      environment[setting.substr(0, equals)] = setting.substr(equals + 1);
    }
    // Input from /dev/null is not a terminal, so the program cannot go on to take the screen.
    const ProgramRun run = RunTagsmith({}, testing::RunOptions().With(environment).InputFrom("/dev/null"));
    EXPECT_EQ(run.status, c.status);
    // The whole error output is compared, so the order counts as well: the warning comes before
    // the refusal.
    EXPECT_EQ(run.errors, c.errors);
  }
}

// The accepted range is unbroken from "1" (49) to "y" (121), so the signs between digits and
// letters pass, while "0" and "z" just outside it fail. The code is an int, so 196, the rule
// character, arrives as a positive number.
TEST(IsLibraryItem, Bounds) {
  const struct {
    int c;
    bool item;
  } cases[] = {{'0', false}, {'1', true}, {'9', true}, {':', true}, {'@', true}, {'A', true}, {'Z', true},
               {'[', true},  {'`', true}, {'a', true}, {'y', true}, {'z', false}, {'{', false}, {'~', false},
               {' ', false}, {'$', false}, {'-', false}, {'/', false}, {196, false}};
  for (const auto& c : cases) EXPECT_EQ(IsLibraryItem(c.c), c.item) << c.c;
}

}  // namespace
}  // namespace tagsmith
