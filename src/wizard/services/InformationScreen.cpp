/*
 * Holds the fixed text of the information page and draws it in one pass: the area is cleared
 * first, then the lines are written straight to their rows from top to bottom.
 */
#include "wizard/services/InformationScreen.h"

namespace tagsmith {
namespace {

using enum PcColor;
// Both pairs are equal, so the cleared area looks the same whatever the Monochrome flag says.
constexpr RoleColors ClearedArea{{Yellow, Blue}, {Yellow, Blue}};
constexpr RoleColors InformationText{{White, Blue}, {Yellow, Blue}};

}  // namespace

const std::array<std::string, 14>& InformationLines() {
  static const std::array<std::string, 14> lines{
      "************************* FREE - GLIFS GALORE - FREE *************************",
      "   TAGSMITH STUDIO is one member of TAGSMITH SUITE, a family of programs",
      "made for the owners of PRINT SHOP(R) or PRINT MASTER(R) graphic libraries.",
      "Its two companions are TAGSMITH SWAP, which turns PRINT SHOP(R) artwork",
      "into PRINT MASTER(R) format, plus TAGSMITH LIST, which prints a list of",
      "every graphic in a library, in the same easy way.",
      "   The whole TAGSMITH SUITE can be ordered for a fee of only $15.00.  You",
      "will get the latest versions of all three programs and, together with them,",
      "a free graphics library of our own - GLIFS GALORE - in the PRINT SHOP(R) or",
      "the PRINT MASTER(R) format, whichever you check on the order form.  Orders",
      "are mailed out within two weeks, and all questions are always welcome by",
      "letter or on postcards.",
      "   To order, choose PRINT ORDER FORM on the next screen; the form will then",
      "be printed for you.",
  };
  return lines;
}

void ShowInformationScreen(Console& console, const WizardState& state) {
  console.SetTextWindow(3, 25);
  console.SetColors(ClearedArea.For(state.Monochrome));
  console.ClearTextWindow();
  // FastWrite is handed its own attribute, so the colours set for the clearing remain the
  // console's current ones.
  const int attribute = AttributeOf(InformationText.For(state.Monochrome));
  console.MoveCursor(21, 1, false);
  int row = 3;
  const auto& lines = InformationLines();
  for (int i = 1; i <= 14; ++i) {
    if (i == 2 || i == 7 || i == 13) ++row;
    ++row;
    console.FastWrite(lines[static_cast<std::size_t>(i - 1)], row, 2, attribute, 0);
  }
}

}  // namespace tagsmith
