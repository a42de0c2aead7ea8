// The pure parts of page printing: where the label goes on the media, how the printer's
// state becomes a device error code, how the stream is cut into labels, and how a label
// becomes a page's pixels.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/LabelStream.h"
#include "core/TransposeBands.h"
#include "pages/IppPrinter.h"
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

// A job of a class goes to whichever member is free: the media is one that every member
// has ready, by size, inside the widest margins any of them has for it.
TEST(MediaChoice, AClassPlansOnMediaEveryMemberHasReady) {
  PrinterFacts first;
  first.formats = {"image/pwg-raster"};
  first.ready = {Square, Address};
  PrinterFacts second;
  second.ready = {Shipping, Media{"custom_3175x8890", 3175, 8890, 200, 50, 600, 500}};
  const PrinterFacts pool = PoolFacts({{"lw0", first}, {"lw1", second}});
  EXPECT_EQ(pool.ready, (std::vector<Media>{{"oe_address-label_1.25x3.5in", 3175, 8890, 200, 100, 600, 525}}));
  ASSERT_EQ(pool.members.size(), 2u);
  EXPECT_EQ(pool.members[1].name, "lw1");
  std::string why;
  const auto plan = PlanPages(pool, std::nullopt, why);
  ASSERT_TRUE(plan) << why;
  EXPECT_EQ(plan->placement.media, pool.ready.front());

  // Nothing in common: refused, naming each member's media, unless one is named.
  second.ready = {Shipping};
  const PrinterFacts apart = PoolFacts({{"lw0", first}, {"lw1", second}});
  EXPECT_FALSE(PlanPages(apart, std::nullopt, why));
  EXPECT_EQ(why,
            "the printers of the class have no media ready in common (lw0: oe_square-multipurpose-label_1x1in, "
            "oe_address-label_1.25x3.5in; lw1: na_index-4x6_4x6in): load the same media in each, or name one with "
            "--media (TAGSMITH_MEDIA)");
  const auto named = PlanPages(apart, std::string("na_index-4x6_4x6in"), why);
  ASSERT_TRUE(named) << why;
  EXPECT_EQ(named->placement.media.width, 10160);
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
    const std::vector<DotGrid> whole =
        render::LabelGridsOf({reinterpret_cast<const std::uint8_t*>(all.data()), all.size()}, kind);
    ASSERT_EQ(whole.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_TRUE(pages[k] == whole[k]) << k;
    EXPECT_EQ(pager.Family(), kind);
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

// Each dot is drawn round at its own centre; on the page the label's box sits where the
// placement puts it, and turned, the label's top edge runs down the right side.
TEST(PageRaster, PutsEveryDotWhereThePlacementPutsTheLabel) {
  DotGrid label(render::LabelGridColumns, render::LabelGridRows);
  const std::vector<std::pair<int, int>> dots{{0, 0}, {539, 71}, {100, 3}};
  for (auto [x, y] : dots) label.Set(x, y);
  struct Case {
    Media media;
    int dpi;
  };
  for (const Case& c : {Case{Address, 300}, Case{Media{"strip", 11430, 2540, 0, 0, 0, 0}, 240},
                        Case{Shipping, 203}}) {
    SCOPED_TRACE(c.media.name);
    const Placement place = PlaceLabel(c.media);
    PageRaster page(PageSizeFor(c.media, c.dpi, c.dpi), place);
    page.Draw(label);
    const PageSize& size = page.Size();
    std::vector<std::vector<bool>> ink(static_cast<std::size_t>(size.height));
    std::vector<std::uint8_t> line(static_cast<std::size_t>(size.BytesPerLine()));
    for (int y = 0; y < size.height; ++y) {
      page.Line(y, line.data());
      for (int x = 0; x < size.width; ++x) ink[static_cast<std::size_t>(y)].push_back((line[static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1);
    }
    const double pxPerIn = c.dpi / 2540.0;
    // Where the centre of grid cell (x, y) lands on the page, in pixels.
    auto centre = [&](int x, int y) {
      const double along = (x + 0.5) / render::LabelGridColumns, up = (y + 0.5) / render::LabelGridRows;
      double px, py;
      if (place.turned) {
        px = (place.x + place.width * (1 - up)) * pxPerIn;
        py = (place.y + place.height * along) * pxPerIn;
      } else {
        px = (place.x + place.width * along) * pxPerIn;
        py = (place.y + place.height * up) * pxPerIn;
      }
      return std::pair<int, int>(static_cast<int>(px), static_cast<int>(py));
    };
    for (auto [x, y] : dots) {
      const auto [px, py] = centre(x, y);
      EXPECT_TRUE(ink[static_cast<std::size_t>(py)][static_cast<std::size_t>(px)]) << x << "," << y;
    }
    // Every inked pixel lies within a dot's reach of one of the three centres.
    const double reach = render::DefaultDotDiameterInches * place.scale * c.dpi / 2 + 1.5;
    int stray = 0;
    for (int y = 0; y < size.height; ++y)
      for (int x = 0; x < size.width; ++x) {
        if (!ink[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]) continue;
        bool near = false;
        for (auto [dx, dy] : dots) {
          const auto [px, py] = centre(dx, dy);
          near = near || std::hypot(x - px, y - py) <= reach;
        }
        stray += !near;
      }
    EXPECT_EQ(stray, 0);
  }
}

// The first of PWG raster, PDF and PNG the printer lists, at a resolution it lists for
// that format: PWG raster's own list, else printer-resolution-supported (and the other
// way round for PDF and PNG), the finest up to 600 dpi, 300 dpi when none is listed.
TEST(PagePlan, TheFormatIsTheFirstOfPwgRasterPdfAndPngThePrinterTakes) {
  using Resolutions = std::vector<std::pair<int, int>>;
  struct Case {
    std::vector<std::string> formats;
    std::vector<std::string> rasterTypes;
    Resolutions pwgResolutions, printerResolutions;
    std::optional<PageFormat> format;  // none: refused
    std::string rasterType;
    int xDpi, yDpi;
    std::string why;
  };
  const std::string pwg = "image/pwg-raster", pdf = "application/pdf", png = "image/png";
  const std::vector<Case> cases{
      {{pdf, pwg, png}, {"black_1"}, {{300, 300}}, {{1200, 1200}}, PageFormat::PwgRaster, "black_1", 300, 300, ""},
      {{pwg}, {"srgb_8", "sgray_8"}, {}, {{203, 203}}, PageFormat::PwgRaster, "sgray_8", 203, 203, ""},
      // PWG raster in no type we write: the next format listed.
      {{pwg, png}, {"srgb_8"}, {{300, 300}}, {{600, 600}}, PageFormat::Png, "", 600, 600, ""},
      {{"image/jpeg", png, pdf}, {}, {}, {{300, 300}, {600, 600}, {1200, 1200}}, PageFormat::Pdf, "", 600, 600, ""},
      {{png}, {}, {{300, 600}}, {}, PageFormat::Png, "", 300, 600, ""},
      {{pdf}, {}, {}, {}, PageFormat::Pdf, "", 300, 300, ""},
      // Nothing up to 600 dpi: the coarsest listed above, never one that is not listed.
      {{pdf}, {}, {}, {{2400, 2400}, {1200, 1200}, {720, 720}}, PageFormat::Pdf, "", 720, 720, ""},
      {{"application/postscript", "image/jpeg"}, {}, {}, {}, std::nullopt, "", 0, 0,
       "the printer takes none of PWG raster, PDF and PNG (it lists: application/postscript, image/jpeg)"},
      {{}, {}, {}, {}, std::nullopt, "", 0, 0, "the printer takes none of PWG raster, PDF and PNG (it lists: nothing)"},
      {{pwg}, {"srgb_8"}, {}, {}, std::nullopt, "", 0, 0,
       "the printer takes PWG raster in neither black_1 nor sgray_8, and neither PDF nor PNG"},
  };
  for (const Case& c : cases) {
    std::string row;
    for (const auto& f : c.formats) row += f + " ";
    SCOPED_TRACE(row);
    PrinterFacts facts;
    facts.formats = c.formats;
    facts.rasterTypes = c.rasterTypes;
    facts.resolutions = c.pwgResolutions;
    facts.printerResolutions = c.printerResolutions;
    facts.ready = {Shipping};
    std::string why;
    const auto plan = PlanPages(facts, std::nullopt, why);
    ASSERT_EQ(plan.has_value(), c.format.has_value()) << why;
    if (!plan) {
      EXPECT_EQ(why, c.why);
      continue;
    }
    EXPECT_EQ(plan->format, *c.format);
    if (plan->format == PageFormat::PwgRaster) {
      EXPECT_EQ(plan->rasterType, c.rasterType);
    }
    EXPECT_EQ(plan->xDpi, c.xDpi);
    EXPECT_EQ(plan->yDpi, c.yDpi);
    EXPECT_EQ(plan->placement.media, Shipping);
  }
}

// A printer that lists only 1200 dpi gets 1200 dpi pages, but a 50 in square sheet at that
// resolution (3.6 billion pixels) is refused rather than made; at 600 dpi it is made.
TEST(PagePlan, APageOfMorePixelsThanTheLargestMediaAt600DpiIsRefused) {
  const Media huge{"oe_huge_50x50in", 127000, 127000, 0, 0, 0, 0};
  for (const int dpi : {600, 1200}) {
    SCOPED_TRACE(dpi);
    PrinterFacts facts;
    facts.formats = {"application/pdf"};
    facts.printerResolutions = {{dpi, dpi}};
    facts.ready = {huge};
    std::string why;
    const auto plan = PlanPages(facts, std::nullopt, why);
    if (dpi == 600) {
      ASSERT_TRUE(plan) << why;
      EXPECT_EQ(plan->xDpi, 600);
    } else {
      EXPECT_FALSE(plan);
      EXPECT_EQ(why, "a page of oe_huge_50x50in is too large to make at 1200 x 1200 dpi");
    }
  }
}

}  // namespace
}  // namespace tagsmith::pages
