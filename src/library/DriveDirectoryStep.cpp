// DriveDirectoryStep: the drive letter and the directory that hold the libraries,
// made current through the directory services; NoLibraryScreen leads back here.
#include <array>
#include <string>

#include "core/SearchRules.h"
#include "library/DirectoryText.h"
#include "library/WaitKeyFrom.h"
#include "wizard/InstructionPanel.h"
#include "wizard/services/QuitRequest.h"
#include "wizard/Steps.h"

namespace tagsmith {
namespace {

constexpr std::string_view DrivePrompt = "CHANGE DRIVE TO > ";
// Two blanks and 22 characters of prompt put the backslash 24 cells after column 2, at column 26.
// The typed text starts right behind it, at DirectoryInputColumn 27, so both change together.
constexpr std::string_view DirectoryPrompt = "  CHANGE DIRECTORY TO > \\                  ";
constexpr char EnterChar = '\r';
constexpr std::string_view RedoMessage = "Redo from start";
constexpr std::string_view CurrentLabel = "Current drive-directory = ";
constexpr std::size_t DisplayWidth = 50;
constexpr std::string_view NoLibraryMessage = "NO GRAPHIC LIBRARY FILES FOUND";
constexpr std::string_view NoLibraryHint = "PRESS ANY KEY TO CHANGE DRIVE AND/OR DIRECTORY";

// DriveLetterColumn is DriveColumn plus the 18 characters of DrivePrompt, 8 + 18 = 26: the cell
// where the current drive letter is shown and where the typed one replaces it.
constexpr int DriveRow = 9, DriveColumn = 8, DriveLetterColumn = 26;
constexpr int DirectoryRow = 11, DirectoryColumn = 2, DirectoryInputColumn = 27;

using enum PcColor;
constexpr RoleColors PromptArea{{Yellow, Blue}, {Yellow, Blue}};
constexpr RoleColors CurrentLine{{LightCyan, Blue}, {LightGrey, Black}};
constexpr RoleColors NoLibraryWarning{{White, Red}, {White, Red}};

std::array<std::string, 6> DriveInstructions() {
  return {"         First you must tell which drive your graphics disk is located in.      ",
          "    Type the letter of the correct drive then enter the correct directory       ",
          "    path.  To specify the root directory just type the drive letter and         ",
          "    press ENTER.  This will most likely be the case for floppy drive users.     ",
          std::string(80, ' '),
          "                         ENTER DRIVE THEN DIRECTORY PATH                        "};
}

// Reads lines at the cursor until one holds a single field.
std::string ReadDirectoryText(Console& console) {
  for (;;) {
    const std::string line = console.ReadLine();
    // The quit request is looked at before the line is parsed, so a line ended by it is not
    // answered with the redo message first.
    CheckQuit(console);
    if (auto field = ParseDirectoryText(line)) return *field;
    console.WriteLine(RedoMessage);
  }
}

}  // namespace

// Each pass redraws the whole screen and asks again; the only way on to LibraryDiscovery is a
// directory change that succeeds.
Step DriveDirectoryStep(Session& session) {
  Console& console = session.console;
  DirectoryServices& dirs = session.dirs;
  for (;;) {
    const char currentDrive = dirs.CurrentDriveLetter();
    SetInstructionLines(session.state, DriveInstructions());
    ShowInstructionPanel(console, session.state);

    console.SetColors(PromptArea.For(session.state.Monochrome));
    console.SetTextWindow(4, 17);
    console.ClearTextWindow();
    console.MoveCursor(DriveRow, DriveColumn);
    console.WriteLine(std::string(DrivePrompt) + currentDrive);
    console.MoveCursor(DirectoryRow, DirectoryColumn);
    console.WriteLine(DirectoryPrompt);
    console.MoveCursor(DriveRow, DriveLetterColumn, true);

    const char key = WaitKeyFrom(console, std::string(DrivePromptLetters) + EnterChar);
    CheckQuit(console);
    // WaitKeyFrom does not echo, so the letter is written here. ENTER keeps the drive already
    // shown.
    if (key != EnterChar) console.WriteLine(std::string(1, key));

    console.MoveCursor(DirectoryRow, DirectoryInputColumn);
    // The backslash shown in the prompt is not part of the input, so it is put in front here: DOS
    // becomes \DOS, and an empty field leaves the root directory.
    std::string path(1, '\\');
    path += ReadDirectoryText(console);

    if (key != EnterChar) dirs.SelectDrive(key);
    // A true result means the change failed. The drive selected above is not put back; the next
    // pass reads the current drive letter afresh for its prompt.
    if (dirs.ChangeDirectory(path)) continue;

    std::string display = std::string(1, dirs.CurrentDriveLetter()) + ":\\" + dirs.CurrentDirectory().text;
    // With the 26 characters of CurrentLabel, 50 more end at column 77, so a long path is cut
    // before it can run past the row.
    display.resize(DisplayWidth);

    console.SetColors(CurrentLine.For(session.state.Monochrome));
    // The window is still rows 4 to 17 here, so this wipes the prompts; only then is it moved to
    // the rows of the status line.
    console.ClearTextWindow();
    console.SetTextWindow(2, 4);
    console.MoveCursor(2, 2, false);
    console.WriteLine(std::string(CurrentLabel) + display);
    return Step::LibraryDiscovery;
  }
}

Step NoLibraryScreen(Session& session) {
  Console& console = session.console;
  console.SetTextWindow(6, 16);
  console.ClearTextWindow();
  // Keys typed ahead are dropped, or one of them would dismiss the warning before it is read.
  console.FlushKeys();
  console.MoveCursor(7, 23, false);
  console.SetColors(NoLibraryWarning.For(session.state.Monochrome));
  console.WriteLine(NoLibraryMessage);
  console.MoveCursor(9, 16);
  console.WriteLine(NoLibraryHint);
  WaitKey(console);
  return Step::DriveDirectory;
}

}  // namespace tagsmith
