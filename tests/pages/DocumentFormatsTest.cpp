// Printers that take no PWG raster: ippeveprinter taking only PDF, or only PNG, printed
// to by the real program. What it keeps is decoded by a decoder of its own (poppler's
// pdftoppm, libpng), and each page is compared pixel for pixel with the label's dots
// drawn at the printer's resolution and placed where the media's geometry puts them,
// worked out here.
#include <cups/cups.h>
#include <png.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "LibraryFixture.h"
#include "PrinterApps.h"
#include "TempDir.h"
#include "core/LabelStream.h"
#include "pages/IppPrinter.h"
#include "ports/DeviceError.h"
#include "render/DotOutput.h"
#include "render/Rasterize.h"

namespace tagsmith::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int Labels = 3;
constexpr int Dpi = 600;  // the finest ippeveprinter lists (300 and 600)
// Letter, 8.5 x 11 in, inside ippeveprinter's 0.25 in margins: 8 x 10.5 in. The 4.5 x 1 in
// label is largest turned a quarter, its 4.5 in along the 10.5: at 7/3 of its size, in a
// box 7/3 in wide and 10.5 in high, from 0.25 in down and, centred, 0.25 + (8 - 7/3) / 2
// = 37/12 in across.
constexpr int PageWidth = 85 * Dpi / 10, PageHeight = 11 * Dpi;
constexpr int BoxLeft = 37 * Dpi / 12, BoxTop = Dpi / 4, BoxWidth = 7 * Dpi / 3, BoxHeight = 21 * Dpi / 2;
constexpr double Scale = 7.0 / 3;

fs::path Program() {
  const char* build = std::getenv("TAGSMITH_BUILD_DIR");
  return fs::absolute(fs::path(build ? build : ".") / "tagsmith");
}

std::string Text(const fs::path& path) { return IppEvePrinter::FileText(path); }

bool Installed(const char* program) {
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/"})
    if (fs::exists(std::string(dir) + program)) return true;
  return false;
}

