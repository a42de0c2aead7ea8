// The pure parts of page printing: where the label goes on the media, how the printer's
// state becomes a device error code, how the stream is cut into labels, and how a label
// becomes a page's pixels.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "core/LabelStream.h"
#include "core/TransposeBands.h"
#include "pages/LabelPager.h"
#include "pages/MediaChoice.h"
#include "pages/PageRaster.h"
#include "pages/PrinterState.h"
#include "render/DotOutput.h"

namespace tagsmith::pages {
namespace {

// LPrint's LabelWriter margins: 1 mm at the sides, 5.25 mm at the ends.
const Media Address{"oe_address-label_1.25x3.5in", 3175, 8890, 100, 100, 525, 525};
const Media Square{"oe_square-multipurpose-label_1x1in", 2540, 2540, 0, 0, 0, 0};
const Media Shipping{"na_index-4x6_4x6in", 10160, 15240, 0, 0, 0, 0};

TEST(MediaChoice, FitsTurnsAndCentresTheLabel) {
  struct Case {
    Media media;
    bool turned;
    double scale;
  };
  const std::vector<Case> cases{
      // Across 29.75 mm, along 78.4 mm: turned, the 4.5 in length limits it.
      {Address, true, 7840.0 / 11430.0},
      // The label's own aspect on a square: a quarter of its length either way.
      {Square, false, 2540.0 / 11430.0},
      {Shipping, true, 15240.0 / 11430.0},
      // A strip of exactly the label's size prints at its size, upright.
      {Media{"custom", 11430, 2540, 0, 0, 0, 0}, false, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.media.name);
    const Placement p = PlaceLabel(c.media);
    EXPECT_EQ(p.turned, c.turned);
    EXPECT_NEAR(p.scale, c.scale, 1e-9);
    // Centred in the printable area, aspect kept.
    const double across = c.media.width - c.media.left - c.media.right;
    const double along = c.media.length - c.media.top - c.media.bottom;
    EXPECT_NEAR(p.x - c.media.left, (across - p.width) / 2, 1e-6);
    EXPECT_NEAR(p.y - c.media.top, (along - p.height) / 2, 1e-6);
    EXPECT_NEAR(c.turned ? p.height / p.width : p.width / p.height, 4.5, 1e-9);
  }
}

TEST(MediaChoice, TakesTheLargestOrTheNamedOneAndRefusesTooSmall) {
  std::string why;
  auto best = ChooseMedia({Square, Address}, {}, std::nullopt, why);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->media.name, Address.name);

  // Named: from the printer's database when it knows it, else from the name itself.
  best = ChooseMedia({Address}, {Shipping}, std::string("na_index-4x6_4x6in"), why);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->media, Shipping);
  best = ChooseMedia({Address}, {}, std::string("oe_lg-address-label_1.4x3.5in"), why);
  ASSERT_TRUE(best);
  EXPECT_EQ(best->media.width, 3556);
  EXPECT_EQ(best->media.length, 8890);

  // A label below half size is refused, naming the ready media and their scales.
  why.clear();
  EXPECT_FALSE(ChooseMedia({Square}, {}, std::nullopt, why));
  EXPECT_NE(why.find("less than half"), std::string::npos) << why;
  EXPECT_NE(why.find("oe_square-multipurpose-label_1x1in (22%)"), std::string::npos) << why;
  why.clear();
  EXPECT_FALSE(ChooseMedia({Address}, {}, std::string("oe_square-multipurpose-label_1x1in"), why));
  EXPECT_NE(why.find("ready: oe_address-label_1.25x3.5in (69%)"), std::string::npos) << why;
  why.clear();
  EXPECT_FALSE(ChooseMedia({Address}, {}, std::string("no-such-media"), why));
  EXPECT_NE(why.find("no-such-media is neither listed"), std::string::npos) << why;
  why.clear();
  EXPECT_FALSE(ChooseMedia({}, {}, std::nullopt, why));
  EXPECT_FALSE(why.empty());
}

