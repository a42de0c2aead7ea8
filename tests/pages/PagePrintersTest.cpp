// Printing through real printer applications: LPrint with its LabelWriter driver on a
// socket device that points at a listener of ours. What the driver sends is decoded and
// each label compared with the label's dot grid, placed as the media choice places it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "Harness.h"
#include "PrinterApps.h"
#include "ServerFixtures.h"
#include "ZplDecode.h"

#include <cups/cups.h>
#include <stdlib.h>
#include <unistd.h>
#include <signal.h>
#include "FakePrinter.h"
#include "LibraryFixture.h"
#include "ProgramRun.h"
#include "TempDir.h"
#include "commands/BatchPrint.h"
#include "commands/MergeFile.h"
#include "core/LabelStream.h"
#include "core/TransposeBands.h"
#include "host/HostPrinterPort.h"
#include "wizard/Steps.h"
#include "pages/IppPrinter.h"
#include "pages/PageRaster.h"
#include "render/DotOutput.h"

namespace tagsmith::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  void Add(int x, int y) {
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x);
    bottom = std::max(bottom, y);
  }
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

// A graphic with a frame and a diagonal, so that a turn or a mirror shows.
GraphicBitmap TestGraphic() {
  GraphicBitmap bitmap{};
  auto set = [&](int row, int column) { bitmap[static_cast<std::size_t>(row * 11 + column / 8)] |= static_cast<std::uint8_t>(0x80 >> (column % 8)); };
  for (int c = 0; c < 88; ++c) {
    set(0, c);
    set(51, c);
  }
  for (int r = 0; r < 52; ++r) {
    set(r, 0);
    set(r, 87);
    set(r, r);
  }
  return bitmap;
}

std::vector<std::string> StreamSteps(PrinterKind kind, int count, const LabelLines& text) {
  const LabelStream stream(TransposeBands(TestGraphic()), text, kind, count);
  std::vector<std::string> steps;
  for (std::size_t k = 0; k < stream.size(); ++k) steps.push_back(stream[k].bytes);
  return steps;
}

LabelLines Text(const char* first, const char* second) {
  return {PadLabelLine(first), PadLabelLine(second), PadLabelLine(""), PadLabelLine("")};
}

