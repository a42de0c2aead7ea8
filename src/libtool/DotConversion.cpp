#include "libtool/DotConversion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tagsmith::libtool {
namespace {

// A dot's size on paper, in inches: 1/120 across, 1/72 down.
constexpr long long DotsAcross = DotsPerInchAcross;
constexpr long long DotsDown = DotsPerInchDown;
constexpr int MidGrey = 128;
// How far from pure black or white an 88 x 52 picture may stray and still go in dot for
// dot: lossy JPEG never gives back exact levels.
constexpr int NearBlack = 64;
constexpr int NearWhite = 191;
constexpr int Levels = 256;
constexpr int BayerSize = 8;
// Auto: a drawing has at most FewLevels levels that each hold a FewLevelsShare-th of the
// pixels, together FewLevelsCover per cent of them; or PeaksCover per cent of its pixels
// lie within PeakWidth levels of two means PeaksApart levels apart.
constexpr long long FewLevelsShare = 200;
constexpr int FewLevels = 8;
constexpr long long FewLevelsCover = 97;
constexpr double PeakWidth = 24;
constexpr double PeaksApart = 64;
constexpr long long PeaksCover = 85;
// The darkest and the lightest hundredth are let go by the contrast stretch.
constexpr long long StretchClipShare = 100;
constexpr std::array<std::array<int, BayerSize>, BayerSize> Bayer = {{
    {0, 32, 8, 40, 2, 34, 10, 42},
    {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},
    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},
    {63, 31, 55, 23, 61, 29, 53, 21},
}};

long long RoundedQuotient(long long numerator, long long denominator) {
  return (2 * numerator + denominator) / (2 * denominator);
}

// For each new position along one axis, the old positions it covers and by how much: on
// a common scale of oldCount x newCount units an old position spans newCount units and a
// new one oldCount, so every overlap is a whole number.
struct Span {
  int first = 0;
  std::vector<long long> weights;
};
std::vector<Span> Spans(int oldCount, int newCount) {
  std::vector<Span> spans(static_cast<std::size_t>(newCount));
  for (int j = 0; j < newCount; ++j) {
    const long long start = static_cast<long long>(j) * oldCount;
    const long long end = start + oldCount;
    Span& span = spans[static_cast<std::size_t>(j)];
    span.first = static_cast<int>(start / newCount);
    for (long long i = span.first; i * newCount < end; ++i) {
      const long long overlap = std::min(end, (i + 1) * newCount) - std::max(start, i * newCount);
      span.weights.push_back(overlap);
    }
  }
  return spans;
}

DotGrid Threshold(const GreyPicture& picture, int threshold) {
  DotGrid dots(picture.width, picture.height);
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) dots.Set(x, y, picture.At(x, y) <= threshold);
  return dots;
}

DotGrid Ordered(const GreyPicture& picture) {
  DotGrid dots(picture.width, picture.height);
  const int cells = BayerSize * BayerSize;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      // Cell m stands for the level (m + 1/2) x 256 / 64.
      const int level = (2 * Bayer[y % BayerSize][x % BayerSize] + 1) * Levels / (2 * cells);
      dots.Set(x, y, picture.At(x, y) < level);
    }
  return dots;
}

struct Share {
  int dx;
  int dy;
  double part;
};

// Error diffusion, rows top to bottom and each row left to right; what would fall outside
// the picture is dropped.
DotGrid Diffuse(const GreyPicture& picture, const std::vector<Share>& shares) {
  std::vector<double> levels(picture.pixels.begin(), picture.pixels.end());
  DotGrid dots(picture.width, picture.height);
  const auto at = [&](int x, int y) -> double& {
    return levels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) + static_cast<std::size_t>(x)];
  };
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const double level = at(x, y);
      const bool dot = level < MidGrey;
      dots.Set(x, y, dot);
      const double error = level - (dot ? Black : White);
      for (const Share& share : shares) {
        const int tx = x + share.dx, ty = y + share.dy;
        if (tx >= 0 && tx < picture.width && ty < picture.height) at(tx, ty) += error * share.part;
      }
    }
  return dots;
}

