// Pictures in: every kind read alike, the fit to the paper's aspect, the dot methods, and
// hostile files refused with a reason.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>

#include "LibraryFixture.h"
#include "PictureFiles.h"
#include "libtool/DotConversion.h"
#include "libtool/PictureReader.h"

namespace tagsmith::testing {
namespace {

using libtool::DotMethod;
using libtool::FitBox;
using libtool::GreyPicture;
using libtool::PictureError;

GreyPicture Read(const std::string& bytes) {
  auto read = libtool::ReadPicture(bytes);
  if (auto* error = std::get_if<PictureError>(&read)) ADD_FAILURE() << error->reason;
  return std::holds_alternative<GreyPicture>(read) ? std::get<GreyPicture>(read) : GreyPicture();
}

std::string Refusal(const std::string& bytes) {
  auto read = libtool::ReadPicture(bytes);
  return std::holds_alternative<PictureError>(read) ? std::get<PictureError>(read).reason : "(read)";
}

bool Dot(const GraphicBitmap& bitmap, int x, int y) {
  return (bitmap[static_cast<std::size_t>(11 * y + x / 8)] & (0x80 >> (x % 8))) != 0;
}

TEST(PictureImport, ABlackAndWhite88By52PictureGoesInDotForDotFromEveryKindOfFile) {
  const GraphicBitmap pattern = PatternBitmap(5);
  const GreyPicture picture = PictureOf(pattern);
  struct Kind {
    const char* name;
    std::string bytes;
  };
  const Kind kinds[] = {{"PNG", Png(picture)},          {"BMP", Bmp(picture)},
                        {"JPEG", Jpeg(picture)},        {"GIF", Gif(picture)},
                        {"plain PBM", PlainPbm(picture)}, {"raw PBM", RawPbm(picture)}};
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const libtool::ImportedGraphic imported = libtool::ImportGraphic(Read(kind.bytes), {});
    EXPECT_EQ(imported.bitmap, pattern);
    EXPECT_NE(imported.account.find("dot for dot"), std::string::npos) << imported.account;
    GraphicBitmap inverted = pattern;
    for (auto& byte : inverted) byte = static_cast<std::uint8_t>(~byte);
    EXPECT_EQ(libtool::ImportGraphic(Read(kind.bytes), {DotMethod::Threshold, true}).bitmap, inverted);
  }
}

TEST(PictureImport, ColourAndTransparencyBecomeGreyOnWhite) {
  // RGBA: opaque pure red, half-covered black, and fully transparent black.
  const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 0, 0, 128, 0, 0, 0, 0};
  const GreyPicture grey = Read(Png(3, 1, 4, rgba));
  ASSERT_EQ(grey.pixels.size(), 3u);
  EXPECT_EQ(grey.pixels[0], 76);   // (77 x 255) >> 8, the decoder's weight of red
  EXPECT_EQ(grey.pixels[1], 127);  // black at 128/255 on white
  EXPECT_EQ(grey.pixels[2], 255);
}

TEST(PictureImport, FittingKeepsTheAspectOnPaperAndCentres) {
  struct Case {
    int width, height;
    FitBox box;
  };
  // 88 dots span 88/120 in and 52 dots 52/72 in; pixels are square.
  const Case cases[] = {
      {176, 52, {0, 18, 88, 16}},   // 88/120 x 52/176 in high = 15.6 dots
      {264, 260, {0, 0, 88, 52}},   // exactly the graphic's shape: 1/360 in pixels
      {52, 52, {0, 0, 87, 52}},     // square: 52/72 in wide = 86.7 dots
      {640, 480, {0, 6, 88, 40}},   // 39.6 dots high
      {1, 1000, {43, 0, 1, 52}},    // never narrower than one dot
      {88, 52, {0, 10, 88, 31}},    // pixels, not dots: 31.2 dots high
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const FitBox box = libtool::FitInGraphic(c.width, c.height);
    EXPECT_EQ(box.x, c.box.x);
    EXPECT_EQ(box.y, c.box.y);
    EXPECT_EQ(box.width, c.box.width);
    EXPECT_EQ(box.height, c.box.height);
  }
}

TEST(PictureImport, AWidePictureIsNotSquashedIntoTheWholeGraphic) {
  GreyPicture wide(176, 52, 0);  // all black
  const libtool::ImportedGraphic imported = libtool::ImportGraphic(wide, {});
  for (int y = 0; y < 52; ++y) {
    SCOPED_TRACE(y);
    int dots = 0;
    for (int x = 0; x < 88; ++x) dots += Dot(imported.bitmap, x, y);
    EXPECT_EQ(dots, y >= 18 && y < 34 ? 88 : 0);
  }
  EXPECT_NE(imported.account.find("176 x 52 pixels fitted to 88 x 16 dots (centred)"), std::string::npos)
      << imported.account;
}

