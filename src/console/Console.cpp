/*
 * Keeps the text screen as a grid of character and attribute cells and turns writing, scrolling,
 * windows and frames into changes of those cells. Nothing reaches the display until Present, which
 * does nothing unless a change has set dirty_; the calls that wait for a key or a delay present
 * first. Keys travel from the terminal through Take into a queue, from which PollKey and ReadLine
 * remove the oldest first. Rows and columns count from 1 and LinearIndex maps them to cells, while
 * a full row is remembered in pendingWrap_ until the next character or cursor move settles it.
 */
#include "console/Console.h"

#include <algorithm>
#include <array>

namespace tagsmith {
namespace {

struct BorderGlyphs {
  std::uint8_t topLeft, horizontal, topRight, side, bottomLeft, bottomRight;
};

// By BorderStyle, in code page 437.
constexpr std::array<BorderGlyphs, 5> BorderStyles{{
    {' ', ' ', ' ', ' ', ' ', ' '},
    {218, 196, 191, 179, 192, 217},
    {201, 205, 187, 186, 200, 188},
    {214, 196, 183, 186, 211, 189},
    {213, 205, 184, 179, 212, 190},
}};

// Light grey on black, as a PC starts.
constexpr std::uint8_t StartAttribute = AttributeOf({PcColor::LightGrey, PcColor::Black});

// Makes no range check, and FastWrite and ReadText build on that: column 81 of row 1 gives 0 * 80
// + 80 = 80, the first cell of row 2.
int LinearIndex(int row, int column) { return (row - 1) * ScreenColumns + (column - 1); }

}  // namespace

Console::Console(Terminal& terminal, Clock& clock) : terminal_(terminal), clock_(clock), attribute_(StartAttribute) {
  for (auto& cell : cells_) cell = Cell{' ', StartAttribute};
}

bool Console::IsColorDisplay() { return terminal_.IsColor(); }

// Changes no cell, colour or cursor; it only makes the next Present send the screen even if
// nothing was written.
void Console::SetTextMode() { dirty_ = true; }

// Foreground 30 on background 1 packs as 1 * 16 + 14 = 30, plus BlinkBit because 30 is at least
// 16. Cells already written keep their own attribute.
void Console::SetColors(int foreground, int background) {
  int attr = (background % 8) * 16 + (foreground % 16);
  if (foreground >= 16) attr += BlinkBit;
  attribute_ = static_cast<std::uint8_t>(attr);
}

// Limits the position to the screen, not to the text window. The waiting wrap must be dropped
// here, or the next Write would start a new row instead of writing at the requested place.
void Console::MoveCursor(int row, int column) {
  pendingWrap_ = false;
  cursor_.row = std::clamp(row, 1, ScreenRows);
  cursor_.column = std::clamp(column, 1, ScreenColumns);
  dirty_ = true;
}

void Console::MoveCursor(int row, int column, bool visible) {
  MoveCursor(row, column);
  cursor_.visible = visible;
}

void Console::SetTextWindow(int top, int bottom) {
  top = std::clamp(top, 1, ScreenRows);
  // Limited against the corrected top, so the window has at least one row: top 20 with bottom 5
  // becomes 20 to 20.
  bottom = std::clamp(bottom, top, ScreenRows);
  windowTop_ = top;
  windowBottom_ = bottom;
  MoveCursor(top, 1);
}

void Console::ResetTextWindow() { SetTextWindow(1, ScreenRows); }

void Console::ClearTextWindow() {
  for (int row = windowTop_; row <= windowBottom_; ++row)
    for (int column = 1; column <= ScreenColumns; ++column) PutCell(LinearIndex(row, column), ' ', attribute_);
  // The last screen row is cleared too, even when the window ends above it.
  for (int column = 1; column <= ScreenColumns; ++column) PutCell(LinearIndex(ScreenRows, column), ' ', attribute_);
  MoveCursor(windowTop_, 1);
}

void Console::PutCell(int index, std::uint8_t ch, std::uint8_t attr) {
  // Frames and FastWrite may run past the screen edges; cells before the first or after the last
  // are dropped here.
  if (index < 0 || index >= ScreenCellCount) return;
  cells_[static_cast<std::size_t>(index)] = Cell{ch, attr};
  dirty_ = true;
}

void Console::ScrollWindow() {
  // Goes from the top down so that each row is copied before it is overwritten; the other
  // direction would repeat the bottom row through the whole window.
  for (int row = windowTop_; row < windowBottom_; ++row)
    for (int column = 1; column <= ScreenColumns; ++column)
      cells_[static_cast<std::size_t>(LinearIndex(row, column))] =
          cells_[static_cast<std::size_t>(LinearIndex(row + 1, column))];
  // The copies above bypass PutCell, so blanking the bottom row through it is what marks the
  // screen as changed.
  for (int column = 1; column <= ScreenColumns; ++column) PutCell(LinearIndex(windowBottom_, column), ' ', attribute_);
}

void Console::NewLine() {
  // Only the window's last row scrolls. Below the window the cursor moves down until MoveCursor
  // holds it on the last screen row.
  if (cursor_.row == windowBottom_) {
    ScrollWindow();
    MoveCursor(windowBottom_, 1);
  } else {
    MoveCursor(cursor_.row + 1, 1);
  }
}

// Each byte fills one cell, control codes included, so a line feed in the text is stored as a
// character and does not move the cursor.
void Console::Write(std::string_view text) {
  for (char c : text) {
    // Past column 80 writing goes on at the start of the next row, as on a PC; the
    // wrap waits for the next character so that a full row ended by WriteLine does
    // not leave an empty row behind it.
    if (pendingWrap_) NewLine();
    PutCell(LinearIndex(cursor_.row, cursor_.column), static_cast<std::uint8_t>(c), attribute_);
    if (cursor_.column == ScreenColumns) {
      // The cursor stays in the last column meanwhile. After 80 characters from column 1,
      // WriteLine's NewLine moves down one row and clears the flag through MoveCursor.
      pendingWrap_ = true;
    } else {
      ++cursor_.column;
    }
  }
  dirty_ = true;
}

void Console::WriteLine(std::string_view text) {
  Write(text);
  NewLine();
}

// Blanks the cells it passes, up to but not including the target column. A target at or left of
// the cursor changes nothing, nor does a row that is already full.
void Console::TabTo(int column) {
  column = std::clamp(column, 1, ScreenColumns);
  if (pendingWrap_) return;
  while (cursor_.column < column) {
    PutCell(LinearIndex(cursor_.row, cursor_.column), ' ', attribute_);
    ++cursor_.column;
  }
}

Cell Console::CellAt(int row, int column) const {
  if (row < 1 || row > ScreenRows || column < 1 || column > ScreenColumns) return Cell{' ', 0};
  return cells_[static_cast<std::size_t>(LinearIndex(row, column))];
}

int Console::CharAt(int row, int column) const {
  int ch = CellAt(row, column).ch;
  return ch == 0 ? 32 : ch;
}

// PumpInput and WaitForInput both hand their keys over here, so the quit key is caught whether the
// caller polls or waits. An F10 queued before arming stays an ordinary key.
void Console::Take(std::vector<KeyString> keys) {
  for (auto& key : keys) {
    if (quitArmed_ && key == KeyF10) {
      quitRequested_ = true;
      ++quitPresses_;
      continue;
    }
    queue_.push_back(std::move(key));
  }
}

void Console::PumpInput() { Take(terminal_.ReadKeys(std::chrono::milliseconds{0})); }

void Console::PumpInputWhenDue() {
  if (terminal_.KeyCheckDue()) PumpInput();
}

void Console::Present() {
  if (!dirty_) return;
  terminal_.Present(cells_, cursor_);
  // Cleared only after the terminal call returns; if that call throws, the next Present sends the
  // screen again.
  dirty_ = false;
}

void Console::WaitForInput() {
  Present();
  Take(terminal_.ReadKeys(WaitForKey));
}

std::string Console::ReadText(int row, int column, int length) const {
  std::string text;
  const int start = LinearIndex(row, column);
  for (int k = 0; k < length; ++k) {
    const int index = start + k;
    // Stops at the end of the screen, so the result can be shorter than asked: ten cells from row
    // 25, column 78 give three characters.
    if (index < 0 || index >= ScreenCellCount) break;
    text.push_back(static_cast<char>(CharAt(index / ScreenColumns + 1, index % ScreenColumns + 1)));
  }
  return text;
}

KeyString Console::PollKey() {
  PumpInput();
  // Polling loops only wait for a key, so waiting here until one comes keeps them from
  // spinning the CPU and from waking the program while nothing happens. F10 ends the
  // wait too, with no key, so the loop sees the quit request at once.
  if (queue_.empty()) WaitForInput();
  if (queue_.empty()) return KeyNone;
  KeyString key = std::move(queue_.front());
  queue_.pop_front();
  return key;
}

void Console::FlushKeys() {
  // Fetches the waiting keys first so that they are discarded as well. An armed F10 among them
  // still counts, since Take handles it before the queue is cleared.
  PumpInput();
  queue_.clear();
}

std::string Console::ReadLine() {
  std::string line;
  const int startColumn = std::min(cursor_.column, ScreenColumns);
  // Input stays on one row: starting in column 70 leaves 80 - 70 + 1 = 11 characters, and further
  // ones only beep.
  const int room = ScreenColumns - startColumn + 1;
  for (;;) {
    PumpInput();
    // The wait can end with the queue still empty, when an armed F10 was the only key, so the
    // queue is checked again before a key is taken.
    if (queue_.empty()) {
      WaitForInput();
      continue;
    }
    KeyString key = std::move(queue_.front());
    queue_.pop_front();
    if (key == KeyEnter) break;
    if (key == KeyBackspace) {
      if (line.empty()) continue;
      line.pop_back();
      // The column comes from the text length, not from the cursor, which stays on column 80 when
      // the row is full. With 11 characters from column 70, removing one gives 70 + 10 = 80, the
      // cell to blank.
      MoveCursor(cursor_.row, startColumn + static_cast<int>(line.size()));
      PutCell(LinearIndex(cursor_.row, cursor_.column), ' ', attribute_);
      continue;
    }
    if (key.size() != 1) continue;
    auto c = static_cast<unsigned char>(key[0]);
    if (c < 32 && c != '\t') continue;
    if (static_cast<int>(line.size()) >= room) {
      Beep();
      continue;
    }
    line.push_back(static_cast<char>(c));
    PutCell(LinearIndex(cursor_.row, startColumn + static_cast<int>(line.size()) - 1), c, attribute_);
    MoveCursor(cursor_.row, std::min(startColumn + static_cast<int>(line.size()), ScreenColumns));
  }
  NewLine();
  return line;
}

void Console::Beep() { terminal_.Beep(); }

void Console::DelayTicks(int n) {
  // The PC's tick counter has 16 bits, so only the low 16 bits of n count; any more
  // could never be waited out below.
  if (n <= 0) return;
  n &= 0xFFFF;
  if (n == 0) return;
  Present();
  const std::uint32_t start = clock_.Ticks();
  // Waiting until at least n ticks have passed, rather than for one exact counter
  // value, cannot miss the moment and hang when the process is held up. Keys typed
  // meanwhile stay with the terminal.
  for (;;) {
    // The masked difference stays right when the counter wraps: from 65530 to 4 it gives 10.
    const std::uint32_t passed = (clock_.Ticks() - start) & 0xFFFFu;
    if (passed >= static_cast<std::uint32_t>(n)) break;
    // Sleeps for the ticks still missing and then measures again, so a sleep that returns early
    // does not shorten the delay.
    clock_.Sleep(TickLength * static_cast<int>(static_cast<std::uint32_t>(n) - passed));
  }
}

// Leaves the cursor, current colours and text window alone. Four characters from row 1, column 79
// end in column 2 of row 2.
void Console::FastWrite(std::string_view text, int row, int column, int attribute, int /*page*/) {
  const int start = LinearIndex(row, column);
  const auto attr = static_cast<std::uint8_t>(attribute & 0xFF);
  for (std::size_t k = 0; k < text.size(); ++k)
    PutCell(start + static_cast<int>(k), static_cast<std::uint8_t>(text[k]), attr);
}

// The coordinates describe the inside; the border lies one cell outside. With left 10 and right 19
// the width is 10, each frame row has 12 characters in columns 9 to 20, and the side shadow takes
// columns 7 and 8.
void Console::DrawWindowFrame(int left, int top, int right, int bottom, std::string_view title, int border,
                              bool shadow, std::uint8_t windowAttr, std::uint8_t shadowAttr) {
  const int lastStyle = static_cast<int>(BorderStyle::DoubleTopBottom);
  // Limiting the number keeps the index inside the table: a negative border draws blanks, one that
  // is too large draws the last style.
  const BorderGlyphs& style = BorderStyles[static_cast<std::size_t>(std::clamp(border, 0, lastStyle))];
  const int width = right - left + 1;
  if (width < 0) return;
  std::string topRow(static_cast<std::size_t>(width + 2), static_cast<char>(style.horizontal));
  topRow.front() = static_cast<char>(style.topLeft);
  topRow.back() = static_cast<char>(style.topRight);
  std::string middleRow(static_cast<std::size_t>(width + 2), ' ');
  middleRow.front() = static_cast<char>(style.side);
  middleRow.back() = static_cast<char>(style.side);
  std::string bottomRow(static_cast<std::size_t>(width + 2), static_cast<char>(style.horizontal));
  bottomRow.front() = static_cast<char>(style.bottomLeft);
  bottomRow.back() = static_cast<char>(style.bottomRight);
  // The bracketed title must leave at least one cell of the top line: at width 10 a title of 7
  // characters fits, one of 8 is left out.
  if (!title.empty() && static_cast<int>(title.size()) + 2 < width) {
    std::string bracketed(1, '[');
    bracketed.append(title).push_back(']');
    topRow.replace(1, bracketed.size(), bracketed);
  }
  const std::string shadowPair(2, ' ');
  FastWrite(topRow, top - 1, left - 1, windowAttr);
  for (int row = top; row <= bottom; ++row) {
    if (shadow) FastWrite(shadowPair, row, left - 3, shadowAttr);
    FastWrite(middleRow, row, left - 1, windowAttr);
  }
  if (shadow) FastWrite(shadowPair, bottom + 1, left - 3, shadowAttr);
  FastWrite(bottomRow, bottom + 1, left - 1, windowAttr);
  if (shadow) FastWrite(std::string(static_cast<std::size_t>(width + 2), ' '), bottom + 2, left - 3, shadowAttr);
}

void Console::DrawPopupWindow(int left, int top, int right, int bottom, std::string_view title, int border,
                              int effects, int foreground, int background, int /*page*/) {
  int attr = (background % 8) * 16 + (foreground % 16);
  if (foreground >= 16 && foreground <= 31) attr += BlinkBit;
  const auto windowAttr = static_cast<std::uint8_t>(attr);
  const auto shadowAttr = static_cast<std::uint8_t>(foreground % 16);
  const bool explode = (effects & static_cast<int>(PopupEffect::Explode)) != 0;
  // Explode is tested as a bit but the shadow by size, so any value from Shadow upwards draws one.
  const bool shadow = effects >= static_cast<int>(PopupEffect::Shadow);
  // A window given the wrong way round has no centre to grow from.
  if (!explode || bottom < top || right < left) {
    DrawWindowFrame(left, top, right, bottom, title, border, shadow, windowAttr, shadowAttr);
    return;
  }
  // Halving leaves the starting edges equal or one apart, never crossed: 10 to 21 gives dx 5 and
  // starts at 15 to 16.
  const int dx = (right - left) / 2;
  const int dy = (bottom - top) / 2;
  int curLeft = left + dx, curRight = right - dx, curTop = top + dy, curBottom = bottom - dy;
  for (;;) {
    // Each frame grows by up to three columns and one row per side. Stopping exactly at the final
    // edge matters because the loop ends on equality: from 11 towards 10, max(8, 10) gives 10.
    if (curLeft != left) curLeft = std::max(curLeft - 3, left);
    if (curRight != right) curRight = std::min(curRight + 3, right);
    if (curTop != top) --curTop;
    if (curBottom != bottom) ++curBottom;
    DrawWindowFrame(curLeft, curTop, curRight, curBottom, title, border, shadow, windowAttr, shadowAttr);
    Present();  // each frame reaches the display, which is the whole point of the effect
    if (curLeft == left && curRight == right && curTop == top && curBottom == bottom) break;
  }
}

}  // namespace tagsmith