const std::vector<Share>& FloydSteinbergShares() {
  static const std::vector<Share> shares = {
      {1, 0, 7.0 / 16}, {-1, 1, 3.0 / 16}, {0, 1, 5.0 / 16}, {1, 1, 1.0 / 16}};
  return shares;
}

// Three quarters of the error go on, in eighths; the rest is dropped, which keeps light
// and dark areas clean.
const std::vector<Share>& AtkinsonShares() {
  static const std::vector<Share> shares = {{1, 0, 1.0 / 8},  {2, 0, 1.0 / 8}, {-1, 1, 1.0 / 8},
                                            {0, 1, 1.0 / 8},  {1, 1, 1.0 / 8}, {0, 2, 1.0 / 8}};
  return shares;
}

void SetDot(GraphicBitmap& bitmap, int x, int y) {
  bitmap[static_cast<std::size_t>(y * (GraphicWidth / 8) + x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
}

std::string Size(int width, int height, const char* unit) {
  return std::to_string(width) + " x " + std::to_string(height) + " " + unit;
}

}  // namespace

FitBox FitInGraphic(int pictureWidth, int pictureHeight) {
  const long long w = pictureWidth, h = pictureHeight;
  long long width = GraphicWidth, height = GraphicHeight;
  // Width on paper (w pixels of one size) against the graphic's 88/120 x 52/72 inches.
  if (GraphicWidth * DotsDown * h <= GraphicHeight * DotsAcross * w)
    height = RoundedQuotient(GraphicWidth * DotsDown * h, DotsAcross * w);
  else
    width = RoundedQuotient(GraphicHeight * DotsAcross * w, DotsDown * h);
  FitBox box;
  box.width = static_cast<int>(std::clamp<long long>(width, 1, GraphicWidth));
  box.height = static_cast<int>(std::clamp<long long>(height, 1, GraphicHeight));
  box.x = (GraphicWidth - box.width) / 2;
  box.y = (GraphicHeight - box.height) / 2;
  return box;
}

GreyPicture Resample(const GreyPicture& picture, int width, int height) {
  const std::vector<Span> across = Spans(picture.width, width);
  const std::vector<Span> down = Spans(picture.height, height);
  // Across first: each old row becomes `width` sums, each weighing picture.width units.
  std::vector<long long> rows(static_cast<std::size_t>(picture.height) * static_cast<std::size_t>(width));
  for (int y = 0; y < picture.height; ++y) {
    const std::uint8_t* row = &picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width)];
    for (int j = 0; j < width; ++j) {
      const Span& span = across[static_cast<std::size_t>(j)];
      long long sum = 0;
      for (std::size_t k = 0; k < span.weights.size(); ++k) sum += row[span.first + static_cast<int>(k)] * span.weights[k];
      rows[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(j)] = sum;
    }
  }
  GreyPicture result(width, height);
  const long long units = static_cast<long long>(picture.width) * picture.height;
  for (int i = 0; i < height; ++i) {
    const Span& span = down[static_cast<std::size_t>(i)];
    for (int j = 0; j < width; ++j) {
      long long sum = 0;
      for (std::size_t k = 0; k < span.weights.size(); ++k)
        sum += rows[static_cast<std::size_t>(span.first + static_cast<int>(k)) * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(j)] *
               span.weights[k];
      result.At(j, i) = static_cast<std::uint8_t>(RoundedQuotient(sum, units));
    }
  }
  return result;
}

