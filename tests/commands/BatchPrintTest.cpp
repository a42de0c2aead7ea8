// The print run of a label and of a list against the streams the rules give, the
// checks before printing, and a printer failure in the middle of a list.
#include "commands/BatchPrint.h"

#include <fstream>
#include <iterator>
#include <set>

#include <gtest/gtest.h>

#include "ExpectedStream.h"
#include "FakePrinter.h"
#include "LibraryFixture.h"
#include "TempDir.h"
#include "commands/MergeFile.h"
#include "host/HostPrinterPort.h"

namespace tagsmith {
namespace {

using testing::FakePrinter;
using testing::Kind;
using testing::Label;

const testing::LibraryFixture Library("GRTEST.DAT", {"STAR", "MOON", "SUN"});

struct Batch {
  testing::TempDir dir;
  LineRules rules{TextOptions{}};
  std::unique_ptr<PrintLibrary> library;
  ProblemList problems;
  PrintSettings settings;
  std::unique_ptr<MergeFile> list;
  OptionsRecord single;

  Batch() {
    Library.WriteTo(dir.path());
    library = std::make_unique<PrintLibrary>(LocateLibrary(dir.path()));
  }
  void Merge(const std::string& csv) { list = std::make_unique<MergeFile>(dir.Write("list.csv", csv).string()); }
  RecordSource& Source() { return list ? static_cast<RecordSource&>(*list) : single; }

  // Both passes, as the command runs them.
  SendOutcome Print(PrinterPort& port, SendHooks hooks = {}) {
    LabelMaker maker(*library, rules, settings, list ? "list.csv" : "", problems);
    const CheckSummary summary = CheckRecords(Source(), maker, settings.fromRecord);
    EXPECT_TRUE(problems.Empty()) << (problems.Empty() ? "" : problems.Shown().front());
    return SendLabels(Source(), maker, port, settings.kind, settings.fromRecord, summary.labels, hooks);
  }
  std::vector<std::string> Problems() {
    LabelMaker maker(*library, rules, settings, list ? "list.csv" : "", problems);
    CheckRecords(Source(), maker, settings.fromRecord);
    return problems.Shown();
  }
};

TEST(BatchPrint, OneLabelIsTheWizardsStreamForTheSameLabel) {
  Batch batch;
  batch.settings.kind = PrinterKind::Epson;
  batch.settings.lines = {"A", "", "C"};
  batch.settings.graphic = "MOON";
  batch.settings.count = 2;
  FakePrinter printer;
  const SendOutcome outcome = batch.Print(printer);

  const std::string label = Label(Library.BitmapOf(1), {"A", "", "C", ""}, Kind::Epson);
  EXPECT_EQ(printer.bytes, testing::Header(Kind::Epson) + label + label);
  // The reset, the spacing, then seven band lines and two feed steps per label.
  EXPECT_EQ(printer.steps.size(), 2u + 2 * 9);
  EXPECT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.labelsSent, 2u);
  EXPECT_EQ(printer.opens, 1);
  EXPECT_EQ(printer.closes, 1);
}

// Three records: own lines, own graphic and count; a column the file lacks (line3)
// and an empty graphic cell take the options' values.
const std::string ListOfThree =
    "line1,line2,line4,graphic,count\r\n"
    "Ann,12 Main St,Apt 4,STAR,\r\n"
    "\"Bob, Jr.\",,,MOON,2\r\n"
    "Cy,\"Say \"\"hi\"\"\",,,\r\n";

std::string ListOfThreeLabels() {
  return Label(Library.BitmapOf(0), {"Ann", "12 Main St", "X3", "Apt 4"}, Kind::Ibm) +
         Label(Library.BitmapOf(1), {"Bob, Jr.", "", "X3", ""}, Kind::Ibm) +
         Label(Library.BitmapOf(1), {"Bob, Jr.", "", "X3", ""}, Kind::Ibm) +
         Label(Library.BitmapOf(2), {"Cy", "Say \"hi\"", "X3", ""}, Kind::Ibm);
}

TEST(BatchPrint, AListIsOneRunOfEveryRecordsLabels) {
  Batch batch;
  batch.Merge(ListOfThree);
  batch.settings.lines = {"X1", "X2", "X3"};
  batch.settings.graphic = "SUN";
  FakePrinter printer;
  const SendOutcome outcome = batch.Print(printer);
  EXPECT_EQ(printer.bytes, testing::Header(Kind::Ibm) + ListOfThreeLabels());
  EXPECT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.labelsSent, 4u);
}

