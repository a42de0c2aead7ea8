// GraphicChooser: the library's names 55 to a page, a highlight bar moved by what the
// screen shows, SPACE for the next page, ENTER to take a name.
#include <array>
#include <cstdint>
#include <string>

#include "core/GraphicLookup.h"
#include "graphics/LibraryFile.h"
#include "wizard/HighlightBar.h"
#include "wizard/InstructionPanel.h"
#include "wizard/Steps.h"

namespace tagsmith {
namespace {

constexpr std::string_view LibraryLabel = "Graphic library = ";
constexpr std::string_view RuleTitle = "GRAPHICS AVALIBLE";
constexpr int RuleLeadWidth = 29;
constexpr int RuleTailWidth = 32;
constexpr char LineChar = HorizontalLineGlyph;

// Five columns of eleven rows make a page: rows 6 to 16, and columns starting at 1, 17, 33, 49 and
// 65. These constants depend on one another, so changing one means changing the others.
constexpr int PageSlots = 55;
constexpr int SlotsPerColumn = 11;
constexpr int SlotWidth = 16;
constexpr int FirstNameRow = 6;
constexpr int LastNameRow = 16;
constexpr int ListTop = 5;
constexpr int ListBottom = 17;
constexpr int LastColumnStart = 65;  // the fifth column

using enum PcColor;
// Each of these gives the colour-screen pair first and the monochrome pair second.
constexpr RoleColors Header{{LightCyan, Blue}, {LightGrey, Black}};
constexpr RoleColors Rule{{LightCyan, Blue}, {Yellow, Blue}};  // in colour: the header's colours go on
constexpr RoleColors List{{LightGrey, Blue}, {LightGrey, Blue}};
constexpr RoleColors ListedName{{White, Blue}, {White, Blue}};
constexpr RoleColors Highlight{{Blue, LightGrey}, {Black, LightGrey}};
constexpr RoleColors Normal{{White, Blue}, {Yellow, Black}};

std::array<std::string, 6> ChooserInstructions() {
  return {"        Now you may pick the graphic to use on your label.  Using the arrow     ",
          "    keys (" + ArrowGlyphs(",") + "), highlight the graphic of your choice.  Then press ENTER     ",
          "    to select the graphic.  Press the SPACEBAR to list more graphics.           ",
          std::string(80, ' '),
          std::string(80, ' '),
          "                        HIGHLIGHT GRAPHIC AND PRESS ENTER                       "};
}

// A space counts as not printable, so a cell without a name stops the bar. Codes from 127 up are
// refused too.
bool IsPrintable(int c) { return 32 < c && c < 127; }

// One visit to the list. The page's names are not kept in memory: Run reads characters back from
// the console, so whatever is drawn in the list rows decides where the bar can go.
class Chooser {
 public:
  explicit Chooser(Session& session)
      : console_(session.console), state_(session.state), file_(session.dirs, session.trap) {}

  // DrawHeader must come before ShowPage, since it sets the text window that ShowPage clears and
  // puts pageStart_ back to 0. NameFileName must be set before ShowPage too, which opens that
  // file.
  Step Run() {
    DrawHeader();
    state_.NameFileName = NameFileNameFor(state_.LibraryName);
    ShowPage();
    HighlightBar bar(console_, SlotWidth, Highlight.For(state_.Monochrome), Normal.For(state_.Monochrome));
    for (;;) {
      const KeyString key = bar.Show(row_, column_);
      if (key == KeyUp) {
        // Row 5 belongs to the cleared list window and holds no name, so the bar stops at row 6
        // without a bounds test.
        if (IsPrintable(console_.CharAt(row_ - 1, column_))) --row_;
        bar.Release();
      } else if (key == KeyDown) {
        if (IsPrintable(console_.CharAt(row_ + 1, column_)) && row_ < LastNameRow) ++row_;
        bar.Release();
      } else if (key == KeyRight) {
        if (column_ >= LastColumnStart) {
          bar.Release();
          column_ = 1;
        } else {
          // The next column may be shorter, so the search runs upward from the current row to the
          // nearest name. With 13 names, moving right from row 16 finds nothing until row 7, the
          // second name of column 17.
          for (int k = row_; k >= FirstNameRow; --k) {
            if (IsPrintable(console_.CharAt(k, column_ + SlotWidth))) {
              bar.Release();
              row_ = k;
              column_ += SlotWidth;
              break;
            }
          }
        }
      } else if (key == KeyLeft) {
        if (column_ == 1) {
          bar.Release();
        } else if (IsPrintable(console_.CharAt(row_, column_ - SlotWidth))) {
          bar.Release();
          column_ -= SlotWidth;
        }
      } else if (key == KeyEnter) {
        if (Take(bar.Item())) return Step::LoadGraphic;
      } else if (key == KeyEsc) {
        file_.Close();
        return state_.LibraryAutoChosen ? Step::DriveDirectory : Step::LibraryDiscovery;
      } else if (key == KeySpace) {
        // ShowPage turns a start past the end back to 0: with 120 records the starts run 0, 55,
        // 110, and then 165 becomes 0.
        pageStart_ += PageSlots;
        ShowPage();
      } else {
        console_.Beep();
      }
    }
  }

