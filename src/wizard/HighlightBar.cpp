/*
 * Show reads the item before repainting it and remembers its place, so Release can restore it;
 * call Release before the next Show overwrites both.
 */
#include "wizard/HighlightBar.h"

#include "wizard/services/QuitRequest.h"

namespace tagsmith {

KeyString HighlightBar::Show(int row, int column) {
  row_ = row;
  column_ = column;
  console_.MoveCursor(row, column, false);
  item_ = console_.ReadText(row, column, width_);
  console_.SetColors(bar_);
  console_.WriteLine(item_);
  console_.MoveCursor(row, column);
  return WaitKey(console_);
}

void HighlightBar::Release() {
  console_.SetColors(normal_);
  console_.MoveCursor(row_, column_, false);
  console_.WriteLine(item_);
}

}  // namespace tagsmith