int OtsuThreshold(const GreyPicture& picture) {
  std::array<long long, Levels> histogram{};
  for (std::uint8_t level : picture.pixels) ++histogram[level];
  const long long total = static_cast<long long>(picture.pixels.size());
  long long distinct = 0;
  double sum = 0;
  for (int level = 0; level < Levels; ++level) {
    sum += static_cast<double>(level) * static_cast<double>(histogram[level]);
    if (histogram[level] > 0) ++distinct;
  }
  if (distinct < 2) {
    // One level says nothing about where to split: dark is all dots, light none.
    const int only = picture.pixels.empty() ? White : picture.pixels.front();
    return only < MidGrey ? only : -1;
  }
  long long darkCount = 0;
  double darkSum = 0, best = -1;
  int threshold = 0;
  for (int level = 0; level < Levels; ++level) {
    darkCount += histogram[level];
    darkSum += static_cast<double>(level) * static_cast<double>(histogram[level]);
    if (darkCount == 0) continue;
    const long long lightCount = total - darkCount;
    if (lightCount == 0) break;
    const double darkMean = darkSum / static_cast<double>(darkCount);
    const double lightMean = (sum - darkSum) / static_cast<double>(lightCount);
    const double between =
        static_cast<double>(darkCount) * static_cast<double>(lightCount) * (darkMean - lightMean) * (darkMean - lightMean);
    if (between > best) {
      best = between;
      threshold = level;
    }
  }
  return threshold;
}

DotMethod ChooseMethod(const GreyPicture& picture) {
  std::array<long long, Levels> histogram{};
  for (std::uint8_t level : picture.pixels) ++histogram[level];
  const long long total = static_cast<long long>(picture.pixels.size());
  if (total == 0) return DotMethod::Threshold;
  // A few levels: a drawing in a few inks, whatever each one's share.
  long long inFewLevels = 0;
  int levels = 0;
  for (long long count : histogram)
    if (count * FewLevelsShare >= total) {
      ++levels;
      inFewLevels += count;
    }
  if (levels <= FewLevels && inFewLevels * 100 >= total * FewLevelsCover) return DotMethod::Threshold;
  // Two clear peaks: nearly every pixel close to the mean of its side of Otsu's split,
  // and the two means far apart (a logo saved as JPEG, a scan of ink on paper).
  const int split = OtsuThreshold(picture);
  if (split < 0) return DotMethod::Threshold;
  double sums[2] = {0, 0};
  long long counts[2] = {0, 0};
  for (int level = 0; level < Levels; ++level) {
    const int side = level <= split ? 0 : 1;
    sums[side] += static_cast<double>(level) * static_cast<double>(histogram[level]);
    counts[side] += histogram[level];
  }
  if (counts[0] == 0 || counts[1] == 0) return DotMethod::Threshold;
  const double means[2] = {sums[0] / static_cast<double>(counts[0]), sums[1] / static_cast<double>(counts[1])};
  long long nearPeaks = 0;
  for (int level = 0; level < Levels; ++level) {
    const double mean = means[level <= split ? 0 : 1];
    if (std::abs(level - mean) <= PeakWidth) nearPeaks += histogram[level];
  }
  const bool twoPeaks = means[1] - means[0] >= PeaksApart && nearPeaks * 100 >= total * PeaksCover;
  return twoPeaks ? DotMethod::Threshold : DotMethod::FloydSteinberg;
}

std::pair<int, int> StretchContrast(GreyPicture& picture) {
  std::array<long long, Levels> histogram{};
  for (std::uint8_t level : picture.pixels) ++histogram[level];
  const long long clipped = static_cast<long long>(picture.pixels.size()) / StretchClipShare;
  int low = 0, high = Levels - 1;
  for (long long seen = 0; low < Levels - 1 && seen + histogram[low] <= clipped; ++low) seen += histogram[low];
  for (long long seen = 0; high > 0 && seen + histogram[high] <= clipped; --high) seen += histogram[high];
  if (high <= low || (low == 0 && high == Levels - 1)) return {0, Levels - 1};
  for (std::uint8_t& level : picture.pixels) {
    const int stretched = static_cast<int>(RoundedQuotient(static_cast<long long>(level - low) * White, high - low));
    level = static_cast<std::uint8_t>(std::clamp(stretched, 0, static_cast<int>(White)));
  }
  return {low, high};
}