 private:

  void DrawHeader() {
    SetInstructionLines(state_, ChooserInstructions());
    ShowInstructionPanel(console_, state_);
    console_.SetTextWindow(1, 2);
    console_.SetColors(Header.For(state_.Monochrome));
    console_.MoveCursor(1, 2);
    console_.Write(LibraryLabel);
    // Padded so that a shorter name does not leave the tail of the previous one behind.
    std::string name = state_.LibraryName;
    if (name.size() < LibrarySlotWidth) name.resize(LibrarySlotWidth, ' ');
    console_.WriteLine(name);
    console_.ResetTextWindow();
    console_.MoveCursor(4, 1, false);
    console_.SetColors(Rule.For(state_.Monochrome));
    console_.WriteLine(std::string(RuleLeadWidth, LineChar) + std::string(RuleTitle) +
                       std::string(RuleTailWidth, LineChar));
    console_.SetColors(List.For(state_.Monochrome));
    // From here on clearing touches only rows 5 to 17, so paging leaves the header and the rule in
    // place.
    console_.SetTextWindow(ListTop, ListBottom);
    pageStart_ = 0;
    console_.ClearTextWindow();
  }

  void ShowPage() {
    file_.Open(state_.NameFileName);
    const std::int32_t count = NameRecordCount(file_.Length());
    console_.SetColors(List.For(state_.Monochrome));
    console_.ClearTextWindow();
    if (count <= pageStart_) pageStart_ = 0;
    for (int i = 0; i < PageSlots; ++i) {
      const std::string record = ReadNameRecord(file_, pageStart_ + i);
      if (record.empty()) break;
      // A hidden record still uses up its slot and leaves a blank there. Slot 12 goes to row 6 +
      // 12 % 11 = 7 and column 16 * (12 / 11) + 1 = 17.
      if (static_cast<std::uint8_t>(record[0]) != HiddenNameMark)
        console_.FastWrite(record, FirstNameRow + i % SlotsPerColumn, SlotWidth * (i / SlotsPerColumn) + 1,
                           AttributeOf(ListedName.For(state_.Monochrome)));
      // A record shorter than NameRecordBytes ends the page, after being drawn like the others.
      if (record.size() < NameRecordBytes) break;
    }
    file_.Close();
    row_ = FirstNameRow;
    column_ = 1;
    console_.FlushKeys();
  }

  // Hands the name on, with the record it was found at, only when the name file still
  // holds it; otherwise the bar stays.
  bool Take(const std::string& slotText) {
    file_.Open(state_.NameFileName);
    const std::optional<std::int32_t> index = FindGraphicIndex(file_, slotText, [&] { CheckQuit(console_); });
    file_.Close();
    if (!index) {
      console_.Beep();
      return false;
    }
    state_.ChosenName = slotText;
    // LoadGraphic takes this index and skips its own search; it looks the name up only when the
    // index is empty.
    state_.ChosenIndex = index;
    state_.Bands.reset();
    return true;
  }

  Console& console_;
  WizardState& state_;
  LibraryFile file_;
  // 32 bits, so that paging through a very large name file cannot overflow.
  std::int32_t pageStart_ = 0;
  int row_ = FirstNameRow;
  int column_ = 1;
};

}  // namespace

Step GraphicChooser(Session& session) { return Chooser(session).Run(); }

}  // namespace tagsmith
