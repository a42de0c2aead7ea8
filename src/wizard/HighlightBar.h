#pragma once
// The bar of the choosers and menus. They keep no list of their items: the bar takes
// whatever the screen shows at its place, and moving it is the caller's business.
#include <string>

#include "console/Console.h"

namespace tagsmith {

class HighlightBar {
 public:
  // The item is the `width` cells from the bar's place; `normal` is what it goes back to.
  HighlightBar(Console& console, int width, ColorPair bar, ColorPair normal)
      : console_(console), width_(width), bar_(bar), normal_(normal) {}

  // Reads the item at (row, column) from the screen, draws it in the bar's colours with
  // the cursor hidden on it, and waits for a key (F10 ends the step as in every wait).
  KeyString Show(int row, int column);
  // The item under the bar, as Show read it.
  const std::string& Item() const { return item_; }
  // Puts the item back at its place in the normal colours.
  void Release();

 private:
  Console& console_;
  int width_;
  ColorPair bar_;
  ColorPair normal_;
  int row_ = 1;
  int column_ = 1;
  std::string item_;
};

}  // namespace tagsmith
