// The sample art as it lands on paper: a dot is 1/120 in wide and 1/72 in high, so a
// round picture must measure the same across as down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "libtool/LibraryFiles.h"
#include "libtool/LibraryNames.h"

namespace tagsmith::testing {
namespace {

namespace fs = std::filesystem;

struct Ink {
  int left = 88, right = -1, top = 52, bottom = -1;
  double topCentre = 0;  // the middle of the ink in its top row
};

Ink InkOf(const GraphicBitmap& bitmap) {
  Ink ink;
  for (int y = 0; y < 52; ++y)
    for (int x = 0; x < 88; ++x)
      if (bitmap[static_cast<std::size_t>(11 * y + x / 8)] & (0x80 >> (x % 8))) {
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
        ink.top = std::min(ink.top, y);
        ink.bottom = std::max(ink.bottom, y);
      }
  int first = 88, last = -1;
  for (int x = 0; x < 88; ++x)
    if (ink.top < 52 && bitmap[static_cast<std::size_t>(11 * ink.top + x / 8)] & (0x80 >> (x % 8))) {
      first = std::min(first, x);
      last = std::max(last, x);
    }
  ink.topCentre = (first + last + 1) / 2.0;
  return ink;
}

TEST(SampleArt, RoundPicturesPrintRound) {
  const char* build = std::getenv("TAGSMITH_BUILD_DIR");
  const fs::path samples = fs::path(build ? build : ".") / "samples";
  struct Case {
    const char* library;
    const char* name;
    bool crescent;  // its right side is bitten away: measured from its left edge to its top
  };
  const Case cases[] = {
      {"GRSTAR.DAT", "CIRCLE", false}, {"GRSTAR.DAT", "RING", false},      {"GRSTAR.DAT", "TARGET", false},
      {"GRSTAR.DAT", "SUN", false},    {"GRSTAR.DAT", "STAR RING", false}, {"GRSTAR.DAT", "MOON", true},
      {"GLIFS.DAT", "SMILE", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.library) + " " + c.name);
    const libtool::LibraryPaths paths = libtool::LocateLibrary(samples / c.library);
    const libtool::LibraryContents contents = libtool::ReadLibrary(paths);
    const auto k = libtool::FindGraphic(libtool::SplitNameRecords(contents.names), c.name);
    ASSERT_TRUE(k.has_value());
    const Ink ink = InkOf(libtool::BitmapAt(contents.graphics, paths.kind, *k));
    const double down = (ink.bottom - ink.top + 1) / 72.0;
    const double across = (c.crescent ? 2 * (ink.topCentre - ink.left) : ink.right - ink.left + 1) / 120.0;
    EXPECT_NEAR(across / down, 1.0, 0.03) << across << " x " << down << " in";
  }
}

}  // namespace
}  // namespace tagsmith::testing