// The page our raster makes for the label, as rows of pixels.
PrintedLabel ExpectedPage(const DotGrid& label, const pages::PagePlan& plan) {
  const pages::PageSize size = pages::PageSizeFor(plan.placement.media, plan.xDpi, plan.yDpi);
  pages::PageRaster page(size, plan.placement);
  page.Draw(label);
  PrintedLabel expected;
  expected.width = size.width;
  std::vector<std::uint8_t> line(static_cast<std::size_t>(size.BytesPerLine()));
  for (int y = 0; y < size.height; ++y) {
    page.Line(y, line.data());
    std::vector<bool> row(static_cast<std::size_t>(size.width));
    for (int x = 0; x < size.width; ++x) row[static_cast<std::size_t>(x)] = (line[static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
    expected.rows.push_back(std::move(row));
  }
  return expected;
}

Box InkBox(const PrintedLabel& label) {
  Box box;
  for (int y = 0; y < static_cast<int>(label.rows.size()); ++y)
    for (int x = 0; x < label.width; ++x)
      if (label.At(x, y)) box.Add(x, y);
  return box;
}

// The printed label holds exactly the expected page's ink, wherever the driver put its
// first column and line; and sampled at each grid cell's centre it is the label's grid.
void ExpectSameLabel(const PrintedLabel& printed, const DotGrid& label, const pages::PagePlan& plan) {
  const PrintedLabel expected = ExpectedPage(label, plan);
  const Box want = InkBox(expected);
  const Box got = InkBox(printed);
  ASSERT_GE(got.right, 0) << "a blank label";
  ASSERT_EQ(got.Width(), want.Width());
  ASSERT_EQ(got.Height(), want.Height());
  const int dx = got.left - want.left;
  const int dy = got.top - want.top;
  int wrong = 0;
  for (int y = want.top; y <= want.bottom; ++y)
    for (int x = want.left; x <= want.right; ++x) wrong += expected.At(x, y) != printed.At(x + dx, y + dy);
  EXPECT_EQ(wrong, 0);
  // Independently of the raster: the pixel under each dot's centre is ink, and so is
  // none under the centre of a blank cell whose neighbours are blank too.
  const pages::Placement& place = plan.placement;
  const double pxPerIn = plan.xDpi / 2540.0;
  int differ = 0;
  for (int cy = 0; cy < render::LabelGridRows; ++cy) {
    for (int cx = 0; cx < render::LabelGridColumns; ++cx) {
      const double along = (cx + 0.5) / render::LabelGridColumns, up = (cy + 0.5) / render::LabelGridRows;
      const double px = place.turned ? (place.x + place.width * (1 - up)) * pxPerIn : (place.x + place.width * along) * pxPerIn;
      const double py = place.turned ? (place.y + place.height * along) * pxPerIn : (place.y + place.height * up) * pxPerIn;
      bool neighbours = false;
      for (int ny = cy - 1; ny <= cy + 1; ++ny)
        for (int nx = cx - 1; nx <= cx + 1; ++nx) neighbours = neighbours || label.At(nx, ny);
      const bool inked = printed.At(static_cast<int>(px) + dx, static_cast<int>(py) + dy);
      if (label.At(cx, cy)) differ += !inked;
      else if (!neighbours) differ += inked;
    }
  }
  EXPECT_EQ(differ, 0);
}

class LprintTest : public LprintFixture {
 protected:
  void SetUp() override {
    LprintFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(AddPrinter("lw", device_, "dymo_lw-450"));
  }

  using LprintFixture::Request;
  PagePrinterRequest Request() const { return Request("lw"); }

  std::vector<PrintedLabel> Printed() {
    EXPECT_TRUE(device_.WaitQuiet(20s)) << "nothing reached the printer";
    std::string error;
    auto labels = DecodeLabelWriter(device_.Received(), error);
    EXPECT_EQ(error, "");
    return labels;
  }

  static DotGrid GridOf(const std::vector<std::string>& steps, std::size_t label) {
    std::string all;
    for (const auto& s : steps) all += s;
    const auto bytes = Bytes(all);
    return render::LabelGridsOf(bytes, std::nullopt).at(label);
  }

  AppSocketListener device_;
};

TEST_F(LprintTest, EachLabelArrivesOnceAsItsPageTurnedOntoTheAddressLabel) {
  const pages::PrinterFacts facts = pages::QueryPrinter(Request());
  EXPECT_EQ(facts.makeAndModel, "DYMO LabelWriter 450");
  std::string why;
  const auto plan = pages::PlanPages(facts, std::nullopt, why);
  ASSERT_TRUE(plan) << why;
  EXPECT_EQ(plan->placement.media.name, "oe_address-label_1.25x3.5in");
  EXPECT_TRUE(plan->placement.turned);
  EXPECT_EQ(plan->xDpi, 300);

  const auto steps = StreamSteps(PrinterKind::Ibm, 3, Text("TAGSMITH STUDIO", "LABEL PRINTER"));
  auto printer = pages::OpenPagePrinter(Request());
  for (const auto& step : steps) printer->Write(Bytes(step));
  printer->Close();
  const auto labels = Printed();
  ASSERT_EQ(labels.size(), 3u);
  const DotGrid grid = GridOf(steps, 0);
  for (const auto& label : labels) ExpectSameLabel(label, grid, *plan);
}

// The order form (a text document) is one page, scaled down to the label.
TEST_F(LprintTest, TheOrderFormIsOnePage) {
  auto printer = pages::OpenPagePrinter(Request());
  printer->SetTextDocument();
  std::uint64_t sentBytes = 0;
  for (const auto& step : OrderFormSteps()) {
    std::string text;
    for (char c : step.bytes) text += c == '\r' ? std::string("\r\n") : std::string(1, c);
    // Text mode's CR LF, as the printer stream sends it.
    std::string sent;
    for (std::size_t k = 0; k < text.size(); ++k)
      if (!(text[k] == '\n' && k >= 2 && text[k - 1] == '\n' && text[k - 2] == '\r')) sent += text[k];
    printer->Write(Bytes(sent));
    sentBytes += sent.size();
  }
  // It counts only whole, once the printer says the job is completed.
  EXPECT_TRUE(printer->ConfirmsOnlyWhole());
  EXPECT_EQ(printer->ConfirmedBytes(), 0u);
  printer->Close();
  EXPECT_EQ(printer->ConfirmedBytes(), sentBytes);
  const auto labels = Printed();
  ASSERT_EQ(labels.size(), 1u);
  const Box ink = InkBox(labels[0]);
  ASSERT_GE(ink.right, 0);
  // Its lines of text, from the first to the last, are bands of ink one under the other.
  // The form is wider than long (its lines reach 8 in), so its lines run along the ink's
  // longer side: turned onto the label, they stand across the page.
  const bool turned = ink.bottom - ink.top > ink.right - ink.left;
  int bands = 0;
  bool before = false;
  const int from = turned ? ink.left : ink.top, to = turned ? ink.right : ink.bottom;
  for (int across = from; across <= to; ++across) {
    bool any = false;
    if (turned)
      for (int y = ink.top; y <= ink.bottom && !any; ++y) any = labels[0].At(across, y);
    else
      for (int x = ink.left; x <= ink.right && !any; ++x) any = labels[0].At(x, across);
    bands += any && !before;
    before = any;
  }
  int written = 0;
  for (const auto& step : OrderFormSteps()) written += step.bytes.find_first_not_of(" \r\n\x1b@") != std::string::npos;
  // (an underlined line may show its rule apart from its letters)
  EXPECT_GE(bands, written);
  EXPECT_LE(bands, 2 * written);
}

TEST_F(LprintTest, TagsmithPrintSendsDistinctRecordsAsPagesAndSaysTheyPrinted) {
  const ProgramRun run = RunTagsmith({"print", "--library", SampleLibrary(), "--graphic",
                                      "STAR", "--line", "ONE", "--count", "2", "--printer", "epson", "--to",
                                      server_->Uri("lw"), "-q"},
                                     testing::RunOptions().In(dir_.path()));
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(Printed().size(), 2u);
}

TEST_F(LprintTest, APausedPrinterIsNotReadyUntilResumed) {
  ASSERT_TRUE(server_->Command("pause", "lw"));
  try {
    pages::OpenPagePrinter(Request());
    ADD_FAILURE() << "a paused printer was opened";
  } catch (const DeviceError& error) {
    EXPECT_EQ(error.code, ErrorDeviceTimeout) << error.what();
  }
  ASSERT_TRUE(server_->Command("resume", "lw"));
  const auto steps = StreamSteps(PrinterKind::Epson, 1, Text("RESUMED", ""));
  auto printer = pages::OpenPagePrinter(Request());
  for (const auto& step : steps) printer->Write(Bytes(step));
  printer->Close();
  EXPECT_EQ(Printed().size(), 1u);
}

// What the device error trap does with an operation: after a failure, `between` (the
// user at the pop-up), then the same operation again. The codes of the failures.
std::vector<ErrorCode> Trapped(const std::function<void()>& operation, const std::function<void(ErrorCode)>& between,
                               int limit = 20) {
  std::vector<ErrorCode> codes;
  for (int k = 0; k < limit; ++k) {
    try {
      operation();
      return codes;
    } catch (const DeviceError& error) {
      codes.push_back(error.code);
      between(error.code);
    }
  }
  ADD_FAILURE() << "still failing after " << limit << " tries";
  return codes;
}

// Labels that differ, so that each printed one can be told apart.
std::vector<std::string> DistinctLabels(int count, std::vector<DotGrid>& grids) {
  const BandImage bands = TransposeBands(TestGraphic());
  std::vector<std::string> steps;
  for (const auto& step : RunHeaderSteps(PrinterKind::Epson)) steps.push_back(step.bytes);
  std::string all = steps[0] + steps[1];
  for (int k = 0; k < count; ++k) {
    std::string label;
    for (const auto& step : LabelSteps(bands, Text(("LABEL " + std::to_string(k + 1)).c_str(), "OF MANY"), PrinterKind::Epson)) {
      steps.push_back(step.bytes);
      label += step.bytes;
    }
    const std::string alone = steps[0] + steps[1] + label;
    grids.push_back(render::LabelGridsOf(Bytes(alone),
                                         PrinterKind::Epson)
                        .at(0));
  }
  return steps;
}

// Which of the grids the printed label shows (its ink, wherever the driver put it), or -1.
int WhichLabel(const PrintedLabel& printed, const std::vector<DotGrid>& grids, const pages::PagePlan& plan) {
  const Box got = InkBox(printed);
  for (std::size_t k = 0; k < grids.size(); ++k) {
    const PrintedLabel expected = ExpectedPage(grids[k], plan);
    const Box want = InkBox(expected);
    if (got.Width() != want.Width() || got.Height() != want.Height()) continue;
    bool same = true;
    for (int y = want.top; y <= want.bottom && same; ++y)
      for (int x = want.left; x <= want.right && same; ++x)
        same = expected.At(x, y) == printed.At(x + got.left - want.left, y + got.top - want.top);
    if (same) return static_cast<int>(k);
  }
  return -1;
}

// The job is cancelled at the printer after its first page has printed: the next try
// sends a new job with the pages the printer did not report printed, made again from
// the job's steps, and nothing twice.
// The grid whose page differs least from the printed label.
int WhichLabelNearly(const PrintedLabel& printed, const std::vector<DotGrid>& grids, const pages::PagePlan& plan) {
  const Box got = InkBox(printed);
  int best = -1, fewest = 1 << 30;
  for (std::size_t k = 0; k < grids.size(); ++k) {
    const PrintedLabel expected = ExpectedPage(grids[k], plan);
    const Box want = InkBox(expected);
    int wrong = 0;
    for (int y = want.top; y <= want.bottom; ++y)
      for (int x = want.left; x <= want.right; ++x)
        wrong += expected.At(x, y) != printed.At(x + got.left - want.left, y + got.top - want.top);
    if (wrong < fewest) {
      fewest = wrong;
      best = static_cast<int>(k);
    }
  }
  return best;
}

TEST_F(LprintTest, AJobCancelledAtThePrinterIsSentAgainFromTheFirstPageNotPrinted) {
  std::vector<DotGrid> grids;
  const auto steps = DistinctLabels(5, grids);
  const StepsReplay replay(steps);
  pages::PagePlan plan;
  ASSERT_TRUE(PlanFor(Request(), plan));

  auto printer = pages::OpenPagePrinter(Request());
  printer->SetReplay(&replay);
  std::vector<ErrorCode> codes;
  const std::size_t firstPageDone = RunHeaderStepCount + StepsPerLabel;  // steps up to label 1's feed
  for (std::size_t k = 0; k < steps.size(); ++k) {
    if (k == firstPageDone) {
      // Label 1 has reached the device: now the job is cancelled there.
      ASSERT_TRUE(device_.WaitQuiet(10s));
      ASSERT_TRUE(server_->CancelAll("lw"));
    }
    const std::string& step = steps[k];
    const auto more = Trapped([&] { printer->Write(Bytes(step)); },
                              [](ErrorCode) {});
    codes.insert(codes.end(), more.begin(), more.end());
  }
  const auto more = Trapped([&] { printer->Close(); }, [](ErrorCode) {});
  codes.insert(codes.end(), more.begin(), more.end());
  // The cancelled job shows as a failure (its stream cut off, or the job found
  // cancelled), after which the new job goes out.
  EXPECT_FALSE(codes.empty()) << "the cancelled job went unseen\n" << server_->LogText();

  std::vector<int> printed;
  ASSERT_TRUE(device_.WaitQuiet(20s));
  for (const std::string& connection : device_.Connections()) {
    std::string error;
    for (const auto& label : DecodeLabelWriter(connection, error)) printed.push_back(WhichLabel(label, grids, plan));
    EXPECT_EQ(error, "");
  }
  EXPECT_EQ(printed, (std::vector<int>{0, 1, 2, 3, 4})) << server_->LogText();
}

// The first job is cancelled at the printer once `step` output steps have gone through
// and `cancel` says so; everything else passes to the printer's own port. What the
// connection reports as confirmed is noted each time it says it grew.
class CancelledOnce final : public PrinterPort {
 public:
  CancelledOnce(PrinterPort& inner, std::size_t step, std::function<void()> cancel)
      : inner_(inner), step_(step), cancel_(std::move(cancel)) {}
  std::unique_ptr<PrinterConnection> Open() override { return std::make_unique<Connection>(inner_.Open(), *this); }
  void SetWaitCheck(std::function<void()> check) override { inner_.SetWaitCheck(std::move(check)); }

  struct Seen {
    std::uint64_t confirmed;
    std::uint64_t written;  // the bytes of the steps handed over so far, the one on its way included
  };
  std::vector<Seen> grew;

 private:
  struct Connection final : PrinterConnection {
    Connection(std::unique_ptr<PrinterConnection> inner, CancelledOnce& port) : inner(std::move(inner)), port(port) {}
    void Write(std::span<const std::uint8_t> bytes) override {
      if (!port.cancelled_ && steps == port.step_) {
        port.cancelled_ = true;
        port.cancel_();
      }
      onItsWay = bytes.size();
      inner->Write(bytes);
      written += bytes.size();
      onItsWay = 0;
      ++steps;
    }
    void Close() override { inner->Close(); }
    void SetReplay(const JobReplay* replay) override { inner->SetReplay(replay); }
    std::optional<std::uint64_t> ConfirmedBytes() const override { return inner->ConfirmedBytes(); }
    bool ConfirmsOnlyWhole() const override { return inner->ConfirmsOnlyWhole(); }
    void SetConfirmWatch(std::function<void()> grew) override {
      inner->SetConfirmWatch([this, grew] {
        port.grew.push_back({inner->ConfirmedBytes().value_or(0), written + onItsWay});
        grew();
      });
    }
    std::unique_ptr<PrinterConnection> inner;
    CancelledOnce& port;
    std::size_t steps = 0;
    std::uint64_t written = 0, onItsWay = 0;
  };
  PrinterPort& inner_;
  std::size_t step_;
  std::function<void()> cancel_;
  bool cancelled_ = false;
};

// The records of a list printed by the batch printer through the page printer module,
// one label each.
class CancelledRun {
 public:
  CancelledRun(const fs::path& folder, int records) {
    Library.WriteTo(folder);
    library = std::make_unique<PrintLibrary>(LocateLibrary(folder));
    std::string csv = "line1,line2\n";
    for (int k = 1; k <= records; ++k) csv += "RECORD " + std::to_string(k) + ",OF " + std::to_string(records) + "\n";
    std::ofstream(folder / "list.csv") << csv;
    list = std::make_unique<MergeFile>((folder / "list.csv").string());
    settings.kind = PrinterKind::Epson;
    settings.graphic = "STAR";
    // The stream the same run makes, for the labels' grids and where each label ends.
    testing::FakePrinter stream;
    Send(stream, {});
    grids = render::LabelGridsOf({reinterpret_cast<const std::uint8_t*>(stream.bytes.data()), stream.bytes.size()},
                                 PrinterKind::Epson);
    std::uint64_t end = 0;
    for (std::size_t k = 0; k < stream.steps.size(); ++k) {
      end += stream.steps[k].size();
      if (k >= RunHeaderStepCount && (k - RunHeaderStepCount + 1) % StepsPerLabel == 0) labelEnds.push_back(end);
    }
  }

  SendOutcome Send(PrinterPort& port, const SendHooks& hooks) {
    ProblemList problems;
    LabelMaker maker(*library, rules, settings, "list.csv", problems);
    const CheckSummary summary = CheckRecords(*list, maker, 1);
    EXPECT_TRUE(problems.Empty());
    return SendLabels(*list, maker, port, PrinterKind::Epson, 1, summary.labels, hooks);
  }

  // The first step of the label after the first `labels`.
  static std::size_t StepAfter(std::size_t labels) { return RunHeaderStepCount + labels * StepsPerLabel; }

  const testing::LibraryFixture Library{"GRTEST.DAT", {"STAR"}};
  LineRules rules{TextOptions{}};
  PrintSettings settings;
  std::unique_ptr<PrintLibrary> library;
  std::unique_ptr<MergeFile> list;
  std::vector<DotGrid> grids;
  std::vector<std::uint64_t> labelEnds;  // in the run's bytes
};

class LprintCancelTest : public LprintTest {
 protected:
  // The most pages any job of the printer not yet ended reports printed.
  int ImpressionsReported(const std::string& printer) {
    const std::string uri = server_->Uri(printer);
    char scheme[16], user[64], host[256], resource[256];
    int port = 0;
    httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user, host, sizeof host, &port,
                    resource, sizeof resource);
    http_t* http = httpConnect2(host, port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 5000, nullptr);
    if (!http) return -1;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-impressions-completed");
    ipp_t* response = cupsDoRequest(http, request, resource);
    int most = -1;
    for (ipp_attribute_t* a = ippFindAttribute(response, "job-impressions-completed", IPP_TAG_INTEGER); a;
         a = ippFindNextAttribute(response, "job-impressions-completed", IPP_TAG_INTEGER))
      most = std::max(most, ippGetInteger(a, 0));
    ippDelete(response);
    httpClose(http);
    return most;
  }

  // Once the printer reports the first pages printed and they have arrived, every job of
  // the printer is cancelled.
  std::function<void()> CancelOnceArrived(std::size_t pages, const std::string& printer = "lw") {
    AppSocketListener& device = printer == "lw" ? device_ : zebra_;
    return [this, pages, printer, &device] {
      const auto until = std::chrono::steady_clock::now() + 20s;
      while (ImpressionsReported(printer) < static_cast<int>(pages) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
      EXPECT_EQ(ImpressionsReported(printer), static_cast<int>(pages));
      EXPECT_TRUE(device.WaitQuiet(10s));
      EXPECT_TRUE(server_->CancelAll(printer));
      // Past the half second after which the next page written looks at the job again.
      std::this_thread::sleep_for(600ms);
    };
  }

  // Which of the run's labels arrived, connection by connection.
  std::vector<std::vector<int>> Arrived(const std::vector<DotGrid>& grids, std::size_t connections = 1) {
    std::string why;
    const auto plan = pages::PlanPages(pages::QueryPrinter(Request()), std::nullopt, why);
    EXPECT_TRUE(plan) << why;
    // LPrint calls a job completed once its pages are in the device's socket, which can
    // be before the device of a resent job has been connected to at all.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (device_.Connections().size() < connections && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(device_.WaitQuiet(20s));
    std::vector<std::vector<int>> arrived;
    for (const std::string& connection : device_.Connections()) {
      std::string error;
      arrived.emplace_back();
      for (const auto& label : DecodeLabelWriter(connection, error)) arrived.back().push_back(WhichLabel(label, grids, *plan));
      EXPECT_EQ(error, "");
    }
    return arrived;
  }

  TempDir listDir_;
  AppSocketListener zebra_;  // for a printer of sheets
};

// After the cancel a new job carries pages 4 to 6, each label arrives once, and what the
// run counted grew page by page, never past what had been written, never back.
TEST_F(LprintCancelTest, AfterACancelAfterPageThreeOfSixTheRestIsSentAgainAndEveryLabelCountsOnce) {
  CancelledRun run(listDir_.path(), 6);
  HostPrinterPort host(server_->Uri("lw"));
  CancelledOnce port(host, CancelledRun::StepAfter(3), CancelOnceArrived(3));
  SendHooks hooks;
  int failures = 0;
  hooks.onFailure = [&](const DeviceError&) {
    ++failures;
    return FailureChoice::Retry;
  };
  std::vector<std::uint64_t> progress;
  hooks.onLabel = [&](std::uint64_t sent, std::uint64_t total) {
    EXPECT_EQ(total, 6u);
    progress.push_back(sent);
  };
  const SendOutcome outcome = run.Send(port, hooks);
  EXPECT_TRUE(outcome.finished);
  EXPECT_FALSE(outcome.closeFailure.has_value());
  EXPECT_EQ(outcome.labelsSent, 6u);
  EXPECT_GE(failures, 1) << "the cancelled job went unseen";

  const auto arrived = Arrived(run.grids, 2);
  ASSERT_EQ(arrived.size(), 2u) << server_->LogText();
  EXPECT_EQ(arrived[0], (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(arrived[1], (std::vector<int>{3, 4, 5}));

  // The cancelled job's three pages were reported: the end of label 3 was confirmed, and
  // every count the connection gave ends a label, never before it was written.
  ASSERT_FALSE(port.grew.empty());
  bool third = false;
  for (std::size_t k = 0; k < port.grew.size(); ++k) {
    SCOPED_TRACE(k);
    const auto& seen = port.grew[k];
    EXPECT_NE(std::find(run.labelEnds.begin(), run.labelEnds.end(), seen.confirmed), run.labelEnds.end());
    EXPECT_LE(seen.confirmed, seen.written);
    if (k > 0) {
      EXPECT_GT(seen.confirmed, port.grew[k - 1].confirmed);
    }
    third = third || seen.confirmed == run.labelEnds[2];
  }
  EXPECT_TRUE(third);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 6u);
}

// Stopped at the cancel, the run counts exactly the pages that arrived, sends nothing
// more, and goes on at record 4.
TEST_F(LprintCancelTest, StoppedAfterACancelAfterPageThreeOfSixTheRunCountsTheThreeThatArrived) {
  CancelledRun run(listDir_.path(), 6);
  HostPrinterPort host(server_->Uri("lw"));
  CancelledOnce port(host, CancelledRun::StepAfter(3), CancelOnceArrived(3));
  const SendOutcome outcome = run.Send(port, {});
  EXPECT_TRUE(outcome.failure || outcome.closeFailure);
  EXPECT_EQ(outcome.labelsSent, 3u);
  EXPECT_EQ(outcome.nextRecord, 4u);
  EXPECT_EQ(outcome.nextRecordLabelsSent, 0u);
  std::this_thread::sleep_for(500ms);  // anything sent after the stop would have come by now
  const auto arrived = Arrived(run.grids);
  ASSERT_EQ(arrived.size(), 1u) << server_->LogText();
  EXPECT_EQ(arrived[0], (std::vector<int>{0, 1, 2}));
}

// A printer whose device is not there: `tagsmith print` stops with nothing counted, in
// the words of a page printer.
TEST_F(LprintCancelTest, TagsmithPrintToAPrinterWhoseDeviceIsGoneCountsNothing) {
  ASSERT_TRUE(server_->AddPrinter("gone", FreePort(), "dymo_lw-450"));
  std::ofstream(listDir_.path() / "list.csv") << "line1\nA\nB\nC\n";
  const ProgramRun run = RunTagsmith({"print", "--library", SampleLibrary(), "--graphic", "STAR", "--merge",
                                      (listDir_.path() / "list.csv").string(), "--printer", "epson", "--to",
                                      server_->Uri("gone"), "-q"},
                                     RunOptions().In(listDir_.path()));
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.errors.find("tagsmith print: the printer reported 0 of 3 labels printed\n"
                            "tagsmith print: record 1 comes next: go on with --from-record 1\n"),
            std::string::npos)
      << run.errors;
}

// On a stock a page is a sheet. LPrint's 4 in Zebra driver takes Letter sheets of
// letter-2x10 (20 places; 18 on the first, whose first 2 are used): 45 labels are sheets of
// 18, 20 and 7. The job cancelled after the second sheet: the sheet not reported printed
// goes again, laid out as the same run lays it out uncancelled, and the first two do not;
// stopped there, the 38 labels of the two printed sheets count.
TEST_F(LprintCancelTest, OnAStockTheSheetsNotReportedPrintedGoAgainAndThePrintedOnesCount) {
  ASSERT_TRUE(AddPrinter("zebra", zebra_, "zpl_4inch-203dpi-dt"));
  CancelledRun run(listDir_.path(), 45);
  HostPrinterPort host(server_->Uri("zebra"));
  host.SetSheet(SheetRequest{"letter-2x10", 2, 0, 0});
  auto sheetsOf = [&](const std::string& bytes) {
    std::string error;
    std::vector<std::vector<std::vector<bool>>> sheets;
    for (const ZplLabel& format : DecodeZpl(bytes, error)) sheets.push_back(format.label.rows);
    EXPECT_EQ(error, "");
    return sheets;
  };
  const SendOutcome whole = run.Send(host, {});
  ASSERT_TRUE(whole.finished);
  EXPECT_EQ(whole.labelsSent, 45u);
  ASSERT_TRUE(zebra_.WaitQuiet(20s));
  const auto sheets = sheetsOf(zebra_.Received());
  ASSERT_EQ(sheets.size(), 3u);
  EXPECT_NE(sheets[0], sheets[1]);

  CancelledOnce resent(host, CancelledRun::StepAfter(38), CancelOnceArrived(2, "zebra"));
  SendHooks retry;
  retry.onFailure = [](const DeviceError&) { return FailureChoice::Retry; };
  const SendOutcome again = run.Send(resent, retry);
  EXPECT_TRUE(again.finished);
  EXPECT_EQ(again.labelsSent, 45u);
  ASSERT_TRUE(zebra_.WaitQuiet(20s));
  // Which of the uncancelled run's sheets each job got (the driver's connections that
  // only ask for the printer's status left out).
  auto jobs = [&] {
    std::vector<std::vector<int>> found;
    for (const std::string& connection : zebra_.Connections()) {
      const auto got = sheetsOf(connection);
      if (got.empty()) continue;
      found.emplace_back();
      for (const auto& sheet : got)
        found.back().push_back(static_cast<int>(std::find(sheets.begin(), sheets.end(), sheet) - sheets.begin()));
    }
    return found;
  };
  EXPECT_EQ(jobs(), (std::vector<std::vector<int>>{{0, 1, 2}, {0, 1}, {2}})) << server_->LogText();
  // What was confirmed ended the labels of whole sheets: 18, then 38, then all 45.
  const std::vector<std::uint64_t> sheetEnds{run.labelEnds[17], run.labelEnds[37], run.labelEnds[44]};
  bool second = false;
  for (const auto& seen : resent.grew) {
    EXPECT_NE(std::find(sheetEnds.begin(), sheetEnds.end(), seen.confirmed), sheetEnds.end()) << seen.confirmed;
    second = second || seen.confirmed == sheetEnds[1];
  }
  EXPECT_TRUE(second);

  CancelledOnce stopped(host, CancelledRun::StepAfter(38), CancelOnceArrived(2, "zebra"));
  const SendOutcome part = run.Send(stopped, {});
  EXPECT_FALSE(part.finished && !part.closeFailure);
  EXPECT_EQ(part.labelsSent, 38u);
  EXPECT_EQ(part.nextRecord, 39u);
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(zebra_.WaitQuiet(20s));
  EXPECT_EQ(jobs(), (std::vector<std::vector<int>>{{0, 1, 2}, {0, 1}, {2}, {0, 1}})) << server_->LogText();
}

TEST_F(LprintTest, TheWizardShowsTheTimeoutPopUpWhilePausedAndPrintsEachLabelOnceAfterTheResume) {
  ASSERT_TRUE(server_->Command("pause", "lw"));
  HostPrinterPort port(server_->Uri("lw"));
  Harness h;
  h.UsePrinter(port);
  h.state().Bitmap = TestGraphic();
  h.state().Printer = PrinterKind::Ibm;
  h.state().LabelCount = 3;
  h.state().LabelText = Text("PAUSED", "THEN RESUMED");
  std::string popup;
  h.terminal.Then([&] {
    popup = h.Text(10, 14, 53);
    EXPECT_TRUE(server_->Command("resume", "lw"));
  });
  h.terminal.Type("x");
  EXPECT_FALSE(h.Run(Step::PrintRun));  // waits at PRESS ANY KEY TO CONTINUE
  EXPECT_EQ(popup, "  DEVICE TIMEOUT-PUT PRINTER ONLINE & PRESS ANY KEY  ");
  EXPECT_EQ(h.Text(24, 27, 25), "PRESS ANY KEY TO CONTINUE");
  EXPECT_EQ(Printed().size(), 3u);
}

// LPrint's Zebra ZPL driver at 203 dpi on a 2 in roll, beside the LabelWriter: each
// page arrives as a ~DG graphic recalled by one ^XA ... ^XZ format.
class ZebraTest : public LprintTest {
 protected:
  void SetUp() override {
    LprintTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(AddPrinter("zebra", zebra_, "zpl_2inch-203dpi-dt"));
    ASSERT_TRUE(PlanFor(Request("zebra"), plan_));
  }

  // Each format the driver sent, checked to print once.
  std::vector<PrintedLabel> ZebraPrinted() {
    EXPECT_TRUE(zebra_.WaitQuiet(20s)) << "nothing reached the printer\n" << server_->LogText();
    std::string error;
    const auto formats = DecodeZpl(zebra_.Received(), error);
    EXPECT_EQ(error, "");
    std::vector<PrintedLabel> labels;
    for (const ZplLabel& format : formats) {
      EXPECT_EQ(format.quantity, 1);
      labels.push_back(format.label);
    }
    return labels;
  }

  AppSocketListener zebra_;
  pages::PagePlan plan_;
};

// The driver offers the 4 x 6 in label: the 4.5 x 1 in label fits best turned, its
// length along the 6 in (6 / 4.5 = 133%, less the margins), its height then 1.33 in of
// the 4 in across.
TEST_F(ZebraTest, TagsmithPrintSendsEachRecordOnceAsItsPage) {
  EXPECT_EQ(plan_.placement.media.name, "na_index-4x6_4x6in");
  EXPECT_EQ(plan_.xDpi, 203);
  EXPECT_EQ(plan_.yDpi, 203);
  EXPECT_TRUE(plan_.placement.turned);
  EXPECT_NEAR(plan_.placement.scale, 6.0 / 4.5, 0.02);

  const fs::path list = dir_.path() / "list.csv";
  std::ofstream(list) << "line1,line2\nANN SMITH,1 ELM STREET\nBOB JONES,22 OAK AVENUE\nCY YOUNG,333 PINE ROAD\n";
  auto print = [&](const std::string& to) {
    return RunTagsmith({"print", "--library", SampleLibrary(), "--graphic", "STAR",
                        "--merge", list.string(), "--printer", "ibm", "--to", to, "-q"},
                       testing::RunOptions().In(dir_.path()));
  };
  const ProgramRun stream = print("-");
  ASSERT_EQ(stream.status, 0) << stream.errors;
  const std::vector<DotGrid> grids =
      render::LabelGridsOf(Bytes(stream.out), PrinterKind::Ibm);
  ASSERT_EQ(grids.size(), 3u);

  const ProgramRun run = print(server_->Uri("zebra"));
  EXPECT_EQ(run.status, 0) << run.errors;
  const auto labels = ZebraPrinted();
  std::vector<int> printed;
  for (const auto& label : labels) printed.push_back(WhichLabel(label, grids, plan_));
  EXPECT_EQ(printed, (std::vector<int>{0, 1, 2}));
  for (std::size_t k = 0; k < labels.size() && k < grids.size(); ++k) ExpectSameLabel(labels[k], grids[k], plan_);
}

TEST_F(ZebraTest, TheWizardPrintsEachLabelOnceThroughTheZebraDriver) {
  HostPrinterPort port(server_->Uri("zebra"));
  Harness h;
  h.UsePrinter(port);
  h.state().Bitmap = TestGraphic();
  h.state().Printer = PrinterKind::Epson;
  h.state().LabelCount = 2;
  h.state().LabelText = Text("TAGSMITH STUDIO", "ZEBRA 203 DPI");
  EXPECT_FALSE(h.Run(Step::PrintRun));  // waits at PRESS ANY KEY TO CONTINUE
  EXPECT_EQ(h.Text(24, 27, 25), "PRESS ANY KEY TO CONTINUE");
  const auto labels = ZebraPrinted();
  ASSERT_EQ(labels.size(), 2u);
  const DotGrid grid = GridOf(StreamSteps(PrinterKind::Epson, 2, Text("TAGSMITH STUDIO", "ZEBRA 203 DPI")), 0);
  for (const auto& label : labels) ExpectSameLabel(label, grid, plan_);
}

// A private CUPS scheduler with LabelWriter 450 queues of printer-driver-dymo.
class CupsQueue : public CupsFixture {};

// A CUPS queue with the LabelWriter 450 driver of printer-driver-dymo: CUPS turns the
// pages into the driver's raster (through its own filters, which draw them again), so
// each label is checked for its size and place and nearly every pixel.
TEST_F(CupsQueue, EachLabelArrivesOnceThroughTheLabelWriterDriver) {
  AppSocketListener device;
  ASSERT_TRUE(AddQueue("labelwriter", device));
  PagePrinterRequest request;
  request.target = "cups:labelwriter";
  pages::PagePlan plan;
  ASSERT_TRUE(PlanFor(request, plan));

  // tagsmith printers lists it, with what a label would get there.
  const ProgramRun listing = RunTagsmith({"printers"}, RunOptions().With(ProgramEnvironment()));
  EXPECT_EQ(listing.status, 0) << listing.out << listing.errors;
  EXPECT_EQ(listing.out.rfind("labelwriter  idle; a label: a page of ", 0), 0u)
      << listing.out;

  std::vector<DotGrid> grids;
  const auto steps = DistinctLabels(2, grids);
  const StepsReplay replay(steps);
  auto printer = pages::OpenPagePrinter(request);
  printer->SetReplay(&replay);
  for (const auto& step : steps) printer->Write(Bytes(step));
  printer->Close();
  ASSERT_TRUE(device.WaitQuiet(30s)) << cups_->Log();
  std::string error;
  const auto labels = DecodeLabelWriter(device.Received(), error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(labels.size(), 2u) << cups_->Log();
  for (std::size_t k = 0; k < labels.size(); ++k) {
    const PrintedLabel expected = ExpectedPage(grids[k], plan);
    const Box want = InkBox(expected);
    const Box got = InkBox(labels[k]);
    EXPECT_NEAR(got.Width(), want.Width(), 3) << k;
    EXPECT_NEAR(got.Height(), want.Height(), 3) << k;
    int wrong = 0, inked = 0;
    for (int y = want.top; y <= want.bottom; ++y)
      for (int x = want.left; x <= want.right; ++x) {
        inked += expected.At(x, y);
        wrong += expected.At(x, y) != labels[k].At(x + got.left - want.left, y + got.top - want.top);
      }
    EXPECT_LT(wrong, inked / 20) << "label " << k << ": " << wrong << " of " << inked << " inked pixels differ";
    // And it is that label, not the other one.
    EXPECT_EQ(WhichLabelNearly(labels[k], grids, plan), static_cast<int>(k));
  }
}

// The quit key while the wizard waits for the job to complete (CUPS's filters take
// seconds): the program quits at once, and the job is cancelled rather than printed.
TEST_F(CupsQueue, F10WhileTheJobIsWaitedForQuitsAndCancelsTheJob) {
  AppSocketListener device;
  ASSERT_TRUE(AddQueue("labelwriter", device));

  HostPrinterPort host("cups:labelwriter");
  // The user presses F10 a few looks into the wait for the job.
  QuitKeyOnWait port(host, 5);
  // The harness's printer stream lets go of the port as the harness ends: it ends first.
  Harness h;
  port.h = &h;
  h.UsePrinter(port);
  h.state().Bitmap = TestGraphic();
  h.state().Printer = PrinterKind::Epson;
  h.state().LabelCount = 3;
  h.state().LabelText = Text("NEVER", "PRINTED");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(h.Run(Step::PrintRun));  // the program ended through its quit path
  EXPECT_EQ(port.waits, 5);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // Cancelled: once CUPS lists no job, the device has got no label.
  bool queueEmpty = false;
  for (int k = 0; k < 100 && !queueEmpty; ++k) {
    const ProgramRun jobs = RunProgram({"lpstat", "-o"}, RunOptions().With(ProgramEnvironment()));
    queueEmpty = jobs.status == 0 && jobs.out.empty();
    if (!queueEmpty) std::this_thread::sleep_for(200ms);
  }
  EXPECT_TRUE(queueEmpty);
  std::this_thread::sleep_for(500ms);
  std::string error;
  EXPECT_EQ(DecodeLabelWriter(device.Received(), error).size(), 0u) << cups_->Log();
}

// A CUPS class of three LabelWriter queues, each on its own listener that takes its
// bytes slowly: tagsmith print --job-size 2 sends nine distinct records as five jobs,
// which the class shares out, several printing at the same time. Each label arrives
// exactly once, and the two of a job together.
TEST_F(CupsQueue, JobsOfAListAreSharedByAClassAndEachLabelArrivesOnce) {
  const AppSocketListener::Pace slow{1024, 20ms};
  AppSocketListener devices[3] = {AppSocketListener(slow), AppSocketListener(slow), AppSocketListener(slow)};
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(AddQueue("lw" + std::to_string(k), devices[k]));
  ASSERT_TRUE(AddClass("pool", {"lw0", "lw1", "lw2"}));
  PagePrinterRequest request;
  request.target = "cups:lw0";  // every member has the same driver and media
  pages::PagePlan plan;
  ASSERT_TRUE(PlanFor(request, plan));

  constexpr int Records = 9;
  std::string csv = "line1,line2\n";
  for (int k = 1; k <= Records; ++k) csv += "RECORD " + std::to_string(k) + ",OF " + std::to_string(k * 111) + "\n";
  const fs::path list = dir_.path() / "list.csv";
  std::ofstream(list) << csv;
  const Environment environment = ProgramEnvironment();
  const std::vector<std::string> common{"print", "--library", SampleLibrary(), "--graphic",
                                        "STAR", "--merge", list.string(), "--printer", "epson", "-q"};
  // The labels' grids, from the stream the same command makes.
  std::vector<std::string> toStream = common;
  toStream.insert(toStream.end(), {"--to", "-"});
  const ProgramRun stream = RunTagsmith(toStream, RunOptions().With(environment));
  ASSERT_EQ(stream.status, 0) << stream.errors;
  const std::vector<DotGrid> grids = render::LabelGridsOf(
      Bytes(stream.out), PrinterKind::Epson);
  ASSERT_EQ(grids.size(), static_cast<std::size_t>(Records));

  std::vector<std::string> toPool = common;
  toPool.insert(toPool.end(), {"--to", "cups:pool", "--job-size", "2"});
  const ProgramRun run = RunTagsmith(toPool, RunOptions().With(environment));
  EXPECT_EQ(run.status, 0) << run.errors << cups_->Log();

  std::vector<int> seen(Records, 0);
  int sharing = 0;
  for (auto& device : devices) {
    // The run ended once CUPS reported every job completed: what a printer got is there.
    if (!device.Received().empty()) {
      EXPECT_TRUE(device.WaitQuiet(10s));
    }
    std::string error;
    const auto labels = DecodeLabelWriter(device.Received(), error);
    EXPECT_EQ(error, "");
    sharing += !labels.empty();
    std::vector<int> which;
    for (const auto& label : labels) {
      which.push_back(WhichLabelNearly(label, grids, plan));
      ++seen.at(static_cast<std::size_t>(which.back()));
    }
    // A job's two labels go to one printer, one after the other.
    for (std::size_t k = 0; k < which.size(); ++k) {
      if (which[k] % 2 == 0 && which[k] + 1 < Records) {
        ASSERT_LT(k + 1, which.size()) << "label " << which[k] << " without its job's second";
        EXPECT_EQ(which[k + 1], which[k] + 1);
        ++k;
      }
    }
  }
  EXPECT_EQ(seen, std::vector<int>(Records, 1));
  EXPECT_GE(sharing, 2) << "the class sent every job to one printer";
  // Jobs in flight at once: two printers were taking a job's bytes at the same time.
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::chrono::steady_clock::time_point>> busy;
  for (auto& device : devices)
    for (const auto& times : device.Times()) busy.push_back(times);
  bool overlap = false;
  for (std::size_t a = 0; a < busy.size(); ++a)
    for (std::size_t b = a + 1; b < busy.size(); ++b)
      overlap = overlap || (busy[a].first < busy[b].second && busy[b].first < busy[a].second);
  EXPECT_TRUE(overlap) << "the printers of the class printed one at a time";
}

// A child of this process running PROGRAM, by its pid; 0 when there is none.
pid_t ChildRunning(const fs::path& program) {
  std::error_code error;
  const fs::path wanted = fs::canonical(program, error);
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    std::string line;
    pid_t parent = 0;
    while (std::getline(status, line))
      if (line.rfind("PPid:", 0) == 0) parent = static_cast<pid_t>(std::stol(line.substr(5)));
    if (parent != ::getpid()) continue;
    if (fs::read_symlink(entry.path() / "exe", error) == wanted) return static_cast<pid_t>(std::stol(name));
  }
  return 0;
}

// "record 3", "records 1 to 2 and 5 to 6": the records as a stopped run names them.
std::string RecordWords(const std::set<int>& records) {
  std::vector<std::pair<int, int>> ranges;
  for (int record : records) {
    if (!ranges.empty() && ranges.back().second + 1 == record) ranges.back().second = record;
    else ranges.emplace_back(record, record);
  }
  std::string text = records.size() == 1 ? "record " : "records ";
  for (std::size_t k = 0; k < ranges.size(); ++k) {
    if (k > 0) text += k + 1 == ranges.size() ? " and " : ", ";
    text += std::to_string(ranges[k].first);
    if (ranges[k].second != ranges[k].first) text += " to " + std::to_string(ranges[k].second);
  }
  return text;
}

// The line of standard error that starts so (after the program's prefix), without it.
std::string LineStarting(const std::string& errors, const std::string& start) {
  const std::string prefix = "tagsmith print: " + start;
  std::size_t at = 0;
  while (at < errors.size()) {
    const std::size_t end = std::min(errors.find('\n', at), errors.size());
    if (errors.compare(at, prefix.size(), prefix) == 0) return errors.substr(at + prefix.size(), end - at - prefix.size());
    at = end + 1;
  }
  return "";
}

// A class of three, one of which has lost its device (CUPS gives its job to another),
// and the second job is cancelled at the server while the others print theirs. The run
// names exactly the records that arrived, and the option it names prints the others:
// each label arrives once in all. A class whose printers have no media in common is
// refused, naming each one's media.
TEST_F(CupsQueue, AJobCancelledInAClassLeavesExactlyItsRecordsToPrintAgain) {
  const AppSocketListener::Pace slow{1024, 20ms};
  AppSocketListener devices[2] = {AppSocketListener(slow), AppSocketListener(slow)};
  AppSocketListener unused;
  ASSERT_TRUE(AddQueue("lw0", devices[0]));
  const std::string gone = "socket://127.0.0.1:" + std::to_string(FreePort()) + "/?contimeout=1";
  ASSERT_TRUE(cups_->Admin({"-p", "lw1", "-E", "-v", gone, "-m", LabelWriter450, "-o", "printer-error-policy=abort-job"}))
      << FileText(dir_.path() / "cups" / "lpadmin.out");
  ASSERT_TRUE(AddQueue("lw2", devices[1]));
  ASSERT_TRUE(AddClass("pool", {"lw0", "lw1", "lw2"}));
  PagePrinterRequest request;
  request.target = "cups:lw0";
  pages::PagePlan plan;
  ASSERT_TRUE(PlanFor(request, plan));

  constexpr int Records = 8;
  std::string csv = "line1,line2\n";
  for (int k = 1; k <= Records; ++k) csv += "RECORD " + std::to_string(k) + ",OF " + std::to_string(k * 111) + "\n";
  const fs::path list = dir_.path() / "list.csv";
  std::ofstream(list) << csv;
  const Environment environment = ProgramEnvironment();
  const std::vector<std::string> common{"print", "--library", SampleLibrary(), "--graphic", "STAR",
                                        "--merge", list.string(), "--printer", "epson", "-q"};
  std::vector<std::string> toStream = common;
  toStream.insert(toStream.end(), {"--to", "-"});
  const ProgramRun stream = RunTagsmith(toStream, RunOptions().With(environment));
  ASSERT_EQ(stream.status, 0) << stream.errors;
  const std::vector<DotGrid> grids = render::LabelGridsOf(Bytes(stream.out), PrinterKind::Epson);
  ASSERT_EQ(grids.size(), static_cast<std::size_t>(Records));
  // Each record's labels as they arrived at every listener so far.
  auto arrived = [&] {
    std::vector<int> seen(Records, 0);
    for (auto& device : devices) {
      if (!device.Received().empty()) {
        EXPECT_TRUE(device.WaitQuiet(10s));
      }
      std::string error;
      for (const auto& label : DecodeLabelWriter(device.Received(), error))
        ++seen.at(static_cast<std::size_t>(WhichLabelNearly(label, grids, plan)));
      EXPECT_EQ(error, "");
    }
    return seen;
  };

  std::vector<std::string> toPool = common;
  toPool.insert(toPool.end(), {"--to", "cups:pool", "--job-size", "2"});
  std::atomic<bool> cancelled{false};
  std::thread canceller([&] {
    for (int k = 0; k < 1500 && !cancelled; ++k) {
      const ProgramRun jobs = RunProgram({"lpstat", "-o"}, RunOptions().With(environment));
      if (jobs.out.find("pool-2 ") != std::string::npos)
        cancelled = RunProgram({"cancel", "pool-2"}, RunOptions().With(environment)).status == 0;
      else std::this_thread::sleep_for(20ms);
    }
  });
  const ProgramRun run = RunTagsmith(toPool, RunOptions().With(environment));
  canceller.join();
  ASSERT_TRUE(cancelled);
  ASSERT_EQ(run.status, 3) << run.errors << cups_->Log();
  const std::vector<int> first = arrived();
  std::set<int> printed, missing;
  for (int k = 0; k < Records; ++k) {
    EXPECT_LE(first[static_cast<std::size_t>(k)], 1) << "record " << k + 1 << " arrived twice";
    (first[static_cast<std::size_t>(k)] ? printed : missing).insert(k + 1);
  }
  ASSERT_FALSE(missing.empty());
  EXPECT_NE(run.errors.find("cancelled job 2"), std::string::npos) << run.errors;
  EXPECT_EQ(LineStarting(run.errors, "the printer reported "),
            std::to_string(printed.size()) + " of " + std::to_string(Records) + " labels printed")
      << run.errors;
  if (!printed.empty()) {
    EXPECT_EQ(LineStarting(run.errors, "printed: "), RecordWords(printed)) << run.errors;
  }
  const std::string notPrinted = LineStarting(run.errors, "not printed: ");
  ASSERT_EQ(notPrinted.rfind(RecordWords(missing) + ": ", 0), 0u) << run.errors;
  // The option it names, on a printer of the class that has its device.
  const std::size_t with = notPrinted.rfind("with ");
  ASSERT_NE(with, std::string::npos) << notPrinted;
  const std::string option = notPrinted.substr(with + 5);
  const std::size_t blank = option.find(' ');
  ASSERT_NE(blank, std::string::npos) << option;
  std::vector<std::string> rest = common;
  rest.insert(rest.end(), {option.substr(0, blank), option.substr(blank + 1), "--to", "cups:lw0"});
  const ProgramRun again = RunTagsmith(rest, RunOptions().With(environment));
  EXPECT_EQ(again.status, 0) << again.errors;
  EXPECT_EQ(arrived(), std::vector<int>(Records, 1));

  // Ctrl-C while the class holds the jobs (its printers stopped): every job is cancelled,
  // nothing prints, and the run says so.
  for (const char* member : {"lw0", "lw1", "lw2"})
    ASSERT_EQ(RunProgram({"cupsdisable", member}, RunOptions().With(environment)).status, 0);
  std::atomic<bool> interrupted{false};
  std::thread interrupter([&] {
    for (int k = 0; k < 1500 && !interrupted; ++k) {
      const ProgramRun jobs = RunProgram({"lpstat", "-o"}, RunOptions().With(environment));
      const pid_t child = jobs.out.find("pool-") != std::string::npos ? ChildRunning(TagsmithProgram()) : 0;
      if (child > 0) interrupted = ::kill(child, SIGINT) == 0;
      else std::this_thread::sleep_for(20ms);
    }
  });
  const ProgramRun stopped = RunTagsmith(toPool, RunOptions().With(environment));
  interrupter.join();
  ASSERT_TRUE(interrupted);
  EXPECT_EQ(stopped.status, 3) << stopped.errors;
  EXPECT_NE(stopped.errors.find("tagsmith print: stopped: every job the printer had not reported completed was "
                                "cancelled\ntagsmith print: the printer reported 0 of 8 labels printed\n"
                                "tagsmith print: not printed: records 1 to 8: go on with --from-record 1\n"),
            std::string::npos)
      << stopped.errors;
  const ProgramRun left = RunProgram({"lpstat", "-o"}, RunOptions().With(environment));
  EXPECT_EQ(left.out, "") << "jobs left to print";
  for (const char* member : {"lw0", "lw2"})
    ASSERT_EQ(RunProgram({"cupsenable", member}, RunOptions().With(environment)).status, 0);
  std::this_thread::sleep_for(1s);  // a job left over would start now
  EXPECT_EQ(arrived(), std::vector<int>(Records, 1));

  // lw3 has only its own address labels ready, lw0 the default ones.
  ASSERT_TRUE(AddQueue("lw3", unused));
  ASSERT_TRUE(cups_->Admin({"-p", "lw3", "-o", "PageSize=w79h252"}));
  ASSERT_TRUE(AddClass("mixed", {"lw0", "lw3"}));
  toPool = common;
  toPool.insert(toPool.end(), {"--to", "cups:mixed", "--job-size", "2"});
  const ProgramRun mixed = RunTagsmith(toPool, RunOptions().With(environment));
  EXPECT_EQ(mixed.status, 3);
  EXPECT_NE(mixed.errors.find("the printers of the class have no media ready in common (lw0: "
                              "custom_58.76x101.6mm_58.76x101.6mm; lw3: custom_27.86x88.9mm_27.86x88.9mm)"),
            std::string::npos)
      << mixed.errors;
  EXPECT_TRUE(unused.Received().empty());
  Environment doctorEnvironment = environment;
  doctorEnvironment["TAGSMITH_PRINTER"] = "cups:mixed";
  const ProgramRun doctor = RunTagsmith({"doctor"}, RunOptions().With(doctorEnvironment).In(dir_.path()));
  EXPECT_EQ(doctor.status, 1) << doctor.out;
  EXPECT_NE(doctor.out.find("a pool of 2 printers (lw0, lw3)"), std::string::npos) << doctor.out;
  EXPECT_NE(doctor.out.find("custom_27.86x88.9mm_27.86x88.9mm"), std::string::npos) << doctor.out;
}

TEST(PagePrinter, AnUnreachablePrinterIsUnavailableAndItsPasswordIsNotSaid) {
  PagePrinterRequest request;
  const std::string port = std::to_string(FreePort());
  request.target = "ipp://ann:s3cret@127.0.0.1:" + port + "/ipp/print/none";
  request.noProgressLimit = 2s;
  try {
    pages::OpenPagePrinter(request);
    ADD_FAILURE() << "opened";
  } catch (const DeviceError& error) {
    EXPECT_EQ(error.code, ErrorDeviceUnavailable) << error.what();
    EXPECT_EQ(std::string(error.what()).find("s3cret"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("ipp://ann:***@127.0.0.1:" + port), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace tagsmith::testing
