// A picture drawn in any program goes in with one command and comes out of the wizard's
// chooser as the graphic that gets printed.
#include <gtest/gtest.h>

#include "Harness.h"
#include "LibRun.h"
#include "LibraryFixture.h"
#include "PictureFiles.h"
#include "ports/Keys.h"

namespace tagsmith::testing {
namespace {

TEST(WizardFinds, APngDrawingMadeIntoALibraryIsListedAndLoaded) {
  Harness h;
  // 528 x 520 pixels is the graphic's shape on paper, 6 x 10 pixels a dot. A red block on
  // a transparent ground covers the dots x 10-29, y 10-19.
  const int width = 528, height = 520;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width * height * 4), 0);
  for (int y = 100; y < 200; ++y)
    for (int x = 60; x < 180; ++x) {
      std::uint8_t* pixel = &rgba[static_cast<std::size_t>((y * width + x) * 4)];
      pixel[0] = 255;
      pixel[3] = 255;
    }
  WriteBytes(h.root.path(), "picture.png", Png(width, height, 4, rgba));
  const LibRun made = RunLib({"make", (h.root.path() / "GRMINE.DAT").string(), (h.root.path() / "picture.png").string()});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.err, "");

  h.terminal.Type({KeyEnter, KeyEnter, KeyEnter});  // title, drive C, its root
  h.terminal.Then([&] { EXPECT_EQ(h.Text(6, 1, 16), "PICTURE         "); });
  h.terminal.Type(KeyEnter);
  EXPECT_FALSE(h.Run());
  EXPECT_EQ(h.state().LibraryName, "GRMINE.DAT");
  EXPECT_TRUE(h.state().LibraryAutoChosen);
  GraphicBitmap expected{};
  for (int y = 10; y < 20; ++y)
    for (int x = 10; x < 30; ++x) expected[static_cast<std::size_t>(11 * y + x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  EXPECT_EQ(h.state().Bitmap, expected);
}

}  // namespace
}  // namespace tagsmith::testing