// A page printer's jobs: nothing of a job counts until its close, which fails for the
// jobs named. Each close also asks for the job's steps again, as a resend would.
class WholeJobs final : public PrinterPort {
 public:
  std::vector<std::string> jobs, replayed;
  std::set<std::size_t> failingCloses;  // jobs, from 0, whose close fails

  std::unique_ptr<PrinterConnection> Open() override { return std::make_unique<Job>(*this); }

 private:
  struct Job final : PrinterConnection {
    explicit Job(WholeJobs& port) : port(port), number(port.jobs.size()) { port.jobs.emplace_back(); }
    void Write(std::span<const std::uint8_t> bytes) override {
      port.jobs[number].append(bytes.begin(), bytes.end());
      ++steps;
    }
    void Close() override {
      std::string again;
      replay->Replay(steps, [&](std::span<const std::uint8_t> bytes) {
        again.append(bytes.begin(), bytes.end());
        return true;
      });
      port.replayed.push_back(again);
      if (port.failingCloses.contains(number)) throw DeviceError(ErrorOutOfPaper, "out of labels");
    }
    void SetReplay(const JobReplay* jobReplay) override { replay = jobReplay; }
    bool ConfirmsOnlyWhole() const override { return true; }
    WholeJobs& port;
    std::size_t number;
    std::size_t steps = 0;
    const JobReplay* replay = nullptr;
  };
};

TEST(BatchPrint, JobsOfNLabelsEachStartWithTheHeaderAndCountOnlyWhenConfirmed) {
  // Bob's two labels fall into two jobs.
  Batch batch;
  batch.Merge(ListOfThree);
  batch.settings.lines = {"X1", "X2", "X3"};
  batch.settings.graphic = "SUN";
  const std::string ann = Label(Library.BitmapOf(0), {"Ann", "12 Main St", "X3", "Apt 4"}, Kind::Ibm);
  const std::string bob = Label(Library.BitmapOf(1), {"Bob, Jr.", "", "X3", ""}, Kind::Ibm);
  const std::string cy = Label(Library.BitmapOf(2), {"Cy", "Say \"hi\"", "X3", ""}, Kind::Ibm);
  const std::string header = testing::Header(Kind::Ibm);
  SendHooks hooks;
  hooks.labelsPerJob = 2;
  std::vector<std::uint64_t> progress;
  hooks.onLabel = [&](std::uint64_t sent, std::uint64_t total) {
    EXPECT_EQ(total, 4u);
    progress.push_back(sent);
  };

  WholeJobs printer;
  const SendOutcome outcome = batch.Print(printer, hooks);
  EXPECT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.labelsSent, 4u);
  const std::vector<std::string> jobs{header + ann + bob, header + bob + cy};
  EXPECT_EQ(printer.jobs, jobs);
  EXPECT_EQ(printer.replayed, jobs);
  EXPECT_EQ(progress, (std::vector<std::uint64_t>{2, 4}));

  // In jobs of one, the third fails: the first two are printed, and the run goes on at
  // Bob's second label.
  WholeJobs failing;
  failing.failingCloses = {2};
  hooks.labelsPerJob = 1;
  progress.clear();
  const SendOutcome stopped = batch.Print(failing, hooks);
  EXPECT_FALSE(stopped.finished);
  ASSERT_TRUE(stopped.failure.has_value());
  EXPECT_EQ(stopped.failure->code, ErrorOutOfPaper);
  EXPECT_EQ(stopped.labelsSent, 2u);
  EXPECT_EQ(stopped.nextRecord, 2u);
  EXPECT_EQ(stopped.nextRecordLabelsSent, 1u);
  EXPECT_EQ(failing.jobs.size(), 3u);
  EXPECT_EQ(progress, (std::vector<std::uint64_t>{1, 2}));

  // A failure in the first job leaves nothing printed.
  WholeJobs first;
  first.failingCloses = {0};
  const SendOutcome none = batch.Print(first, hooks);
  EXPECT_TRUE(none.failure.has_value());
  EXPECT_EQ(none.labelsSent, 0u);
  EXPECT_EQ(first.jobs.size(), 1u);
}

