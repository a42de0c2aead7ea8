// LibraryChooser: the Print Shop libraries left, the Print Master libraries right, a
// bar moved over what the screen shows, ENTER to take one.
#include "library/LibraryChooser.h"

#include <array>
#include <string>

#include "core/StringTools.h"
#include "wizard/HighlightBar.h"
#include "wizard/InstructionPanel.h"
#include "wizard/Steps.h"

namespace tagsmith {
namespace {

constexpr char LineChar = HorizontalLineGlyph;
constexpr std::string_view PrintShopTitle = "PRINT SHOP(R) LIBRARIES";
constexpr std::string_view PrintMasterTitle = "PRINT MASTER(R) LIBRARIES";
constexpr int RuleSegment = 10;

constexpr int LeftColumn = 17;
constexpr int RightColumn = 54;
constexpr int FirstRow = 6;
constexpr int LastRow = 15;
constexpr int ItemWidth = 12;

using enum PcColor;
constexpr RoleColors Header{{LightCyan, Blue}, {LightCyan, Blue}};
constexpr RoleColors Names{{White, Blue}, {LightCyan, Blue}};  // monochrome: the header's colours go on
constexpr RoleColors Released{{White, Blue}, {Yellow, Black}};
constexpr RoleColors Bar{{Blue, LightGrey}, {Black, LightGrey}};

std::array<std::string, 6> ChooserInstructions() {
  return {"         Next you must choose a graphic library file.  Choose the file which    ",
          "    contains the graphic you wish to use on your label.  Using the arrow        ",
          "    keys (" + ArrowGlyphs(",") + "), highlight the correct graphic library.  Then press ENTER    ",
          "    to select the library.                                                      ",
          std::string(80, ' '),
          "                    HIGHLIGHT GRAPHIC LIBRARY AND PRESS ENTER                   "};
}

// Three segments of 10 and titles of 23 and 25 characters make 78 in all; written from column 1,
// the titles start at columns 11 and 44.
std::string HeaderRule() {
  const std::string segment(RuleSegment, LineChar);
  return segment + std::string(PrintShopTitle) + segment + std::string(PrintMasterTitle) + segment;
}

// Draw has to run before Choose: the arrow keys look for names on the screen itself, not in the
// LibraryTable, so what Draw wrote decides where the bar can go.
class Chooser {
 public:
  explicit Chooser(Session& session) : console_(session.console), state_(session.state) {}

  Step Run() {
    Draw();
    return Choose();
  }

 private:

  void Draw() {
    SetInstructionLines(state_, ChooserInstructions());
    ShowInstructionPanel(console_, state_);
    console_.ResetTextWindow();
    console_.MoveCursor(4, 1, false);
    console_.SetColors(Header.For(state_.Monochrome));
    console_.WriteLine(HeaderRule());
    // The window starts below the heading on row 4, so clearing it leaves the heading standing.
    console_.SetTextWindow(FirstRow, 17);
    console_.ClearTextWindow();
    console_.SetColors(Names.For(state_.Monochrome));
    for (int slot = 1; slot <= LibrarySlots; ++slot) {
      // Slots 1 to 10 go to rows 6 to 15 on the left, and from slot 11 on the rows start over on
      // the right: slot 10 is row 15, slot 11 is row 6.
      const bool left = slot <= 10;
      console_.MoveCursor(left ? slot + 5 : slot - 5, left ? LeftColumn : RightColumn, false);
      console_.WriteLine(Slot(slot));
    }
  }

  // Slots count from 1, the table from 0. The text is cut or padded to the width of the bar.
  std::string Slot(int slot) const {
    std::string text = state_.LibraryTable[static_cast<std::size_t>(slot - 1)].substr(0, ItemWidth);
    text.resize(ItemWidth, ' ');
    return text;
  }

  // The cell at a name's first column decides for the whole slot; a blank there, as in an empty
  // slot, is no item and stops the bar.
  bool ItemAt(int row, int column) const { return IsLibraryItem(console_.CharAt(row, column)); }

  // Looks in the other column on the same row first, then upwards, since names fill a column from
  // the top without gaps. From row 13 with three names opposite, the bar lands on row 8. When
  // nothing is found the bar stays where it is.
  void Across(HighlightBar& bar, int toColumn) {
    for (int r = row_; r >= FirstRow; --r) {
      if (!ItemAt(r, toColumn)) continue;
      bar.Release();
      row_ = r;
      column_ = toColumn;
      return;
    }
  }

  Step Choose() {
    row_ = FirstRow;
    column_ = LeftColumn;
    console_.FlushKeys();
    // An empty slot 1 means there are no Print Shop libraries, so the bar starts in the right
    // column.
    if (Slot(1).find_first_not_of(' ') == std::string::npos) column_ = RightColumn;
    // The loop below runs while the name is empty; one kept from an earlier choice would end it
    // before a key is read.
    state_.LibraryName.clear();
    HighlightBar bar(console_, ItemWidth, Bar.For(state_.Monochrome), Released.For(state_.Monochrome));
    while (state_.LibraryName.empty()) {
      const KeyString key = bar.Show(row_, column_);
      // The bounds keep the bar inside the list whatever a previous screen left on
      // the rows around it.
      if (key == KeyUp) {
        if (row_ > FirstRow && ItemAt(row_ - 1, column_)) --row_;
        bar.Release();
      } else if (key == KeyDown) {
        if (row_ < LastRow && ItemAt(row_ + 1, column_)) ++row_;
        bar.Release();
      } else if (key == KeyEnter) {
        std::string name = bar.Item();
        // The blanks that Slot padded with come off again, "GRSTAR.DAT  " giving "GRSTAR.DAT". A
        // blank item would leave the name empty and the loop running.
        name.resize(static_cast<std::size_t>(TrimBlanks(name, TrimTrailing)));
        state_.LibraryName = name;
      } else if (key == KeyRight) {
        if (column_ == LeftColumn) Across(bar, RightColumn);
      } else if (key == KeyLeft) {
        if (column_ == RightColumn) Across(bar, LeftColumn);
      } else if (key == KeyEsc) {
        // LibraryName is still empty on this way out, so no earlier choice survives going back.
        return Step::DriveDirectory;
      } else {
        console_.Beep();
      }
    }
    return Step::GraphicChooser;
  }

  Console& console_;
  WizardState& state_;
  int row_ = FirstRow;
  int column_ = LeftColumn;
};

}  // namespace

Step LibraryChooser(Session& session) { return Chooser(session).Run(); }

}  // namespace tagsmith