TEST(PictureImport, AreaMeansGiveBackTheDotsOfAPictureAsPrinted) {
  // 3 x 5 pixels a dot: a block of dots at x 10-29, y 10-19 drawn as pixels.
  GreyPicture printed(264, 260);
  for (int y = 50; y < 100; ++y)
    for (int x = 30; x < 90; ++x) printed.At(x, y) = 0;
  const GraphicBitmap bitmap = libtool::ImportGraphic(printed, {}).bitmap;
  for (int y = 0; y < 52; ++y)
    for (int x = 0; x < 88; ++x) EXPECT_EQ(Dot(bitmap, x, y), x >= 10 && x < 30 && y >= 10 && y < 20) << x << "," << y;
}

// A grey ramp of 16 levels (0, 17, ..., 255) across, 4 rows down; "#" is a dot. The
// patterns follow the methods' rules: Otsu splits the even histogram in its middle; the
// error diffusions run left to right, top to bottom, threshold 128; the ordered dither
// makes a dot where the level is below (2m + 1) x 2 for Bayer cell m.
TEST(PictureImport, DotMethodsGiveTheirPatternsOnAGreyRamp) {
  GreyPicture ramp(16, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) ramp.At(x, y) = static_cast<std::uint8_t>(17 * x);
  struct Case {
    DotMethod method;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {DotMethod::Threshold, {"########........", "########........", "########........", "########........"}},
      {DotMethod::FloydSteinberg, {"######.#.#......", "####.#.#..#.#...", "#####.##.#......", "###.##.#.#..#..."}},
      {DotMethod::Atkinson, {"#######..#......", "#####.##........", "#####..##.#.....", "#######...#....."}},
      {DotMethod::Ordered, {"##.#.#.#........", "#####.#.#.#.....", "##.#.#.#.#......", "#######.#.#.#..."}},
  };
  EXPECT_EQ(libtool::OtsuThreshold(ramp), 119);
  for (const Case& c : cases) {
    SCOPED_TRACE(libtool::MethodName(c.method));
    const DotGrid dots = libtool::ToDots(ramp, c.method);
    std::vector<std::string> rows;
    for (int y = 0; y < 4; ++y) {
      std::string row;
      for (int x = 0; x < 16; ++x) row += dots.At(x, y) ? '#' : '.';
      rows.push_back(row);
    }
    EXPECT_EQ(rows, c.rows);
  }
  // One level alone: dark is all dots, light none.
  EXPECT_EQ(libtool::OtsuThreshold(GreyPicture(4, 4, 40)), 40);
  EXPECT_EQ(libtool::OtsuThreshold(GreyPicture(4, 4, 200)), -1);
}

// A photo stand-in: a tone that falls from dark at the left to light at the right, with
// grain, so that no level stands out.
GreyPicture GrainyRamp(int width, int height) {
  GreyPicture photo(width, height);
  unsigned seed = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int grain = static_cast<int>((seed >> 16) % 41) - 20;
      photo.At(x, y) = static_cast<std::uint8_t>(std::clamp(40 + 160 * x / width + grain, 0, 255));
    }
  return photo;
}

