// The label text step: a picture of the label, typed over in place; the text is read
// back from the screen when the user finishes.
#include <array>
#include <string>

#include "core/StringTools.h"
#include "core/LabelRules.h"
#include "wizard/InstructionPanel.h"
#include "wizard/services/QuitRequest.h"
#include "wizard/Steps.h"

namespace tagsmith {
namespace {

constexpr int WindowTop = 4;
constexpr int WindowBottom = 17;
constexpr int PictureTop = 7;
constexpr int PictureColumn = 18;
constexpr int NameRow = 10;
constexpr std::size_t ShownNameLength = 12;
constexpr int FirstTextRow = 9;
constexpr int LastTextRow = 12;
constexpr int FirstTextColumn = 36;
constexpr int LastTextColumn = FirstTextColumn + static_cast<int>(TypedLineLength);  // read back, never typed on
// Goes through unsigned char so that a code above 127 stays positive where char is signed;
// ReadBackText compares it with codes read from the screen.
constexpr int RuleCharacter = static_cast<unsigned char>(HorizontalLineGlyph);
constexpr char BlankCharacter = ' ';

using enum PcColor;
constexpr RoleColors Frame{{LightBlue, Blue}, {Yellow, Black}};
constexpr RoleColors Text{{White, Blue}, {Yellow, Black}};

std::string Repeat(std::size_t count, int ch) { return std::string(count, static_cast<char>(ch)); }

// Rows 7 to 13 of the label picture, each 44 characters from column 18.
std::array<std::string, 7> LabelPicture() {
  const std::string rules = Repeat(TypedLineLength, RuleCharacter);
  // The first 18 characters fill columns 18 to 35, so the rules start at column 36, which is
  // FirstTextColumn. They run to column 59; column 60 is the blank before the frame at 61.
  const std::string textRow = "\xB3 \xBA" + Repeat(12, ' ') + "\xBA  " + rules + " \xB3";
  return {
      "\xDA" + Repeat(42, RuleCharacter) + "\xBF",
      "\xB3 \xC9" + Repeat(12, 0xCD) + "\xBB" + Repeat(27, ' ') + "\xB3",
      textRow,
      textRow,
      textRow,
      "\xB3 \xC8" + Repeat(12, 0xCD) + "\xBC  " + rules + " \xB3",
      "\xC0" + Repeat(42, RuleCharacter) + "\xD9",
  };
}

std::array<std::string, 6> EditorInstructions() {
  return {
      "        Enter the text you want on each line of the label.  Use BACKSPACE to    ",
      "   correct mistakes.  Press ENTER when you finish a line.  Using the arrow      ",
      "   keys (" + ArrowGlyphs(",") + "), you may move to any location on the label.  Lines are        ",
      "   for reference only and will not be printed.                                  ",
      std::string(80, ' '),
      "               ENTER TEXT FOR LABEL AND PRESS END OR F5 WHEN DONE               ",
  };
}

bool IsTypedCharacter(const KeyString& key) {
  if (key.size() != 1) return false;
  return IsTypedCode(static_cast<unsigned char>(key[0]));
}

// Draws the picture first and the text over it, since the rules would otherwise wipe out the
// letters. Lines kept in the state from an earlier visit appear again.
void DrawEditor(Session& session) {
  Console& console = session.console;
  WizardState& state = session.state;
  console.SetTextWindow(WindowTop, WindowBottom);
  console.SetColors(Frame.For(state.Monochrome));
  console.ClearTextWindow();
  console.MoveCursor(PictureTop, 1, false);
  // The loop names no row: it relies on WriteLine to move down a line after each one.
  for (const std::string& row : LabelPicture()) {
    console.TabTo(PictureColumn);
    console.WriteLine(row);
  }
  console.SetColors(Text.For(state.Monochrome));  // on a monochrome display the same as the frame

  // Cut to the 12 characters the box holds, then stripped of trailing blanks before the length is
  // used to choose the column.
  std::string name = state.ChosenName.substr(0, ShownNameLength);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  console.MoveCursor(NameRow, GraphicNameColumn(name.size()));
  console.WriteLine(name);

  SetInstructionLines(state, EditorInstructions());
  for (int n = 1; n <= 4; ++n) {
    std::string& line = state.LabelText[static_cast<std::size_t>(n - 1)];
    // ReadBackText pads each line with blanks. Written untrimmed, they would cover the rules that
    // show where text can go.
    line.resize(static_cast<std::size_t>(TrimBlanks(line, TrimTrailing)));
    // A line never holds more than the row has room for; anything longer would run
    // over the frame.
    if (line.size() > LabelLineWidth) line.resize(LabelLineWidth);
    console.MoveCursor(FirstTextRow - 1 + n, FirstTextColumn);
    console.WriteLine(line);
  }
  ShowInstructionPanel(console, state);
  // Set again after the panel, so that what the user types appears in the text colours.
  console.SetColors(Text.For(state.Monochrome));
}

// Reads columns 36 to 60 of each row, so each line gets 25 characters. HELLO at the left edge
// comes back as 5 letters, 19 rules turned to blanks and the blank in column 60. Cells skipped
// with the arrow keys become blanks in the same way.
void ReadBackText(Session& session) {
  Console& console = session.console;
  console.MoveCursor(FirstTextRow, FirstTextColumn, false);
  for (int row = FirstTextRow; row <= LastTextRow; ++row) {
    std::string& line = session.state.LabelText[static_cast<std::size_t>(row - FirstTextRow)];
    line.clear();
    for (int column = FirstTextColumn; column <= LastTextColumn; ++column) {
      const int c = console.CharAt(row, column);
      line.push_back(c == RuleCharacter ? BlankCharacter : static_cast<char>(c));
    }
  }
}

}  // namespace

// While the user types, the text lives only on the screen. END or F5 copies it to the state before
// the step changes; ESC leaves without copying, so the state keeps the lines as DrawEditor left
// them.
Step LabelEditor(Session& session) {
  Console& console = session.console;
  DrawEditor(session);
  int row = FirstTextRow;
  int column = FirstTextColumn;
  for (;;) {
    // row and column hold the position, not the console: the cursor is placed afresh on each turn,
    // wherever the last write left it.
    console.MoveCursor(row, column, true);
    const KeyString key = WaitKey(console);
    if (IsTypedCharacter(key)) {
      // Column 60 is where the cursor rests after the 24th character; a further one is refused
      // with a beep, which keeps the frame whole.
      if (column < LastTextColumn) {
        console.WriteLine(key);
        ++column;
      } else {
        console.Beep();
      }
    } else if (key == KeyEnter) {
      column = FirstTextColumn;
      // ENTER goes from row 12 back to row 9, while the arrow keys stop at the edges. Neither
      // changes the text.
      row = row == LastTextRow ? FirstTextRow : row + 1;
    } else if (key == KeyBackspace) {
      // Blanks the cell to the left without pulling up the text after it. The blank replaces the
      // rule there, but both read back the same.
      if (column > FirstTextColumn) {
        --column;
        console.MoveCursor(row, column);
        console.WriteLine(std::string(1, BlankCharacter));
      } else {
        console.Beep();
      }
    } else if (key == KeyLeft) {
      if (column > FirstTextColumn) --column;
    } else if (key == KeyRight) {
      if (column < LastTextColumn) ++column;
    } else if (key == KeyDown) {
      if (row < LastTextRow) ++row;
    } else if (key == KeyUp) {
      if (row > FirstTextRow) --row;
    } else if (key == KeyEnd || key == KeyF5) {
      ReadBackText(session);
      return Step::PrintOptions;
    } else if (key == KeyEsc) {
      return Step::GraphicChooser;
    } else {
      console.Beep();
    }
  }
}

}  // namespace tagsmith
