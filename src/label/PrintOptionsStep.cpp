// The print options: the number of labels, then the printer kind from a two-item
// menu whose items are read back from the screen.
#include <array>
#include <string>

#include "core/LabelRules.h"
#include "wizard/HighlightBar.h"
#include "wizard/InstructionPanel.h"
#include "wizard/services/QuitRequest.h"
#include "wizard/Steps.h"

namespace tagsmith {
namespace {

constexpr int WindowTop = 4;
constexpr int WindowBottom = 17;
using enum PcColor;
constexpr RoleColors StepText{{LightCyan, Blue}, {LightCyan, Black}};
// The step's colours swapped, the foreground taken modulo 8; plain reverse video when monochrome.
constexpr RoleColors MenuBar{{Blue, Cyan}, {Black, LightGrey}};

constexpr int PromptRow = 7, PromptColumn = 19;
constexpr int CountColumn = 60;  // right after the prompt
constexpr int LastScreenColumn = 80;
constexpr int PrintToRow = 10, PrintToColumn = 25;
constexpr int IbmRow = 10, EpsonRow = 12, MenuColumn = 44;
constexpr int MenuItemLength = 13;

const std::string CountPrompt = "How many labels would you like to print? ";
const std::string PrintToText = "Print to ........";
const std::string IbmItem = "IBM Printer";
const std::string EpsonItem = "Epson Printer";

std::array<std::string, 6> PrintOptionsInstructions() {
  return {
      "         Now type in the number of labels you would like printed, then press    ",
      "    <ENTER>.  Then highlight the correct printer description and press          ",
      "    <ENTER>.  If you are unsure how you printer is setup, you may have to       ",
      "    experiment with the printer options to get a correctly printed label.       ",
      std::string(80, ' '),
      "             ENTER NUMBER OF LABELS TO PRINT  &  PRINTER TYPE                   ",
  };
}

bool IsDigitKey(const KeyString& key) { return key.size() == 1 && key[0] >= '0' && key[0] <= '9'; }

void DrawPrintOptions(Session& session) {
  Console& console = session.console;
  WizardState& state = session.state;
  SetInstructionLines(state, PrintOptionsInstructions());
  ShowInstructionPanel(console, state);
  console.SetColors(StepText.For(state.Monochrome));
  // The editor leaves this window set; setting it again keeps the clear inside the
  // work area whichever way the step was reached.
  console.SetTextWindow(WindowTop, WindowBottom);
  console.ClearTextWindow();
  console.MoveCursor(PromptRow, PromptColumn, true);
  console.WriteLine(CountPrompt);
  console.MoveCursor(PrintToRow, PrintToColumn);
  console.WriteLine(PrintToText);
  console.MoveCursor(IbmRow, MenuColumn);
  console.WriteLine(IbmItem);
  console.MoveCursor(EpsonRow, MenuColumn);
  console.WriteLine(EpsonItem);
  console.MoveCursor(PromptRow, CountColumn);
}

}  // namespace

Step PrintOptionsStep(Session& session) {
  Console& console = session.console;
  WizardState& state = session.state;
  DrawPrintOptions(session);
  state.LabelCount = 0;
  state.Printer = PrinterKind::Ibm;
  int echoColumn = CountColumn;
  for (;;) {
    const KeyString key = WaitKey(console);
    if (key == KeyEsc) return Step::LabelEditor;
    if (key == KeyEnter) return Step::PrinterMenu;
    if (IsDigitKey(key)) {
      // Digits that no longer fit on the prompt's row still count but are not shown:
      // wrapping on would scroll the work area and write over the printer menu.
      if (echoColumn <= LastScreenColumn) {
        console.Write(key);
        ++echoColumn;
      }
      state.LabelCount = AddCountDigit(state.LabelCount, key[0] - '0');
    } else {
      console.Beep();
    }
  }
}

Step PrinterMenu(Session& session) {
  Console& console = session.console;
  WizardState& state = session.state;
  int menuRow = IbmRow;
  HighlightBar bar(console, MenuItemLength, MenuBar.For(state.Monochrome), StepText.For(state.Monochrome));
  for (;;) {
    const KeyString key = bar.Show(menuRow, MenuColumn);
    if (key == KeyUp || key == KeyDown) {
      menuRow = menuRow == IbmRow ? EpsonRow : IbmRow;  // both keys toggle
      bar.Release();
    } else if (key == KeyEnter) {
      state.Printer = menuRow == EpsonRow ? PrinterKind::Epson : PrinterKind::Ibm;
      return Step::PrintRun;
    } else if (key == KeyEsc) {
      return Step::PrintOptions;
    } else {
      console.Beep();
    }
  }
}

}  // namespace tagsmith