TEST(PictureImport, AutoThresholdsDrawingsAndDiffusesPhotos) {
  GreyPicture shapes(200, 100);
  for (int y = 20; y < 80; ++y)
    for (int x = 30; x < 170; ++x)
      if ((x / 20 + y / 20) % 2 == 0) shapes.At(x, y) = 0;
  GreyPicture cartoon(200, 100);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) cartoon.At(x, y) = static_cast<std::uint8_t>(85 * (x / 50));
  GreyPicture smooth(256, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 256; ++x) smooth.At(x, y) = static_cast<std::uint8_t>(x);
  struct Case {
    const char* what;
    GreyPicture picture;
    DotMethod expected;
  };
  const Case cases[] = {
      {"black shapes on white", shapes, DotMethod::Threshold},
      {"four flat inks", cartoon, DotMethod::Threshold},
      {"a logo saved as a JPEG", Read(Jpeg(shapes, 60)), DotMethod::Threshold},
      {"a grainy photo", GrainyRamp(240, 160), DotMethod::FloydSteinberg},
      {"a smooth ramp of every level", smooth, DotMethod::FloydSteinberg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(libtool::ChooseMethod(c.picture), c.expected);
  }

  // The photo's tone survives: dots thin out from left to right, and no band is solid.
  const libtool::ImportedGraphic photo = libtool::ImportGraphic(GrainyRamp(240, 160), {});
  EXPECT_EQ(photo.account.rfind("240 x 160 pixels fitted to 88 x 35 dots (centred), levels ", 0), 0u) << photo.account;
  EXPECT_NE(photo.account.find(" stretched, Floyd-Steinberg dither (a photo)"), std::string::npos) << photo.account;
  const libtool::ImportedGraphic imported = libtool::ImportGraphic(GrainyRamp(264, 260), {});  // the whole graphic
  int previous = 52 * 22 + 1;
  for (int band = 0; band < 4; ++band) {
    int dots = 0;
    for (int y = 0; y < 52; ++y)
      for (int x = 22 * band; x < 22 * band + 22; ++x) dots += Dot(imported.bitmap, x, y);
    SCOPED_TRACE(band);
    EXPECT_GT(dots, 0);
    EXPECT_LT(dots, 52 * 22);
    EXPECT_LT(dots, previous);
    previous = dots;
  }
  EXPECT_NE(libtool::ImportGraphic(shapes, {}).account.find("Otsu threshold"), std::string::npos);
  EXPECT_NE(libtool::ImportGraphic(shapes, {}).account.find("(a drawing)"), std::string::npos);
  EXPECT_EQ(libtool::ImportGraphic(shapes, {DotMethod::Threshold}).account.find("(a drawing)"), std::string::npos);

  // The stretch spreads a dull picture over every level, the extreme hundredths let go.
  GreyPicture dull(100, 1);
  for (int x = 0; x < 100; ++x) dull.At(x, 0) = static_cast<std::uint8_t>(100 + x / 2);
  EXPECT_EQ(libtool::StretchContrast(dull), (std::pair{100, 149}));
  EXPECT_EQ(dull.At(0, 0), 0);
  EXPECT_EQ(dull.At(99, 0), 255);
  EXPECT_EQ(dull.At(50, 0), 130);  // level 125: 25 of 49 steps
}

// A TIFF block of one directory entry, Orientation, in either byte order.
std::string ExifTiff(int orientation, bool little) {
  const auto two = [&](int v) {
    return little ? std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}
                  : std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
  };
  const auto four = [&](int v) { return little ? two(v) + two(0) : two(0) + two(v); };
  return std::string(little ? "II" : "MM") + two(42) + four(8) + two(1) + two(274) + two(3) + four(1) +
         two(orientation) + two(0) + four(0);
}

std::string JpegWithExif(const GreyPicture& picture, int orientation, bool little) {
  std::string jpeg = Jpeg(picture);
  const std::string data = std::string("Exif\0\0", 6) + ExifTiff(orientation, little);
  const std::size_t length = data.size() + 2;
  jpeg.insert(2, std::string{'\xFF', '\xE1', static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)} + data);
  return jpeg;
}

std::string PngWithExif(const GreyPicture& picture, int orientation, bool little) {
  std::string png = Png(picture);
  const std::string data = ExifTiff(orientation, little);
  std::string chunk;
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<char>((data.size() >> shift) & 0xFF));
  const std::string typed = "eXIf" + data;
  const unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
  chunk += typed;
  for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<char>((crc >> shift) & 0xFF));
  png.insert(33, chunk);  // after the signature and IHDR
  return png;
}

TEST(PictureImport, TheExifOrientationOfAJpegOrPngTurnsItUpright) {
  // Stored 60 x 30 with a dark square in its top left corner.
  GreyPicture stored(60, 30);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) stored.At(x, y) = 0;
  struct Case {
    int orientation;
    int width, height;
    int squareX, squareY;  // where the square's centre is seen
  };
  const Case cases[] = {
      {1, 60, 30, 5, 5},   {2, 60, 30, 54, 5},  {3, 60, 30, 54, 24}, {4, 60, 30, 5, 24},
      {5, 30, 60, 5, 5},   {6, 30, 60, 24, 5},  {7, 30, 60, 24, 54}, {8, 30, 60, 5, 54},
  };
  for (const Case& c : cases)
    for (bool jpeg : {true, false}) {
      SCOPED_TRACE(std::to_string(c.orientation) + (jpeg ? " JPEG" : " PNG"));
      const bool little = c.orientation % 2 == 0;
      const GreyPicture seen = Read(jpeg ? JpegWithExif(stored, c.orientation, little) : PngWithExif(stored, c.orientation, little));
      ASSERT_EQ(seen.width, c.width);
      ASSERT_EQ(seen.height, c.height);
      EXPECT_LT(seen.At(c.squareX, c.squareY), 64);
      EXPECT_GT(seen.At(c.width - 1 - c.squareX, c.height - 1 - c.squareY), 191);
      EXPECT_EQ(seen.orientation, c.orientation);
    }
  const libtool::ImportedGraphic turned = libtool::ImportGraphic(Read(JpegWithExif(stored, 6, false)), {});
  EXPECT_NE(turned.account.find("30 x 60 pixels (turned upright as its EXIF orientation 6 says) fitted to 43 x 52 dots (centred)"),
            std::string::npos)
      << turned.account;
}

