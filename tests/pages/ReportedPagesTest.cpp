// What a page printer's connection confirms from the pages the printer reports printed,
// against a printer of our own (HostilePrinter) that reports what each case tells it to:
// never more than was sent, never less than reported before, a cancelled job's pages
// counted once, and on a stock a page is a sheet.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <span>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HostilePrinter.h"
#include "ServerFixtures.h"
#include "core/LabelStream.h"
#include "core/TransposeBands.h"
#include "pages/IppPrinter.h"
#include "ports/DeviceError.h"

namespace tagsmith::testing {
namespace {

using namespace std::chrono_literals;

// What the printer says of one job: while its document is still coming (processing,
// with these pages printed), then once it has come whole.
struct JobSays {
  int whileSent;
  ipp_jstate_t state;
  int impressions;
};

struct Case {
  const char* what;
  std::optional<SheetRequest> sheet;
  int labels;
  int pauseBefore;  // the label before which the printer has time to be asked again
  std::vector<JobSays> jobs;
  // Labels confirmed once every step is written, then after each close (failed or not).
  std::vector<std::size_t> confirmed;
  int jobsMade;
};

TEST(ReportedPages, TheLabelsOnThePagesThePrinterReportsPrintedAreConfirmedOnce) {
  const SheetRequest letter2x10{"letter-2x10", 2, 0, 0};
  const Case cases[] = {
      // The resent job begins at page 3: its two pages are the run's 3 and 4.
      {"aborted after 2 of 5 pages, then after 2 of the 3 sent again", std::nullopt, 5, 5,
       {{0, IPP_JSTATE_ABORTED, 2}, {0, IPP_JSTATE_ABORTED, 2}, {0, IPP_JSTATE_COMPLETED, 3}}, {0, 2, 4, 5}, 3},
      // All five count, and no job is made for the none left.
      {"a job that claims 1000 pages of the 5 sent", std::nullopt, 5, 5, {{0, IPP_JSTATE_ABORTED, 1000}}, {0, 5, 5}, 1},
      // 3 reported while the pages streamed out, 1 at the end: 3 stay confirmed.
      {"a count that goes back", std::nullopt, 5, 5, {{3, IPP_JSTATE_ABORTED, 1}, {0, IPP_JSTATE_COMPLETED, 2}},
       {3, 3, 5}, 2},
      {"a printer that reports no page before the job completes", std::nullopt, 5, 5, {{0, IPP_JSTATE_COMPLETED, 0}},
       {0, 5}, 1},
      // Letter sheets of 20, the first with 2 places used: 18, 20 and 7 labels.
      {"a stock, a sheet reported at a time", letter2x10, 45, 45,
       {{0, IPP_JSTATE_ABORTED, 1}, {0, IPP_JSTATE_ABORTED, 1}, {0, IPP_JSTATE_COMPLETED, 1}}, {0, 18, 38, 45}, 3},
      // Asked as the second sheet goes out, it claims every page: the 7 labels of the third
      // sheet, not yet sent, do not count until the job completes.
      {"a stock whose printer claims more sheets than were sent", letter2x10, 45, 38,
       {{1000, IPP_JSTATE_COMPLETED, 1000}}, {38, 45}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostilePrinter::Behaviour behaviour;
    behaviour.attributes = [](ipp_t* answer) {
      int dpi = 300;
      ippAddResolutions(answer, IPP_TAG_PRINTER, "pwg-raster-document-resolution-supported", 1, IPP_RES_PER_INCH, &dpi,
                        &dpi);
      const char* ready[] = {"oe_address-label_1.25x3.5in", "na_letter_8.5x11in"};
      ippAddStrings(answer, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-ready", 2, nullptr, ready);
    };
    const std::vector<JobSays> jobs = c.jobs;
    behaviour.jobReport = [jobs](int job, bool documentDone, int& state, int& impressions) {
      const JobSays& says = jobs.at(static_cast<std::size_t>(std::min<int>(job, static_cast<int>(jobs.size())) - 1));
      state = documentDone ? says.state : IPP_JSTATE_PROCESSING;
      impressions = documentDone ? says.impressions : says.whileSent;
    };
    HostilePrinter printer(behaviour);
    ASSERT_TRUE(printer.Started());
    PagePrinterRequest request;
    request.target = printer.Uri();
    request.sheet = c.sheet;

    // The run's steps, and where each label ends in its bytes.
    std::vector<std::string> steps;
    for (const auto& step : RunHeaderSteps(PrinterKind::Epson)) steps.push_back(step.bytes);
    GraphicBitmap bitmap{};
    bitmap.fill(0x81);
    const BandImage bands = TransposeBands(bitmap);
    const LabelLines text{PadLabelLine("REPORTED"), PadLabelLine("PAGES"), PadLabelLine(""), PadLabelLine("")};
    std::vector<std::uint64_t> ends{0};  // ends[k]: the bytes through label k
    std::uint64_t bytes = steps[0].size() + steps[1].size();
    for (int k = 0; k < c.labels; ++k) {
      for (const auto& step : LabelSteps(bands, text, PrinterKind::Epson)) {
        steps.push_back(step.bytes);
        bytes += step.bytes.size();
      }
      ends.push_back(bytes);
    }

    const StepsReplay replay(steps);
    auto connection = pages::OpenPagePrinter(request);
    connection->SetReplay(&replay);
    const auto labelsConfirmed = [&] {
      const auto at = std::find(ends.begin(), ends.end(), connection->ConfirmedBytes().value_or(~0ull));
      return at == ends.end() ? 9999 : static_cast<std::size_t>(at - ends.begin());
    };
    for (std::size_t k = 0; k < steps.size(); ++k) {
      // The printer is asked again while pages stream out once half a second has passed.
      if (k == RunHeaderStepCount + static_cast<std::size_t>(c.pauseBefore - 1) * StepsPerLabel)
        std::this_thread::sleep_for(600ms);
      connection->Write({reinterpret_cast<const std::uint8_t*>(steps[k].data()), steps[k].size()});
    }
    std::vector<std::size_t> confirmed{labelsConfirmed()};
    while (confirmed.size() < c.confirmed.size()) {
      try {
        connection->Close();
      } catch (const DeviceError&) {
      }
      confirmed.push_back(labelsConfirmed());
    }
    EXPECT_EQ(confirmed, c.confirmed);
    EXPECT_FALSE(connection->ConfirmsOnlyWhole());
    EXPECT_EQ(printer.Asked(IPP_OP_CREATE_JOB), c.jobsMade);
  }
}

}  // namespace
}  // namespace tagsmith::testing
