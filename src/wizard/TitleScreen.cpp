/*
 * Sets up the screen and shows the title, then waits for a key. StartUp does all the drawing and
 * fills in the state that later screens use: the monochrome flag, the instruction rule and the
 * instruction lines. TitleScreen is only the wait, so it relies on StartUp having run first.
 */
#include <string>

#include "wizard/InstructionPanel.h"
#include "wizard/services/QuitRequest.h"
#include "wizard/Steps.h"

namespace tagsmith {
namespace {

using enum PcColor;
constexpr RoleColors TitleBox{{Yellow, Blue}, {Yellow, Blue}};
// Row 1's key help, like every screen's top lines.
constexpr RoleColors KeyHelp{{LightCyan, Blue}, {LightGrey, Black}};

// The three box texts below must stay 41 characters long to match the fill in BoxLine, or the
// right border goes ragged.
const std::string KeyHelpText = "   F10 = quit     ESC = goes back one step ";
const std::string TitleName = "            TAGSMITH  STUDIO             ";
const std::string CreditText = "    made by the Tagsmith Studio team     ";
const std::string VersionText = "              version 1.0                ";

std::string BoxLine(char left, char fill, char right) { return left + std::string(41, fill) + right; }
std::string BoxText(const std::string& inner) {
  // 186 is the double vertical line of the PC character set; the corners and the horizontal line
  // in StartUp come from the same set.
  return static_cast<char>(186) + inner + static_cast<char>(186);
}

}  // namespace

void StartUp(Session& session) {
  Console& console = session.console;
  WizardState& state = session.state;
  // This has to be settled before the first colours are chosen, since every For call here depends
  // on it.
  state.Monochrome = !console.IsColorDisplay();
  session.trap.Arm();
  console.ClearTextWindow();
  console.SetTextMode();
  console.SetColors(TitleBox.For(state.Monochrome));
  console.ClearTextWindow();

  console.MoveCursor(5, 1, false);
  const std::string blankRow = BoxText(std::string(41, ' '));
  const std::string rows[] = {
      BoxLine(static_cast<char>(201), static_cast<char>(205), static_cast<char>(187)),
      blankRow, BoxText(TitleName), blankRow, BoxText(CreditText), blankRow, BoxText(VersionText), blankRow,
      BoxLine(static_cast<char>(200), static_cast<char>(205), static_cast<char>(188)),
  };
  for (const std::string& row : rows) {
    // A row is 43 cells with its borders, so starting at column 18 it ends at column 60, about the
    // middle of an 80-column screen.
    console.TabTo(18);
    console.WriteLine(row);
  }

  console.SetColors(KeyHelp.For(state.Monochrome));
  // Keys typed so far, F10 among them, are ordinary keys: take them in before arming.
  console.PumpInput();
  console.ArmQuitKey();
  console.MoveCursor(1, 36, false);
  console.WriteLine(KeyHelpText);
  // ShowInstructionPanel draws the rule from the state, so it is stored before the call below.
  state.InstructionRule = BuildInstructionRule();

  // 171 is the one-half sign in the PC character set, a single cell, so the label size reads 4½" x
  // 1".
  const std::string half(1, static_cast<char>(171));
  SetInstructionLines(
      state, {
                 "         TAGSMITH STUDIO is designed to print PRINT SHOP(R) & PRINT MASTER(R)   ",
                 "    graphics on 4" + half + "\"x 1\", one column labels.  Graphics adapter not required.     ",
                 "    These simple instructions will guide you though the program.  You may       ",
                 "    press the ESC key to go back to the previous step.  TAGSMITH STUDIO  is     ",
                 "    a sample of TAGSMITH SUITE (see TAGSMITH.DOC for details).                  ",
                 "                           PRESS ANY KEY TO CONTINUE                            ",
             });
  ShowInstructionPanel(console, state);
}

Step TitleScreen(Session& session) {
  // The key itself is dropped: ESC moves on like any other, as there is no earlier step.
  WaitKey(session.console);
  return Step::DriveDirectory;
}

}  // namespace tagsmith
