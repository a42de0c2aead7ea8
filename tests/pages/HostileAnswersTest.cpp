// What a printer (or a typing slip) can say that no real printer says: absurd
// resolutions, sizes and margins, and text that would drive the terminal. Each answer is
// written as IPP bytes with libcups and read back as a print run reads it.
#include <gtest/gtest.h>

#include <cups/cups.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "TempDir.h"
#include "pages/IppPrinter.h"
#include "pages/LabelStock.h"
#include "pages/MediaChoice.h"
#include "pages/PrinterState.h"

namespace tagsmith::pages {
namespace {

struct IppDeleter {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};

// A Get-Printer-Attributes response that takes PWG raster, with what `fill` adds.
std::vector<std::uint8_t> Answer(const std::function<void(ipp_t*)>& fill) {
  std::unique_ptr<ipp_t, IppDeleter> ipp(ippNew());
  ippSetVersion(ipp.get(), 2, 0);
  ippSetStatusCode(ipp.get(), IPP_STATUS_OK);
  ippSetRequestId(ipp.get(), 1);
  ippAddString(ipp.get(), IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr, "utf-8");
  ippAddString(ipp.get(), IPP_TAG_PRINTER, IPP_TAG_MIMETYPE, "document-format-supported", nullptr, "image/pwg-raster");
  fill(ipp.get());
  std::vector<std::uint8_t> bytes;
  const auto write = [](void* context, ipp_uchar_t* data, size_t length) -> ssize_t {
    auto& out = *static_cast<std::vector<std::uint8_t>*>(context);
    out.insert(out.end(), data, data + length);
    return static_cast<ssize_t>(length);
  };
  EXPECT_EQ(ippWriteIO(&bytes, write, 1, nullptr, ipp.get()), IPP_STATE_DATA);
  return bytes;
}

PrinterFacts Read(const std::function<void(ipp_t*)>& fill) {
  const auto facts = FactsFromMessage(Answer(fill));
  EXPECT_TRUE(facts);
  return facts.value_or(PrinterFacts{});
}

void AddResolutions(ipp_t* ipp, std::vector<int> dpi, ipp_res_t units = IPP_RES_PER_INCH) {
  std::vector<int> x, y;
  for (std::size_t k = 0; k + 1 < dpi.size(); k += 2) x.push_back(dpi[k]), y.push_back(dpi[k + 1]);
  ippAddResolutions(ipp, IPP_TAG_PRINTER, "pwg-raster-document-resolution-supported", static_cast<int>(x.size()), units,
                    x.data(), y.data());
}

struct Size {
  int width, length, margin;
};

void AddReady(ipp_t* ipp, const std::vector<Size>& sizes) {
  ipp_attribute_t* ready = nullptr;
  for (const Size& s : sizes) {
    std::unique_ptr<ipp_t, IppDeleter> size(ippNew()), col(ippNew());
    ippAddInteger(size.get(), IPP_TAG_ZERO, IPP_TAG_INTEGER, "x-dimension", s.width);
    ippAddInteger(size.get(), IPP_TAG_ZERO, IPP_TAG_INTEGER, "y-dimension", s.length);
    ippAddCollection(col.get(), IPP_TAG_ZERO, "media-size", size.get());
    for (const char* side : {"media-left-margin", "media-right-margin", "media-top-margin", "media-bottom-margin"})
      ippAddInteger(col.get(), IPP_TAG_ZERO, IPP_TAG_INTEGER, side, s.margin);
    if (!ready) ready = ippAddCollection(ipp, IPP_TAG_PRINTER, "media-col-ready", col.get());
    else ippSetCollection(ipp, &ready, ippGetCount(ready), col.get());
  }
}

constexpr Size Address{3175, 8890, 0};  // 1.25 x 3.5 in

TEST(HostileAnswers, ResolutionsOutsideWhatAPrinterHasAreNotTaken) {
  struct Case {
    const char* what;
    std::vector<int> dpi;  // x, y pairs
    ipp_res_t units;
    int x, y;
  };
  // Nothing usable listed: 300 dpi, as for a printer that lists none.
  const std::vector<Case> cases{
      {"finest up to 600", {100000, 100000, 300, 300, -5, -5, 203, 203}, IPP_RES_PER_INCH, 300, 300},
      {"0, negative, 1, absurd", {0, 0, -300, -300, 1, 1, 100000, 100000}, IPP_RES_PER_INCH, 300, 300},
      {"one side absurd", {203, 1, 0, 300, 300, 100000, 150, 150}, IPP_RES_PER_INCH, 150, 150},
      // 118 dots a centimetre is 299 dpi; a billion a centimetre must not overflow.
      {"per centimetre", {1 << 30, 1 << 30, 118, 118}, IPP_RES_PER_CM, 299, 299},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PrinterFacts facts = Read([&](ipp_t* ipp) {
      AddResolutions(ipp, c.dpi, c.units);
      AddReady(ipp, {Address});
    });
    std::string why;
    const auto plan = PlanPages(facts, std::nullopt, why);
    ASSERT_TRUE(plan) << why;
    EXPECT_EQ(plan->xDpi, c.x);
    EXPECT_EQ(plan->yDpi, c.y);
  }
}

TEST(HostileAnswers, MediaOfNoSizeOrOfAbsurdSizeIsPassedOver) {
  const int huge = 1000 * HundredthsPerInch;
  struct Case {
    const char* what;
    std::vector<Size> ready;
    int width;  // of the media taken; 0: refused
  };
  const std::vector<Case> cases{
      {"zero, negative and 1000 in beside a label", {{0, 0, 0}, {-3175, -8890, 0}, {huge, huge, 0}, Address}, 3175},
      {"nothing usable", {{0, 8890, 0}, {3175, -1, 0}, {huge, huge, 0}, {std::numeric_limits<int>::max(), 8890, 0}}, 0},
      // Margins wider than the media leave nothing to print on.
      {"margins past the media", {{3175, 8890, 5000}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PrinterFacts facts = Read([&](ipp_t* ipp) {
      AddResolutions(ipp, {300, 300});
      AddReady(ipp, c.ready);
    });
    std::string why;
    const auto plan = PlanPages(facts, std::nullopt, why);
    if (c.width == 0) {
      EXPECT_FALSE(plan);
      EXPECT_FALSE(why.empty());
      continue;
    }
    ASSERT_TRUE(plan) << why;
    EXPECT_EQ(plan->placement.media.width, c.width);
  }
}

TEST(HostileAnswers, ANegativeMarginKeepsTheLabelOnThePage) {
  const PrinterFacts facts = Read([](ipp_t* ipp) {
    AddResolutions(ipp, {300, 300});
    AddReady(ipp, {{3175, 8890, -2000}});
  });
  std::string why;
  const auto plan = PlanPages(facts, std::nullopt, why);
  ASSERT_TRUE(plan) << why;
  // As with no margins: turned, 3.5 in of the label's 4.5 in, centred across.
  const Placement& p = plan->placement;
  EXPECT_TRUE(p.turned);
  EXPECT_NEAR(p.scale, 8890.0 / 11430.0, 1e-9);
  EXPECT_NEAR(p.y, 0, 1e-6);
  EXPECT_NEAR(p.x, (3175 - 2540 * 8890.0 / 11430.0) / 2, 1e-6);
}

TEST(HostileAnswers, NamedMediaOfAbsurdSizeIsRefusedNotAllocated) {
  struct Case {
    const char* name;
    const char* why;  // empty: taken
  };
  const std::vector<Case> cases{
      {"oe_huge_100000x100000in", "no size to print on"},
      {"oe_huge_1e300x1e300in", "no size to print on"},
      {"oe_x_0x0in", "neither listed by the printer nor a PWG size name"},
      {"oe_x_infxinfin", "neither listed by the printer nor a PWG size name"},
      {"oe_x_nanx1in", "neither listed by the printer nor a PWG size name"},
      {"oe_big_50x50in", ""},
      {"oe_big_50.1x4in", "no size to print on"},
  };
  const PrinterFacts facts = Read([](ipp_t* ipp) {
    AddResolutions(ipp, {300, 300});
    AddReady(ipp, {Address});
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    const auto plan = PlanPages(facts, std::string(c.name), why);
    if (!*c.why) {
      EXPECT_TRUE(plan) << why;
      continue;
    }
    EXPECT_FALSE(plan);
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

TEST(HostileAnswers, ThousandsOfMediaAreNamedAFewAtATime) {
  // 5000 ready squares of 1 in, on none of which a label is half its size.
  const PrinterFacts facts = Read([](ipp_t* ipp) {
    AddResolutions(ipp, {300, 300});
    AddReady(ipp, std::vector<Size>(5000, Size{2540, 2540, 0}));
  });
  ASSERT_EQ(facts.ready.size(), 5000u);
  std::string why;
  EXPECT_FALSE(PlanPages(facts, std::nullopt, why));
  // 20 named, some 40 characters each.
  EXPECT_LT(why.size(), 1500u) << why;
  EXPECT_NE(why.find(", ... (4980 more)"), std::string::npos) << why;
}

TEST(HostileAnswers, PrinterTextCannotReachTheTerminalAsControls) {
  const PrinterFacts facts = Read([](ipp_t* ipp) {
    AddResolutions(ipp, {300, 300});
    ippAddString(ipp, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-make-and-model", nullptr, "\x1b]0;owned\x07" "Evil\x1b[2J");
    ippAddString(ipp, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-state-message", nullptr, std::string(5000, 'm').c_str());
    ippAddString(ipp, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "printer-state-reasons", nullptr, "media-empty-error\r\x9b" "2J");
  });
  EXPECT_EQ(facts.makeAndModel, "\\x1B]0;owned\\x07Evil\\x1B[2J");
  EXPECT_EQ(facts.report.message, std::string(PrinterTextLimit, 'm') + "...");
  ASSERT_EQ(facts.report.reasons.size(), 1u);
  EXPECT_EQ(facts.report.reasons[0], "media-empty-error\\x0D\\x9B2J");
}

TEST(PrinterText, EscapesControlsAndBrokenUtf8AndCutsLongText) {
  struct Case {
    std::string text, shown;
  };
  const std::vector<Case> cases{
      {"Out of labels.", "Out of labels."},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // é and € stay
      {"a\tb\nc\x7f", "a\\x09b\\x0Ac\\x7F"},
      {"\xc2\x9b" "31m", "\\xC2\\x9B31m"},             // CSI as a C1 character
      {"\xff\xc0\xaf", "\\xFF\\xC0\\xAF"},            // not UTF-8, an overlong '/'
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},            // a surrogate
      {"\xe2\x82", "\\xE2\\x82"},                     // cut short
      // A character across the limit is left out whole.
      {std::string(PrinterTextLimit - 1, 'x') + "\xc3\xa9", std::string(PrinterTextLimit - 1, 'x') + "..."},
      {std::string(PrinterTextLimit, 'x'), std::string(PrinterTextLimit, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(PrinterText(c.text), c.shown) << c.text;
}

TEST(HostileAnswers, BytesThatAreNoIppMessageAreRefused) {
  const std::vector<std::uint8_t> good = Answer([](ipp_t*) {});
  EXPECT_TRUE(FactsFromMessage(good));
  EXPECT_FALSE(FactsFromMessage(std::span(good).first(good.size() - 1)));
  EXPECT_FALSE(FactsFromMessage({}));
}

// Template files with geometry no sheet has: each such stock is passed over and named,
// and the sound one beside them is read.
TEST(HostileTemplates, StocksWithNoSheetsGeometryArePassedOverAndNamed) {
  const auto stock = [](const std::string& part, const std::string& sheet, const std::string& label,
                        const std::string& layouts) {
    return "<Template brand=\"Acme\" part=\"" + part + "\" " + sheet + "><Label-rectangle id=\"0\" " + label + ">" +
           layouts + "</Label-rectangle></Template>\n";
  };
  const std::string letter = "size=\"Other\" width=\"8.5in\" height=\"11in\"";
  const std::string label = "width=\"4in\" height=\"1in\"";
  const std::string grid = "<Layout nx=\"2\" ny=\"10\" x0=\"0.15625in\" y0=\"0.5in\" dx=\"4.1875in\" dy=\"1in\"/>";
  std::string many;
  for (int k = 0; k < 2; ++k) many += "<Layout nx=\"100\" ny=\"100\" x0=\"0\" y0=\"0\" dx=\"0.01in\" dy=\"0.01in\"/>";
  const struct {
    std::string part, template_, problem;  // problem empty: read
  } cases[] = {
      {"good", stock("good", letter, label, grid), ""},
      // Past the bottom edge by less than half a label: printed in part, as in a margin.
      {"edge", stock("edge", letter, label, "<Layout nx=\"2\" ny=\"10\" x0=\"0.15625in\" y0=\"1.4in\" dx=\"4.1875in\" dy=\"1in\"/>"), ""},
      {"nan", stock("nan", letter, "width=\"nanin\" height=\"1in\"", grid), "its label or layout is not one the program can print"},
      {"inf", stock("inf", letter, label, "<Layout nx=\"2\" ny=\"10\" x0=\"infin\" y0=\"0\" dx=\"1in\" dy=\"1in\"/>"),
       "its label or layout is not one the program can print"},
      {"right", stock("right", letter, label, "<Layout nx=\"2\" ny=\"10\" x0=\"4in\" y0=\"0.5in\" dx=\"4.1875in\" dy=\"1in\"/>"),
       "its labels lie off its sheet"},
      {"left", stock("left", letter, label, "<Layout nx=\"2\" ny=\"1\" x0=\"1in\" y0=\"0\" dx=\"-4in\" dy=\"0\"/>"),
       "its labels lie off its sheet"},
      {"down", stock("down", letter, label, "<Layout nx=\"1\" ny=\"12\" x0=\"0\" y0=\"0.5in\" dx=\"0\" dy=\"1in\"/>"),
       "its labels lie off its sheet"},
      {"wide", stock("wide", letter, "width=\"1e300in\" height=\"1in\"", grid), "its labels lie off its sheet"},
      {"huge", stock("huge", "size=\"Other\" width=\"1e6in\" height=\"11in\"", label, grid), "its sheet is larger than 50in"},
      {"many", stock("many", letter, "width=\"0.01in\" height=\"0.01in\"", many), "its label or layout is not one the program can print"},
  };
  std::string file = "<?xml version=\"1.0\"?>\n<Glabels-templates>\n";
  for (const auto& c : cases) file += c.template_;
  file += "</Glabels-templates>\n";
  const testing::TempDir dir;
  dir.Write("hostile-templates.xml", file);
  // Entities that expand a thousand million times: refused by the parser, not expanded.
  std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE t [<!ENTITY a0 \"ha\">";
  for (int k = 1; k <= 9; ++k)
    laughs += "<!ENTITY a" + std::to_string(k) + " \"" + [&] {
      std::string ten;
      for (int n = 0; n < 10; ++n) ten += "&a" + std::to_string(k - 1) + ";";
      return ten;
    }() + "\">";
  laughs += "]>\n<Glabels-templates><Template brand=\"Acme\" part=\"&a9;\"/></Glabels-templates>\n";
  dir.Write("laughs-templates.xml", laughs);

  std::vector<std::string> problems;
  const std::vector<LabelStock> stocks = LoadTemplateStocks(dir.path(), problems);
  ASSERT_EQ(stocks.size(), 2u);
  EXPECT_EQ(stocks[0].name, "acme-good");
  EXPECT_EQ(stocks[0].Count(), 20);
  EXPECT_EQ(stocks[1].name, "acme-edge");
  std::string all;
  for (const auto& problem : problems) all += problem + "\n";
  EXPECT_EQ(problems.size(), std::size(cases) - 2 + 1) << all;  // every stock but the two read, and the entities' file
  for (const auto& c : cases) {
    if (c.problem.empty()) continue;
    EXPECT_NE(all.find("Acme " + c.part + ": " + c.problem), std::string::npos) << c.part << "\n" << all;
  }
  EXPECT_NE(all.find("laughs-templates.xml"), std::string::npos) << all;
}

}  // namespace
}  // namespace tagsmith::pages