std::string PngHeader(std::uint32_t width, std::uint32_t height) {
  std::string png = Png(GreyPicture(1, 1));
  for (int k = 0; k < 4; ++k) {
    png[static_cast<std::size_t>(16 + k)] = static_cast<char>((width >> (24 - 8 * k)) & 0xFF);
    png[static_cast<std::size_t>(20 + k)] = static_cast<char>((height >> (24 - 8 * k)) & 0xFF);
  }
  return png;
}

TEST(PictureImport, BadAndHostilePicturesAreRefusedWithAReason) {
  const std::string png = Png(PictureOf(PatternBitmap(3)));
  const std::string jpeg = Jpeg(PictureOf(PatternBitmap(3)));
  const std::string gif = Gif(PictureOf(PatternBitmap(3)));
  const std::string bmp = Bmp(PictureOf(PatternBitmap(3)));
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"empty", "", "is empty"},
      {"text", "hello, world", "is not a picture of a kind that can be taken (PNG, GIF, JPEG, BMP or PBM)"},
      {"grey netpbm", "P5\n88 52\n255\n" + std::string(88 * 52, '\0'), "is not a picture of a kind"},
      {"truncated PNG", png.substr(0, png.size() / 2), "is a damaged PNG picture"},
      {"PNG header only", png.substr(0, 40), "is a damaged PNG picture"},
      {"truncated JPEG", jpeg.substr(0, 300), "is a damaged JPEG picture"},
      {"huge PNG", PngHeader(65535, 65535), "is 65535 x 65535 pixels; pictures of at most 30000 pixels a side"},
      {"PNG over the pixel count", PngHeader(20000, 20000), "is 20000 x 20000 pixels"},
      {"zero-width PNG", PngHeader(0, 10), "is a damaged PNG picture"},
      {"GIF bomb", GifHeader(65535, 65535) + std::string(6, '\0') + ";", "is 65535 x 65535 pixels"},
      {"zero-size GIF", GifHeader(0, 0) + std::string(6, '\0') + ";", "has no pixels (0 x 0)"},
      {"BMP header only", std::string("BM") + std::string(20, '\0'), "is a damaged BMP picture"},
      {"truncated GIF", gif.substr(0, gif.size() / 2), "is a damaged GIF picture (it ends before its first picture is complete)"},
      {"GIF without its last block", gif.substr(0, gif.size() - 2), "is a damaged GIF picture"},
      {"truncated BMP", bmp.substr(0, bmp.size() / 2), "is a damaged BMP picture (it ends before its last row)"},
      {"BMP short of one byte", bmp.substr(0, bmp.size() - 1), "is a damaged BMP picture (it ends before its last row)"},
      {"zero-size PBM", "P4\n0 0\n", "has no pixels (0 x 0)"},
      {"huge PBM", "P4\n30001 1\n", "is 30001 x 1 pixels"},
      {"PBM claiming more than it holds", "P4\n10000 10000\n" + std::string(100, '\0'), "ends before its last dot"},
      {"plain PBM claiming more", "P1\n1000 1000\n0 1", "ends before its last dot"},
      {"PBM damaged header", "P4\nwide 52\n", "has a damaged PBM header"},
      {"PBM with other characters", "P1\n2 1\n0 2", "holds a character other than 0 and 1 among its dots"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string reason = Refusal(c.bytes);
    EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
  }
}

TEST(PictureImport, APictureWithinTheLimitsThatTheDecoderCannotHoldSaysSo) {
  // 10000 x 10000 pixels is within the limits, but 16-bit RGBA needs 763 MiB at once.
  // A JPEG refused first must not lend its reason.
  EXPECT_EQ(Refusal("\xFF\xD8\xFF" + std::string(10, 'x')).rfind("is a damaged JPEG picture", 0), 0u);
  EXPECT_EQ(Refusal(BlankPng16Rgba(10000, 10000)),
            "is a PNG picture too large to decode: its 10000 x 10000 pixels of 4 channels at 16 bits need 763 MiB in "
            "one block, and the decoder takes at most 512 MiB");
  // The same kind of picture, smaller, is taken; so are the whole files of the truncated ones above.
  EXPECT_EQ(Read(BlankPng16Rgba(300, 200)).width, 300);
  EXPECT_EQ(Read(Gif(PictureOf(PatternBitmap(3)))).width, 88);
  EXPECT_EQ(Read(Bmp(PictureOf(PatternBitmap(3)))).height, 52);
}

}  // namespace
}  // namespace tagsmith::testing
