/*
 * Checks the highlight bar on the harness's screen: Show recolours cells that are already there,
 * waits for a key and gives it back, Item tells the text under the bar, and Release recolours the
 * cells once more. With the quit key armed, F10 ends the wait by an exception.
 */
#include <gtest/gtest.h>

#include "Harness.h"
#include "wizard/HighlightBar.h"
#include "wizard/services/QuitRequest.h"

namespace tagsmith {
namespace {

using testing::Harness;

// The number is background times 16 plus foreground: light grey is 7 and blue 1, so 7 * 16 + 1 =
// 113.
constexpr ColorPair Bar{PcColor::Blue, PcColor::LightGrey};          // 113
constexpr ColorPair Normal{PcColor::White, PcColor::Blue};           // 31
constexpr ColorPair Before{PcColor::LightCyan, PcColor::Black};      // 11

TEST(HighlightBar, ShowsWhatTheScreenHoldsThenPutsItBackInTheNormalColours) {
  Harness h;
  Console& console = h.console();
  console.FastWrite("ALPHA   BETA", 6, 20, AttributeOf(Before));
  // Queued before Show is called, because Show does not return without a key.
  h.terminal.Type(KeyDown);
  HighlightBar bar(console, 8, Bar, Normal);

  EXPECT_EQ(bar.Show(6, 20), KeyDown);
  // The bar is 8 cells wide, so three blanks follow the five letters.
  EXPECT_EQ(bar.Item(), "ALPHA   ");
  for (int column = 20; column <= 27; ++column) EXPECT_EQ(h.Attr(6, column), 113) << column;
  EXPECT_EQ(h.Attr(6, 28), 11);  // the cell after the item is not the bar's
  EXPECT_EQ(console.Cursor(), (CursorState{6, 20, false}));

  console.MoveCursor(10, 1);  // wherever the caller went meanwhile
  bar.Release();
  EXPECT_EQ(h.Text(6, 20, 12), "ALPHA   BETA");
  for (int column = 20; column <= 27; ++column) EXPECT_EQ(h.Attr(6, column), 31) << column;
  EXPECT_EQ(h.Attr(6, 28), 11);
  EXPECT_EQ(console.CurrentAttribute(), 31);
  EXPECT_FALSE(console.Cursor().visible);
}

TEST(HighlightBar, TheQuitKeyEndsTheWait) {
  Harness h;
  h.console().ArmQuitKey();
  h.terminal.Type({KeyF10, KeyEnter});
  HighlightBar bar(h.console(), 4, Bar, Normal);
  EXPECT_THROW(bar.Show(8, 33), QuitRequest);
}

}  // namespace
}  // namespace tagsmith
