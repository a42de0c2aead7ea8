/*
 * Shows a device problem over the current screen, beeps, waits for a key and puts the covered text
 * back. DeviceErrorTrap calls it between attempts, so its return is what lets the failed operation
 * run again.
 */
#include "wizard/services/DeviceErrorTrap.h"

namespace tagsmith {
namespace {

constexpr int SavedTopRow = 8;
constexpr int SavedRowCount = 5;
constexpr int BellPauseTicks = 9;
// 53 blanks from column 14 end at column 66, just inside the frame at columns 13 and 67; a change
// to the window's width must be matched here.
const std::string PanelBlanks(53, ' ');

using enum PcColor;
constexpr RoleColors Popup{{LightGrey, Red}, {LightGrey, Red}};
constexpr RoleColors MessagePanel{{Black, LightGrey}, {Black, LightGrey}};
// The rows the pop-up covered come back in one colour, whatever they had before.
constexpr RoleColors RestoredRows{{White, Blue}, {Yellow, Black}};

}  // namespace

void ProblemPopup(Console& console, const WizardState& state, ErrorCode code) {
  std::string savedRows;
  console.MoveCursor(10, 1, false);
  // Only characters are saved, row after row, so that one write can restore them all.
  for (int row = SavedTopRow; row < SavedTopRow + SavedRowCount; ++row)
    for (int column = 1; column <= ScreenColumns; ++column)
      savedRows.push_back(static_cast<char>(console.CharAt(row, column)));
  const std::string& message = ProblemMessage(code);
  console.DrawPopupWindow(13, 9, 67, 11, " PROBLEM ", BorderStyle::Double, PopupEffect::Plain,
                          Popup.For(state.Monochrome), 0);
  const int panelAttribute = AttributeOf(MessagePanel.For(state.Monochrome));
  console.FastWrite(PanelBlanks, 9, 14, panelAttribute, 0);
  console.FastWrite(message, 10, 14, panelAttribute, 0);
  console.FastWrite(PanelBlanks, 11, 14, panelAttribute, 0);
  console.Beep();
  console.DelayTicks(BellPauseTicks);
  console.Beep();
  console.DelayTicks(BellPauseTicks);
  console.Beep();
  // Keys typed during the beeps are discarded, so the pop-up cannot close before it has been seen.
  console.FlushKeys();
  // The quit key does not close the pop-up: only an ordinary key does.
  while (console.PollKey().empty()) {
  }
  const int restoreAttribute = AttributeOf(RestoredRows.For(state.Monochrome));
  console.FastWrite(savedRows, SavedTopRow, 1, restoreAttribute, 0);
}

}  // namespace tagsmith
