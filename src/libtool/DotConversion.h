#pragma once
// From a grey picture to a graphic of 88 x 52 dots: fitted in the aspect it will have on
// paper (a dot is 1/120 in wide and 1/72 in high), then turned to dots.
#include <string>
#include <utility>

#include "libtool/Picture.h"
#include "render/DotGrid.h"
#include "core/LibraryFormat.h"

namespace tagsmith::libtool {

inline constexpr int GraphicWidth = 88;
inline constexpr int GraphicHeight = 52;

enum class DotMethod { Auto, Threshold, FloydSteinberg, Atkinson, Ordered };

struct ImportOptions {
  DotMethod method = DotMethod::Auto;
  bool invert = false;  // black and white swapped inside the picture; the margins stay blank
};

// Where a picture of square pixels lands in the graphic: the largest rectangle of its
// aspect on paper, centred.
struct FitBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const FitBox&) const = default;
};
FitBox FitInGraphic(int pictureWidth, int pictureHeight);

// Each new pixel is the mean of the area of the old picture it covers.
GreyPicture Resample(const GreyPicture& picture, int width, int height);

// Otsu's threshold of the levels: the level t that best splits them into levels up to t
// (dots) and levels above. -1 when nothing should be a dot: all levels equal and light.
int OtsuThreshold(const GreyPicture& picture);

// Auto's choice for a picture: Threshold for a drawing or a logo (a few grey levels, or
// two clear peaks of them), FloydSteinberg for a photo.
DotMethod ChooseMethod(const GreyPicture& picture);

// The levels spread so that the darkest and lightest hundredth of the pixels become black
// and white; nothing changes when they already are. Gives the levels it took as black
// and white.
std::pair<int, int> StretchContrast(GreyPicture& picture);

// The pixels as dots, by the method (Auto as ChooseMethod says); Threshold uses Otsu's threshold. Patterns and
// diffused errors start at the picture's top left corner and stop at its edges.
DotGrid ToDots(const GreyPicture& picture, DotMethod method);

// True when an 88 x 52 picture is only black and white (near enough for a JPEG): it then
// goes in dot for dot.
bool IsDotForDot(const GreyPicture& picture);

struct ImportedGraphic {
  GraphicBitmap bitmap{};
  std::string account;  // what was done, e.g. "640 x 480 pixels fitted to 69 x 52 dots, Otsu threshold 117"
};
ImportedGraphic ImportGraphic(const GreyPicture& picture, const ImportOptions& options);

const char* MethodName(DotMethod method);

}  // namespace tagsmith::libtool