TEST(MediaChoice, ReadsSelfDescribingNames) {
  EXPECT_EQ(MediaFromName("iso_a4_210x297mm")->width, 21000);
  EXPECT_EQ(MediaFromName("iso_a4_210x297mm")->length, 29700);
  EXPECT_EQ(MediaFromName("oe_lg-multipurpose-label_2.125x.75in")->length, 1905);
  for (const char* bad : {"letter", "na_letter", "x_1x2ft", "a_b_0x3in", "a_b_1y3in"}) EXPECT_FALSE(MediaFromName(bad)) << bad;
}

TEST(PrinterState, ReasonsBecomeTheDeviceErrorCodes) {
  using enum PrinterStateValue;
  struct Case {
    PrinterReport report;
    std::optional<ErrorCode> code;
  };
  auto with = [](PrinterStateValue state, std::vector<std::string> reasons) {
    PrinterReport report;
    report.state = state;
    report.reasons = std::move(reasons);
    return report;
  };
  PrinterReport unreachable;
  unreachable.reachable = false;
  PrinterReport notFound;
  notFound.found = false;
  PrinterReport refusing;
  refusing.acceptingJobs = false;
  const std::vector<Case> cases{
      {with(Idle, {"none"}), std::nullopt},
      {with(Processing, {"media-low-warning"}), std::nullopt},
      {with(Processing, {"media-empty-error"}), ErrorOutOfPaper},
      {with(Stopped, {"media-needed-report", "paused"}), ErrorOutOfPaper},
      {with(Processing, {"offline-report"}), ErrorDeviceTimeout},
      {with(Processing, {"timed-out"}), ErrorDeviceTimeout},
      {with(Processing, {"connecting-to-device"}), ErrorDeviceTimeout},
      {with(Stopped, {"paused"}), ErrorDeviceTimeout},
      {with(Processing, {"media-jam-error"}), ErrorDeviceFault},
      {with(Stopped, {"door-open-report"}), ErrorDeviceFault},
      {with(Processing, {"cover-open-warning"}), ErrorDeviceFault},
      {with(Processing, {"toner-empty-error"}), ErrorDeviceFault},
      {with(Processing, {"toner-low-warning"}), std::nullopt},
      {unreachable, ErrorDeviceUnavailable},
      {notFound, ErrorDeviceUnavailable},
      {refusing, ErrorDeviceUnavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DescribePrinter(c.report));
    EXPECT_EQ(CodeForPrinter(c.report), c.code);
  }
  PrinterReport stopped = with(Stopped, {"media-empty-error", "paused"});
  stopped.message = "Out of labels.";
  EXPECT_EQ(DescribePrinter(stopped), "stopped: media-empty-error, paused (Out of labels.)");
}

BandImage PatternBands() {
  GraphicBitmap bitmap{};
  for (std::size_t k = 0; k < bitmap.size(); ++k) bitmap[k] = static_cast<std::uint8_t>(k * 37 + 11);
  return TransposeBands(bitmap);
}

