// The menu after a print run: back to an earlier step, the order form, or quit.
#include <array>
#include <string>

#include "wizard/HighlightBar.h"
#include "wizard/Steps.h"

namespace tagsmith {
namespace {

// Rows 8 to 18 in steps of 2 stand for the six entries of MenuLines, in the same order. FinalMenu
// turns a row into an index, so a new entry needs LastRow moved as well.
constexpr int FirstRow = 8;
constexpr int LastRow = 18;
constexpr int RowStep = 2;
constexpr int TextColumn = 22;
// TextColumn plus the 11 characters that come before each item, such as "Go back to ".
constexpr int ItemColumn = 33;
constexpr int BarWidth = 22;
const std::string MenuTitle = "Highlight selection and press ENTER";
const std::string FirstItem = "CHANGE DRIVE-DIRECTORY";
const std::string FirstItemLead = "Go back to ";

struct MenuLine {
  int row;
  std::string text;  // written from column 22 (the first row's item goes separately)
  Step choice;
};

const std::array<MenuLine, 6>& MenuLines() {
  static const std::array<MenuLine, 6> lines{{
      {8, FirstItemLead, Step::DriveDirectory},
      {10, "    ''     CHOOSE GRAPHIC LIBRARY", Step::LibraryDiscovery},
      {12, "    ''     CHOOSE GRAPHIC ", Step::GraphicChooser},
      {14, "    ''     ENTER TEXT FOR LABEL", Step::LabelEditor},
      {16, "           PRINT ORDER FORM ", Step::OrderForm},
      {18, "           QUIT", Step::Quit},
  }};
  return lines;
}

using enum PcColor;
constexpr RoleColors Normal{{LightGrey, Blue}, {Yellow, Black}};
constexpr RoleColors Highlight{{Blue, LightGrey}, {Black, LightGrey}};

void DrawMenu(Console& console, bool monochrome) {
  console.SetTextWindow(3, 25);
  console.DrawPopupWindow(20, 6, 57, 20, MenuTitle, BorderStyle::Double, PopupEffect::Plain, Normal.For(monochrome), 0);
  console.SetColors(Highlight.For(monochrome));
  console.MoveCursor(FirstRow, ItemColumn);
  // Drawn in the highlight colours because the bar starts on this row; the words to its left
  // follow in the loop.
  console.WriteLine(FirstItem);
  console.SetColors(Normal.For(monochrome));
  for (const auto& line : MenuLines()) {
    console.MoveCursor(line.row, TextColumn);
    console.WriteLine(line.text);
  }
}

}  // namespace

// Loops until ENTER picks a line. The arrow keys wrap: up from row 8 goes to 18, and down from 18
// to 8.
Step FinalMenu(Session& session) {
  Console& console = session.console;
  const bool monochrome = session.state.Monochrome;
  DrawMenu(console, monochrome);
  int row = FirstRow;
  console.FlushKeys();
  // The bar is whatever the screen shows in its 22 cells, so short items carry blanks.
  HighlightBar bar(console, BarWidth, Highlight.For(monochrome), Normal.For(monochrome));
  for (;;) {
    const KeyString key = bar.Show(row, ItemColumn);
    if (key == KeyUp || key == KeyDown) {
      // Only a move releases the bar; after a key that just beeps it is shown again on the same
      // row.
      bar.Release();
      if (key == KeyUp)
        row = row == FirstRow ? LastRow : row - RowStep;
      else
        row = row == LastRow ? FirstRow : row + RowStep;
    } else if (key == KeyEnter) {
      // Row 14 gives (14 - 8) / 2 = 3, the label editor. The wrapping above keeps the index
      // between 0 and 5.
      return MenuLines()[static_cast<std::size_t>((row - FirstRow) / RowStep)].choice;
    } else {
      console.Beep();
    }
  }
}

}  // namespace tagsmith