TEST(BatchPrint, EveryProblemNamesItsRecordAndColumn) {
  struct Case {
    std::string csv;
    std::vector<std::string> problems;
  };
  const Case cases[] = {
      {"line1,graphic\nok,STAR\n" + std::string(25, 'x') + ",STAR\n",
       {"list.csv: record 2, line1: 'x' is character 25: a line holds 24 (--cut shortens long lines)"}},
      {"line1,graphic\nJos\xC3\xA9,STAR\n",
       {"list.csv: record 1, line1: character '\xC3\xA9' (U+00E9) cannot be printed: only characters 32 to 126 can "
        "(--transliterate turns accented letters into plain ones)"}},
      {"line2,graphic\n\"two\nrows\",STAR\n",
       {"list.csv: record 1, line2: character U+000A cannot be printed: only characters 32 to 126 can"}},
      {"line1,graphic\na,MON\n",
       {"list.csv: record 1, graphic: no graphic named 'MON' in GRTEST.DAT; the closest names: MOON, SUN, STAR"}},
      {"line1,graphic,count\na,STAR,-1\nb,STAR,32768\nc,STAR,2x\n",
       {"list.csv: record 1, count: '-1' is not a number from 0 to 32767",
        "list.csv: record 2, count: '32768' is not a number from 0 to 32767",
        "list.csv: record 3, count: '2x' is not a number from 0 to 32767"}},
      {"line1,graphic\na,STAR,extra\nb\n",
       {"list.csv: record 1: 3 fields where the header row has 2", "list.csv: record 2: 1 field where the header row has 2"}},
      {"line1,graphic\na,\n", {"list.csv: record 1, graphic: empty, and no --graphic gives one"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv);
    Batch batch;
    batch.Merge(c.csv);
    EXPECT_EQ(batch.Problems(), c.problems);
  }
}

TEST(BatchPrint, OptionValuesAreCheckedOnceUnderTheirOwnNames) {
  Batch batch;
  batch.Merge("line1\na\nb\n");
  batch.settings.lines = {"fine", std::string(30, 'y')};
  batch.settings.graphic = "PLANET";
  EXPECT_EQ(batch.Problems(), (std::vector<std::string>{
                                  "--line 2: 'y' is character 25: a line holds 24 (--cut shortens long lines)",
                                  "--graphic: no graphic named 'PLANET' in GRTEST.DAT; the closest names: STAR, MOON, SUN",
                              }));
}

TEST(BatchPrint, OnlyTheFirstProblemsAreKeptButAllAreCounted) {
  std::string csv = "line1,graphic\n";
  for (int k = 0; k < 30; ++k) csv += "a,NOPE\n";
  Batch batch;
  batch.Merge(csv);
  EXPECT_EQ(batch.Problems().size(), ProblemList::MostShown);
  EXPECT_EQ(batch.problems.Total(), 30u);
}

TEST(BatchPrint, AStoppedRunSaysWhatWentOutAndFromRecordGoesOnExactly) {
  const std::string header = testing::Header(Kind::Ibm);
  struct Case {
    std::size_t failingStep;  // 0, 1: reset and spacing; then nine steps per label
    std::uint64_t labelsSent;
    std::size_t nextRecord;
    std::uint64_t nextRecordLabelsSent;
  };
  const Case cases[] = {
      {0, 0, 1, 0},             // the reset
      {2 + 4, 0, 1, 0},         // inside record 1's label
      {2 + 9, 1, 2, 0},         // the first step of record 2
      {2 + 9 + 9 + 8, 2, 2, 1}, // the last feed of record 2's second label
      {2 + 27, 3, 3, 0},        // record 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failingStep);
    Batch batch;
    batch.Merge(ListOfThree);
    batch.settings.lines = {"X1", "X2", "X3"};
    batch.settings.graphic = "SUN";
    FakePrinter printer;
    printer.FailStep(c.failingStep, ErrorOutOfPaper, 1);
    const SendOutcome stopped = batch.Print(printer);
    EXPECT_FALSE(stopped.finished);
    EXPECT_EQ(stopped.failure ? stopped.failure->code : 0, ErrorOutOfPaper);
    EXPECT_EQ(stopped.labelsSent, c.labelsSent);
    EXPECT_EQ(stopped.nextRecord, c.nextRecord);
    EXPECT_EQ(stopped.nextRecordLabelsSent, c.nextRecordLabelsSent);
    EXPECT_EQ(printer.steps.size(), c.failingStep);  // nothing after the failure
    EXPECT_EQ(printer.closes, 1);

    batch.settings.fromRecord = stopped.nextRecord;
    FakePrinter resumed;
    const SendOutcome rest = batch.Print(resumed);
    EXPECT_TRUE(rest.finished);
    // The resumed run starts with its own reset and spacing, then the labels of the
    // next record on; with the labels that went out before, that is the whole list
    // (a record stopped half-way is printed again from its first label).
    const std::size_t skipped = c.nextRecord == 1 ? 0 : c.nextRecord == 2 ? 1 : 3;
    std::string expectedRest = header;
    const std::string all[] = {
        Label(Library.BitmapOf(0), {"Ann", "12 Main St", "X3", "Apt 4"}, Kind::Ibm),
        Label(Library.BitmapOf(1), {"Bob, Jr.", "", "X3", ""}, Kind::Ibm),
        Label(Library.BitmapOf(1), {"Bob, Jr.", "", "X3", ""}, Kind::Ibm),
        Label(Library.BitmapOf(2), {"Cy", "Say \"hi\"", "X3", ""}, Kind::Ibm),
    };
    for (std::size_t k = skipped; k < 4; ++k) expectedRest += all[k];
    EXPECT_EQ(resumed.bytes, expectedRest);
    EXPECT_EQ(rest.labelsSent, 4 - skipped);
  }
}

TEST(BatchPrint, ARetriedStepIsSentAgainWholeAndOnlyOnce) {
  Batch batch;
  batch.settings.graphic = "STAR";
  batch.settings.lines = {"Retry"};
  FakePrinter printer;
  printer.FailStep(4, ErrorDeviceTimeout, 2, 10);  // ten bytes reach the paper each time
  printer.FailOpens(ErrorDeviceUnavailable, 1);
  std::vector<ErrorCode> asked;
  SendHooks hooks;
  hooks.onFailure = [&](const DeviceError& error) {
    asked.push_back(error.code);
    return FailureChoice::Retry;
  };
  const SendOutcome outcome = batch.Print(printer, hooks);
  EXPECT_TRUE(outcome.finished);
  EXPECT_EQ(asked, (std::vector<ErrorCode>{ErrorDeviceUnavailable, ErrorDeviceTimeout, ErrorDeviceTimeout}));
  const std::string label = Label(Library.BitmapOf(0), {"Retry", "", "", ""}, Kind::Ibm);
  const std::string whole = testing::Header(Kind::Ibm) + label;
  // Every step once in the successful writes; the failed one's first bytes before it.
  std::string steps;
  for (const auto& step : printer.steps) steps += step;
  EXPECT_EQ(steps, whole);
  EXPECT_EQ(printer.bytes.size(), whole.size() + 2 * 10);
}

// A spooler program that takes the whole job and fails at its end once: started again, it
// must be given the whole job, made again from the list rather than kept in memory.
TEST(BatchPrint, ASpoolerThatFailsAtTheEndGetsTheWholeListAgainOnce) {
  for (const std::size_t fromRecord : {std::size_t{1}, std::size_t{2}}) {
    SCOPED_TRACE("from record " + std::to_string(fromRecord));
    Batch batch;
    batch.Merge(ListOfThree);
    batch.settings.lines = {"X1", "X2", "X3"};
    batch.settings.graphic = "SUN";
    batch.settings.fromRecord = fromRecord;
    const std::filesystem::path flag = batch.dir.Write("fail-once", "");
    const std::filesystem::path out = batch.dir.path() / "spooled.prn";
    const std::filesystem::path script = batch.dir.Write(
        "spooler.sh", "if [ -e '" + flag.string() + "' ]; then rm '" + flag.string() +
                          "'; cat >/dev/null; exit 1; fi; cat >> '" + out.string() + "'\n");
    HostPrinterPort port("|/bin/sh " + script.string());
    int failures = 0;
    SendHooks hooks;
    hooks.onFailure = [&](const DeviceError&) { return ++failures < 5 ? FailureChoice::Retry : FailureChoice::Stop; };
    const SendOutcome outcome = batch.Print(port, hooks);
    EXPECT_TRUE(outcome.finished);
    EXPECT_FALSE(outcome.closeFailure.has_value());
    EXPECT_EQ(failures, 1);
    const std::string labels = ListOfThreeLabels();
    // Record 1 is Ann's single label; from record 2 on, Bob's two and Cy's.
    const std::size_t skipped =
        fromRecord == 1 ? 0 : Label(Library.BitmapOf(0), {"Ann", "12 Main St", "X3", "Apt 4"}, Kind::Ibm).size();
    const std::string got = testing::FileText(out);
    EXPECT_EQ(got, testing::Header(Kind::Ibm) + labels.substr(skipped));
  }
}

TEST(BatchPrint, AFailedOpenStopsBeforeAnyByte) {
  Batch batch;
  batch.Merge(ListOfThree);
  batch.settings.graphic = "SUN";
  batch.settings.fromRecord = 2;
  FakePrinter printer;
  printer.FailOpens(ErrorDeviceUnavailable, 1);
  const SendOutcome outcome = batch.Print(printer);
  EXPECT_FALSE(outcome.finished);
  EXPECT_EQ(outcome.nextRecord, 2u);
  EXPECT_EQ(outcome.labelsSent, 0u);
  EXPECT_EQ(printer.bytes, "");
}

TEST(BatchPrint, FailureCauseIsThePopUpsWordsWithoutTheKey) {
  EXPECT_EQ(FailureCause(ErrorDeviceUnavailable), "DEVICE UNAVAILABLE-CHECK PRINTER");
  EXPECT_EQ(FailureCause(ErrorOutOfPaper), "OUT OF PAPER-ADD PAPER");
  EXPECT_EQ(FailureCause(ErrorDeviceTimeout), "DEVICE TIMEOUT-PUT PRINTER ONLINE");
  EXPECT_EQ(FailureCause(ErrorDeviceFault), "DEVICE FAULT-CHECK PRINTER");
  EXPECT_EQ(FailureCause(999), "UNDETERMINED ERROR");
}

TEST(BatchPrint, LabelCountsRunFromZeroTo32767) {
  EXPECT_EQ(ParseLabelCount("0"), 0);
  EXPECT_EQ(ParseLabelCount("32767"), 32767);
  EXPECT_EQ(ParseLabelCount("00012"), 12);
  for (const char* bad : {"", "32768", "-1", "+1", " 1", "1.0", "100000"}) EXPECT_FALSE(ParseLabelCount(bad)) << bad;
}

}  // namespace
}  // namespace tagsmith