DotGrid ToDots(const GreyPicture& picture, DotMethod method) {
  switch (method) {
    case DotMethod::Auto:
      return ToDots(picture, ChooseMethod(picture));
    case DotMethod::Threshold:
      return Threshold(picture, OtsuThreshold(picture));
    case DotMethod::FloydSteinberg:
      return Diffuse(picture, FloydSteinbergShares());
    case DotMethod::Atkinson:
      return Diffuse(picture, AtkinsonShares());
    case DotMethod::Ordered:
      return Ordered(picture);
  }
  return DotGrid(picture.width, picture.height);
}

bool IsDotForDot(const GreyPicture& picture) {
  if (picture.width != GraphicWidth || picture.height != GraphicHeight) return false;
  return std::all_of(picture.pixels.begin(), picture.pixels.end(),
                     [](std::uint8_t level) { return level <= NearBlack || level >= NearWhite; });
}

const char* MethodName(DotMethod method) {
  switch (method) {
    case DotMethod::Auto:
      return "auto";
    case DotMethod::Threshold:
      return "Otsu threshold";
    case DotMethod::FloydSteinberg:
      return "Floyd-Steinberg dither";
    case DotMethod::Atkinson:
      return "Atkinson dither";
    case DotMethod::Ordered:
      return "ordered dither";
  }
  return "";
}

ImportedGraphic ImportGraphic(const GreyPicture& picture, const ImportOptions& options) {
  ImportedGraphic result;
  const std::string inverted = options.invert ? ", inverted" : "";
  if (IsDotForDot(picture)) {
    for (int y = 0; y < GraphicHeight; ++y)
      for (int x = 0; x < GraphicWidth; ++x)
        if ((picture.At(x, y) < MidGrey) != options.invert) SetDot(result.bitmap, x, y);
    result.account = Size(GraphicWidth, GraphicHeight, "black and white pixels, taken dot for dot") + inverted;
    return result;
  }
  const FitBox box = FitInGraphic(picture.width, picture.height);
  GreyPicture fitted = Resample(picture, box.width, box.height);
  if (options.invert)
    for (std::uint8_t& level : fitted.pixels) level = static_cast<std::uint8_t>(White - level);
  // A drawing or a photo is told by the picture itself, before resampling blurs its edges.
  const DotMethod method = options.method == DotMethod::Auto ? ChooseMethod(picture) : options.method;
  std::string stretch;
  if (method != DotMethod::Threshold) {
    const auto [low, high] = StretchContrast(fitted);
    if (low != 0 || high != Levels - 1)
      stretch = ", levels " + std::to_string(low) + " to " + std::to_string(high) + " stretched";
  }
  const DotGrid dots = ToDots(fitted, method);
  for (int y = 0; y < box.height; ++y)
    for (int x = 0; x < box.width; ++x)
      if (dots.At(x, y)) SetDot(result.bitmap, box.x + x, box.y + y);

  result.account = Size(picture.width, picture.height, "pixels");
  if (picture.orientation != 1)
    result.account += " (turned upright as its EXIF orientation " + std::to_string(picture.orientation) + " says)";
  result.account += " fitted to " + Size(box.width, box.height, "dots");
  if (box.width != GraphicWidth || box.height != GraphicHeight)
    result.account += " (centred)";
  result.account += stretch + ", ";
  if (method == DotMethod::Threshold) {
    const int threshold = OtsuThreshold(fitted);
    result.account += threshold < 0 ? std::string("a single light level, no dots")
                                    : std::string(MethodName(method)) + " " + std::to_string(threshold);
  } else {
    result.account += MethodName(method);
  }
  if (options.method == DotMethod::Auto)
    result.account += method == DotMethod::Threshold ? " (a drawing)" : " (a photo)";
  result.account += inverted;
  if (picture.width == GraphicWidth && picture.height == GraphicHeight)
    result.account += " (an 88 x 52 picture goes in dot for dot only when it is black and white)";
  return result;
}

}  // namespace tagsmith::libtool