// Each label goes out as soon as the head has left it, and the labels are the ones the
// renderer reads from the whole stream.
TEST(LabelPager, CutsTheStreamIntoItsLabelsAsItIsWritten) {
  for (PrinterKind kind : {PrinterKind::Ibm, PrinterKind::Epson}) {
    SCOPED_TRACE(kind == PrinterKind::Ibm ? "IBM" : "Epson");
    const LabelLines text{PadLabelLine("FIRST LINE"), PadLabelLine("SECOND"), PadLabelLine(""), PadLabelLine("")};
    const LabelStream stream(PatternBands(), text, kind, 3);
    std::vector<DotGrid> pages;
    std::vector<std::size_t> outAfterStep;
    LabelPager pager([&](const DotGrid& grid) { pages.push_back(grid); });
    std::string all;
    for (std::size_t step = 0; step < stream.size(); ++step) {
      const std::string& bytes = stream[step].bytes;
      all += bytes;
      pager.Feed({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
      while (outAfterStep.size() < pages.size()) outAfterStep.push_back(step);
    }
    pager.Finish();
    ASSERT_EQ(pages.size(), 3u);
    // The label's last step is its feed: the page leaves with it, not a label later.
    EXPECT_EQ(outAfterStep[0], RunHeaderStepCount + StepsPerLabel - 1);
    EXPECT_EQ(outAfterStep[1], RunHeaderStepCount + 2 * StepsPerLabel - 1);
    const auto family = kind == PrinterKind::Ibm ? render::PrinterFamily::Ibm : render::PrinterFamily::Epson;
    const render::StreamReading whole =
        render::InterpretStream({reinterpret_cast<const std::uint8_t*>(all.data()), all.size()}, family);
    ASSERT_EQ(whole.strip.LabelCount(), 3u);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(pages[k].dots, render::LabelGrid(whole.strip.Label(k)).dots) << k;
    EXPECT_EQ(pager.Family(), family);
  }
}

TEST(LabelPager, TheQuitResetAloneMakesNoPage) {
  std::vector<DotGrid> pages;
  LabelPager pager([&](const DotGrid& grid) { pages.push_back(grid); });
  const std::string& reset = ResetStep().bytes;
  pager.Feed({reinterpret_cast<const std::uint8_t*>(reset.data()), reset.size()});
  pager.Finish();
  EXPECT_TRUE(pages.empty());
}

// At 120 x 72 dpi a label on media of its own size is its grid, pixel for pixel; turned,
// its top edge runs down the right side of the page.
TEST(PageRaster, PutsEveryDotWhereTheGridHasIt) {
  DotGrid label(render::LabelGridColumns, render::LabelGridRows);
  label.Set(0, 0);
  label.Set(539, 71);
  label.Set(100, 3);
  auto ink = [&](const PageRaster& page, int x, int y) {
    std::vector<std::uint8_t> line(static_cast<std::size_t>(page.Size().BytesPerLine()));
    page.Line(label, y, line.data());
    return (line[static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
  };
  auto count = [&](const PageRaster& page) {
    int n = 0;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(page.Size().BytesPerLine()));
    for (int y = 0; y < page.Size().height; ++y) {
      page.Line(label, y, line.data());
      for (std::uint8_t b : line) n += std::popcount(b);
    }
    return n;
  };
  const Media strip{"strip", 11430, 2540, 0, 0, 0, 0};
  const PageRaster upright(PageSizeFor(strip, 120, 72), PlaceLabel(strip));
  EXPECT_EQ(upright.Size().width, 540);
  EXPECT_EQ(upright.Size().height, 72);
  EXPECT_EQ(ink(upright, 0, 0), 1);
  EXPECT_EQ(ink(upright, 539, 71), 1);
  EXPECT_EQ(ink(upright, 100, 3), 1);
  EXPECT_EQ(count(upright), 3);

  const Media tall{"tall", 2540, 11430, 0, 0, 0, 0};
  const PageRaster turned(PageSizeFor(tall, 72, 120), PlaceLabel(tall));
  EXPECT_EQ(ink(turned, 71, 0), 1);
  EXPECT_EQ(ink(turned, 0, 539), 1);
  EXPECT_EQ(ink(turned, 68, 100), 1);
  EXPECT_EQ(count(turned), 3);

  // At 300 dpi on the address label (turned) every dot is a solid block of whole
  // pixels: two dots side by side (a bold stroke) make one unbroken band of rows.
  DotGrid bold(render::LabelGridColumns, render::LabelGridRows);
  bold.Set(200, 30);
  bold.Set(201, 30);
  const Placement place = PlaceLabel(Address);
  const PageRaster page(PageSizeFor(Address, 300, 300), place);
  std::vector<std::uint8_t> line(static_cast<std::size_t>(page.Size().BytesPerLine()));
  std::vector<int> inkedRows;
  std::vector<int> widths;
  for (int y = 0; y < page.Size().height; ++y) {
    page.Line(bold, y, line.data());
    int width = 0;
    for (std::uint8_t b : line) width += std::popcount(b);
    if (width == 0) continue;
    inkedRows.push_back(y);
    widths.push_back(width);
  }
  ASSERT_FALSE(inkedRows.empty());
  EXPECT_EQ(inkedRows.back() - inkedRows.front() + 1, static_cast<int>(inkedRows.size()));
  const double rowsPerDot = place.height * 300 / 2540 / 540;
  EXPECT_LE(std::abs(static_cast<double>(inkedRows.size()) - 2 * rowsPerDot), 1.0);
  for (int width : widths) EXPECT_EQ(width, widths.front());
}

}  // namespace
}  // namespace tagsmith::pages