// The page a label is printed on, as the rules place it: drawn upright with its length
// down the page at the printer's resolution times the scale, then turned so that its top
// edge runs down the right side of the box.
RasterPage ExpectedPage(const DotGrid& label) {
  const render::Raster upright = render::RasterizeGrid(label, {0, 0, label.width, label.height}, BoxHeight, BoxWidth,
                                                       Dpi * Scale, Dpi * Scale);
  RasterPage page;
  page.width = PageWidth;
  page.height = PageHeight;
  page.dpi = Dpi;
  page.rowBytes = static_cast<std::size_t>(PageWidth + 7) / 8;
  page.bits.assign(page.rowBytes * PageHeight, 0);
  for (int uy = 0; uy < upright.height; ++uy)
    for (int ux = 0; ux < upright.width; ++ux)
      if (upright.At(ux, uy)) {
        const int x = BoxLeft + BoxWidth - 1 - uy, y = BoxTop + ux;
        page.bits[static_cast<std::size_t>(y) * page.rowBytes + static_cast<std::size_t>(x / 8)] |=
            static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
  return page;
}

// Pixels that differ, the page's size first.
void ExpectSamePixels(const RasterPage& got, const RasterPage& expected) {
  ASSERT_EQ(got.width, expected.width);
  ASSERT_EQ(got.height, expected.height);
  long differ = 0, ink = 0;
  for (int y = 0; y < got.height; ++y)
    for (std::size_t b = 0; b < got.rowBytes; ++b) {
      const std::size_t at = static_cast<std::size_t>(y) * got.rowBytes + b;
      // Bits past the width are no pixels.
      const int valid = std::min(8, got.width - static_cast<int>(b) * 8);
      const std::uint8_t mask = static_cast<std::uint8_t>(0xFF << (8 - valid));
      differ += std::popcount(static_cast<unsigned>((got.bits[at] ^ expected.bits[at]) & mask));
      ink += std::popcount(static_cast<unsigned>(expected.bits[at] & mask));
    }
  EXPECT_GT(ink, 10000);  // a label, not a blank page
  EXPECT_EQ(differ, 0) << "of " << ink << " ink pixels";
}

// A PBM (P4) as pdftoppm -mono writes it: 1 = black.
RasterPage ReadPbm(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  RasterPage page;
  in >> magic >> page.width >> page.height;
  in.get();
  if (magic != "P4" || !in) return {};
  page.rowBytes = static_cast<std::size_t>(page.width + 7) / 8;
  page.bits.resize(page.rowBytes * static_cast<std::size_t>(page.height));
  in.read(reinterpret_cast<char*>(page.bits.data()), static_cast<std::streamsize>(page.bits.size()));
  return in ? page : RasterPage{};
}

// A PNG through libpng, as 8-bit grey: below half is ink.
RasterPage ReadPng(const fs::path& file, int& dpi) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return {};
  image.format = PNG_FORMAT_GRAY;
  std::vector<std::uint8_t> grey(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) return {};
  RasterPage page;
  page.width = static_cast<int>(image.width);
  page.height = static_cast<int>(image.height);
  page.rowBytes = static_cast<std::size_t>(page.width + 7) / 8;
  page.bits.assign(page.rowBytes * static_cast<std::size_t>(page.height), 0);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      if (grey[static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)] < 128)
        page.bits[static_cast<std::size_t>(y) * page.rowBytes + static_cast<std::size_t>(x / 8)] |=
            static_cast<std::uint8_t>(0x80 >> (x % 8));
  // The resolution it records, read with libpng's own reader.
  dpi = 0;
  if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info && !setjmp(png_jmpbuf(png))) {
      png_init_io(png, f);
      png_read_info(png, info);
      png_uint_32 x = 0, y = 0;
      int unit = 0;
      if (png_get_pHYs(png, info, &x, &y, &unit) && unit == PNG_RESOLUTION_METER) dpi = static_cast<int>(x * 0.0254 + 0.5);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
  }
  return page;
}

// A run of distinct labels to ippeveprinter taking only `format`; the labels' dot grids
// come from the same run sent to a file.
class DocumentFormat : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto missing = IppEvePrinter::Missing()) GTEST_SKIP() << *missing;
    const LibraryFixture library("GRFORM.DAT", {"ONE", "TWO", "THREE"});
    library.WriteTo(dir_.path() / "lib");
    std::string csv = "line1,line2,graphic\r\n";
    const char* const graphics[] = {"ONE", "TWO", "THREE"};
    for (int k = 0; k < Labels; ++k)
      csv += "FORMAT " + std::to_string(k + 1) + "," + std::string(static_cast<std::size_t>(k + 2), 'M') + "," +
             graphics[k] + "\r\n";
    std::ofstream(dir_.path() / "list.csv") << csv;
    common_ = {Program().string(), "print", "--printer", "ibm", "--library", (dir_.path() / "lib" / "GRFORM.DAT").string(),
               "--merge", (dir_.path() / "list.csv").string(), "-q"};
    std::vector<std::string> toFile = common_;
    toFile.insert(toFile.end(), {"--to", (dir_.path() / "run.prn").string()});
    ASSERT_EQ(RunToEnd(toFile, {}, dir_.path() / "file.log", false, 30s), 0) << Text(dir_.path() / "file.log");
    const std::string stream = Text(dir_.path() / "run.prn");
    grids_ = render::LabelGridsOf({reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size()}, PrinterKind::Ibm);
    ASSERT_EQ(grids_.size(), static_cast<std::size_t>(Labels));
  }

  // Prints the run (with `more` arguments) to the printer; its status.
  int Print(const IppEvePrinter& printer, const std::vector<std::string>& more, const std::string& log) {
    std::vector<std::string> words = common_;
    words.insert(words.end(), {"--to", printer.Uri()});
    words.insert(words.end(), more.begin(), more.end());
    return RunToEnd(words, {}, dir_.path() / log, false, 60s);
  }

  std::string Doctor(const IppEvePrinter& printer, const std::vector<std::string>& settings = {}) {
    std::vector<std::string> environment{"TAGSMITH_PRINTER=" + printer.Uri()};
    environment.insert(environment.end(), settings.begin(), settings.end());
    RunToEnd({Program().string(), "doctor"}, environment, dir_.path() / "doctor.log", false, 30s);
    return Text(dir_.path() / "doctor.log");
  }

  // `tagsmith preview` of the run, as the pages such a printer would get.
  void Preview(const std::vector<std::string>& more) {
    std::vector<std::string> words{Program().string(), "preview", (dir_.path() / "run.prn").string(), "--dpi",
                                   std::to_string(Dpi)};
    words.insert(words.end(), more.begin(), more.end());
    ASSERT_EQ(RunToEnd(words, {}, dir_.path() / "preview.log", false, 30s), 0) << Text(dir_.path() / "preview.log");
  }

  TempDir dir_;
  std::vector<std::string> common_;
  std::vector<DotGrid> grids_;
};

TEST_F(DocumentFormat, APdfPrinterGetsOneJobOfAPageForEachLabel) {
  if (!Installed("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed (scripts/install-deps --with-ipp)";
  IppEvePrinter printer(dir_.path() / "printer", "application/pdf");
  if (printer.Busy()) GTEST_SKIP() << "other runs held " << IppEvePrinter::LockFile << " for a minute";
  ASSERT_EQ(printer.Problem(), "");
  EXPECT_NE(Doctor(printer).find("a page of na_letter_8.5x11in at 600 dpi, PDF, the label at 233% of its size, "
                                 "turned a quarter"),
            std::string::npos)
      << Text(dir_.path() / "doctor.log");

  ASSERT_EQ(Print(printer, {}, "print.log"), 0) << Text(dir_.path() / "print.log") << printer.Log();
  const std::vector<fs::path> kept = printer.Kept(".pdf");
  ASSERT_EQ(kept.size(), 1u) << printer.Log();
  ASSERT_EQ(RunToEnd({"pdftoppm", "-mono", "-r", std::to_string(Dpi), kept[0].string(), (dir_.path() / "page").string()},
                     {}, dir_.path() / "pdftoppm.log", false, 60s),
            0)
      << Text(dir_.path() / "pdftoppm.log");
  for (int k = 0; k < Labels; ++k) {
    SCOPED_TRACE("page " + std::to_string(k + 1));
    const fs::path page = dir_.path() / ("page-" + std::to_string(k + 1) + ".pbm");
    ASSERT_TRUE(fs::exists(page));
    ExpectSamePixels(ReadPbm(page), ExpectedPage(grids_[static_cast<std::size_t>(k)]));
  }
  EXPECT_FALSE(fs::exists(dir_.path() / ("page-" + std::to_string(Labels + 1) + ".pbm")));

  // On a stock, the sheets go in one job too; the preview of such a printer's pages is
  // the document it got, byte for byte.
  ASSERT_EQ(Print(printer, {"--stock", "letter-2x10", "--skip", "18"}, "sheets.log"), 0)
      << Text(dir_.path() / "sheets.log") << printer.Log();
  const std::vector<fs::path> both = printer.Kept(".pdf");
  ASSERT_EQ(both.size(), 2u) << printer.Log();
  Preview({"--stock", "letter-2x10", "--skip", "18", "-o", (dir_.path() / "preview.pdf").string()});
  EXPECT_TRUE(Text(dir_.path() / "preview.pdf") == Text(both[1]));
}

// One picture a document: a job for each page, each page once, in the order of the labels.
// On a stock, a job for each sheet.
TEST_F(DocumentFormat, APngPrinterGetsAJobForEachPage) {
  IppEvePrinter printer(dir_.path() / "printer", "image/png");
  if (printer.Busy()) GTEST_SKIP() << "other runs held " << IppEvePrinter::LockFile << " for a minute";
  ASSERT_EQ(printer.Problem(), "");
  EXPECT_NE(Doctor(printer).find("a page of na_letter_8.5x11in at 600 dpi, PNG, the label at 233% of its size, "
                                 "turned a quarter"),
            std::string::npos)
      << Text(dir_.path() / "doctor.log");

  ASSERT_EQ(Print(printer, {}, "print.log"), 0) << Text(dir_.path() / "print.log") << printer.Log();
  const std::vector<fs::path> kept = printer.Kept(".png");
  ASSERT_EQ(kept.size(), static_cast<std::size_t>(Labels)) << printer.Log();
  for (int k = 0; k < Labels; ++k) {
    SCOPED_TRACE("job " + std::to_string(k + 1));
    int dpi = 0;
    ExpectSamePixels(ReadPng(kept[static_cast<std::size_t>(k)], dpi), ExpectedPage(grids_[static_cast<std::size_t>(k)]));
    EXPECT_EQ(dpi, Dpi);
  }

  // Three labels on a sheet of 20 after 18 used: two on the first sheet, one on the next.
  ASSERT_EQ(Print(printer, {"--stock", "letter-2x10", "--skip", "18"}, "sheets.log"), 0)
      << Text(dir_.path() / "sheets.log") << printer.Log();
  const std::vector<fs::path> sheets = printer.Kept(".png");
  ASSERT_EQ(sheets.size(), static_cast<std::size_t>(Labels) + 2) << printer.Log();
  Preview({"--stock", "letter-2x10", "--skip", "18", "-o", (dir_.path() / "sheet.png").string()});
  for (int k = 0; k < 2; ++k)
    EXPECT_TRUE(Text(dir_.path() / ("sheet-" + std::to_string(k + 1) + ".png")) ==
                Text(sheets[static_cast<std::size_t>(Labels + k)]))
        << "sheet " << k + 1;
  int dpi = 0;
  const RasterPage second = ReadPng(sheets.back(), dpi);
  EXPECT_EQ(second.width, PageWidth);
  EXPECT_EQ(second.height, PageHeight);

  // The order form, a text document, is one page: one more job.
  PagePrinterRequest request;
  request.target = printer.Uri();
  auto form = pages::OpenPagePrinter(request);
  form->SetTextDocument();
  for (const auto& step : OrderFormSteps()) {
    // Text mode's CR LF, as the printer stream sends it.
    std::string sent;
    for (char c : step.bytes) sent += c == '\r' ? std::string("\r\n") : std::string(1, c);
    form->Write({reinterpret_cast<const std::uint8_t*>(sent.data()), sent.size()});
  }
  form->Close();
  const std::vector<fs::path> all = printer.Kept(".png");
  ASSERT_EQ(all.size(), sheets.size() + 1) << printer.Log();
  const RasterPage page = ReadPng(all.back(), dpi);
  EXPECT_EQ(page.width, PageWidth);
  EXPECT_EQ(page.height, PageHeight);
  long ink = 0;
  for (std::uint8_t byte : page.bits) ink += std::popcount(static_cast<unsigned>(byte));
  EXPECT_GT(ink, 10000);
}

// The state of each job the printer has had, by job id.
std::map<int, int> JobStates(const std::string& uri) {
  char scheme[16], user[64], host[256], resource[256];
  int port = 0;
  httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user, host, sizeof host, &port,
                  resource, sizeof resource);
  std::map<int, int> states;
  http_t* http = httpConnect2(host, port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 5000, nullptr);
  if (!http) return states;
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
  const char* const wanted[] = {"job-id", "job-state"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
  ipp_t* response = cupsDoRequest(http, request, resource);
  int id = 0;
  for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
    const char* name = ippGetName(a);
    if (!name) continue;
    if (std::string(name) == "job-id") id = ippGetInteger(a, 0);
    if (std::string(name) == "job-state") states[id] = ippGetInteger(a, 0);
  }
  ippDelete(response);
  httpClose(http);
  return states;
}

bool CancelJob(const std::string& uri, int id) {
  char scheme[16], user[64], host[256], resource[256];
  int port = 0;
  httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user, host, sizeof host, &port,
                  resource, sizeof resource);
  http_t* http = httpConnect2(host, port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 5000, nullptr);
  if (!http) return false;
  ipp_t* request = ippNewRequest(IPP_OP_CANCEL_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippDelete(cupsDoRequest(http, request, resource));
  const bool done = cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE;
  httpClose(http);
  return done;
}

// The steps of a stream, as a print run writes them; replayed as written.
class Steps final : public JobReplay {
 public:
  explicit Steps(const std::string& stream, std::size_t size) {
    for (std::size_t at = 0; at < stream.size(); at += size) steps_.push_back(stream.substr(at, size));
  }
  void Replay(std::size_t steps, const std::function<bool(std::span<const std::uint8_t>)>& send) const override {
    for (std::size_t k = 0; k < steps && k < steps_.size(); ++k)
      if (!send({reinterpret_cast<const std::uint8_t*>(steps_[k].data()), steps_[k].size()})) return;
  }
  const std::vector<std::string>& All() const { return steps_; }

 private:
  std::vector<std::string> steps_;
};

// A PNG job cancelled at the printer (the second, while it prints): the next try sends its
// page again as a new job, and the jobs the printer completed hold each label once, in
// order.
TEST_F(DocumentFormat, APngJobCancelledAtThePrinterIsSentAgainAndNoPageTwice) {
  const fs::path slow = dir_.path() / "slow.sh";
  std::ofstream(slow) << "#!/bin/sh\nsleep 1\n";
  fs::permissions(slow, fs::perms::owner_all);
  IppEvePrinter printer(dir_.path() / "printer", "image/png", slow.string());
  if (printer.Busy()) GTEST_SKIP() << "other runs held " << IppEvePrinter::LockFile << " for a minute";
  ASSERT_EQ(printer.Problem(), "");

  const Steps steps(Text(dir_.path() / "run.prn"), 256);
  PagePrinterRequest request;
  request.target = printer.Uri();
  auto connection = pages::OpenPagePrinter(request);
  connection->SetReplay(&steps);
  bool cancelled = false;
  int failures = 0;
  auto write = [&](const std::string& step) {
    for (int tries = 0;; ++tries) {
      try {
        connection->Write({reinterpret_cast<const std::uint8_t*>(step.data()), step.size()});
        return;
      } catch (const DeviceError& error) {
        ASSERT_LT(tries, 3) << error.what();
        ++failures;
      }
    }
  };
  for (const std::string& step : steps.All()) {
    write(step);
    if (!cancelled && JobStates(printer.Uri()).count(2)) cancelled = CancelJob(printer.Uri(), 2);
  }
  ASSERT_TRUE(cancelled);
  connection->Close();
  EXPECT_EQ(failures, 1);

  // Job 2 was cancelled; the completed ones carry labels 1, 2, 3.
  const std::map<int, int> states = JobStates(printer.Uri());
  EXPECT_EQ(states.at(2), IPP_JSTATE_CANCELED);
  std::vector<fs::path> completed;
  for (const fs::path& file : printer.Kept(".png"))
    if (states.at(std::atoi(file.filename().c_str())) == IPP_JSTATE_COMPLETED) completed.push_back(file);
  ASSERT_EQ(completed.size(), static_cast<std::size_t>(Labels)) << printer.Log();
  for (int k = 0; k < Labels; ++k) {
    SCOPED_TRACE("label " + std::to_string(k + 1));
    int dpi = 0;
    ExpectSamePixels(ReadPng(completed[static_cast<std::size_t>(k)], dpi), ExpectedPage(grids_[static_cast<std::size_t>(k)]));
  }
}

}  // namespace
}  // namespace tagsmith::testing
