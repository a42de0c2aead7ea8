// The print run of a label and of a list against the streams the rules give, the
// checks before printing, and a printer failure in the middle of a list.
#include "commands/BatchPrint.h"

#include <fstream>
#include <iterator>
#include <map>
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

// The list is changed between the check and the printing: the labels before the changed
// record still go out, in one job or in jobs, and the run says where the list changed.
TEST(BatchPrint, AListChangedWhileItIsPrintedStopsAtTheChangedRecord) {
  for (const std::uint64_t perJob : {std::uint64_t{0}, std::uint64_t{2}}) {
    SCOPED_TRACE(perJob);
    Batch batch;
    batch.Merge(ListOfThree);
    batch.settings.lines = {"X1", "X2", "X3"};
    batch.settings.graphic = "SUN";
    LabelMaker maker(*batch.library, batch.rules, batch.settings, "list.csv", batch.problems);
    const CheckSummary summary = CheckRecords(batch.Source(), maker, batch.settings.fromRecord);
    ASSERT_TRUE(batch.problems.Empty());
    std::string changed = ListOfThree;
    changed.replace(changed.find("MOON"), 4, "NOPE");
    batch.dir.Write("list.csv", changed);
    SendHooks hooks;
    hooks.labelsPerJob = perJob;
    FakePrinter printer;
    const SendOutcome outcome =
        SendLabels(batch.Source(), maker, printer, batch.settings.kind, batch.settings.fromRecord, summary.labels, hooks);
    EXPECT_FALSE(outcome.finished);
    EXPECT_EQ(outcome.inputProblem, "the list changed while it was printed (record 2)");
    EXPECT_EQ(printer.bytes,
              testing::Header(Kind::Ibm) + Label(Library.BitmapOf(0), {"Ann", "12 Main St", "X3", "Apt 4"}, Kind::Ibm));
  }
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

// A pool of printers that prints two jobs at once. Each job follows a script, one letter
// per look at it once handed over: w still printing, f failed (aborted), d done (also
// after the script). After a failure the next look makes the job again from its replay,
// as a page printer's new job would.
class Pool final : public PrinterPort {
 public:
  std::map<std::size_t, std::string> scripts;  // job, from 0
  std::vector<std::string> jobs, remade;
  std::size_t open = 0, mostOpen = 0;  // open or in flight, not yet done

  std::unique_ptr<PrinterConnection> Open() override { return std::make_unique<Job>(*this); }

 private:
  struct Job final : PrinterConnection {
    explicit Job(Pool& pool) : pool(pool), number(pool.jobs.size()) {
      pool.jobs.emplace_back();
      pool.mostOpen = std::max(pool.mostOpen, ++pool.open);
      script = pool.scripts.contains(number) ? pool.scripts[number] : "w";
    }
    ~Job() override {
      if (!done) --pool.open;
    }
    void Write(std::span<const std::uint8_t> bytes) override {
      pool.jobs[number].append(bytes.begin(), bytes.end());
      ++steps;
    }
    void Close() override {
      while (!TryClose()) {
      }
    }
    bool TryClose() override {
      if (done) return true;
      if (remakeDue) {
        std::string again;
        replay->Replay(steps, [&](std::span<const std::uint8_t> bytes) {
          again.append(bytes.begin(), bytes.end());
          return true;
        });
        pool.remade.push_back(again);
        remakeDue = false;
      }
      const char next = looks < script.size() ? script[looks] : 'd';
      ++looks;
      if (next == 'f') {
        remakeDue = true;
        throw DeviceError(ErrorDeviceFault, "job " + std::to_string(number) + " aborted");
      }
      if (next == 'd') {
        done = true;
        --pool.open;
      }
      return done;
    }
    std::size_t JobsAtOnce() const override { return 2; }
    void SetReplay(const JobReplay* jobReplay) override { replay = jobReplay; }
    bool ConfirmsOnlyWhole() const override { return true; }
    Pool& pool;
    std::size_t number;
    std::string script;
    std::size_t looks = 0, steps = 0;
    bool done = false, remakeDue = false;
    const JobReplay* replay = nullptr;
  };
};

TEST(BatchPrint, JobsInFlightAtOnceCountWhenDoneInAnyOrderAndAFailedOneLeavesAGap) {
  Batch batch;
  batch.Merge("line1\nA\nB\nC\nD\n");
  batch.settings.graphic = "STAR";
  const std::string header = testing::Header(Kind::Ibm);
  std::vector<std::string> labels;
  for (const char* line : {"A", "B", "C", "D"}) labels.push_back(Label(Library.BitmapOf(0), {line, "", "", ""}, Kind::Ibm));
  SendHooks hooks;
  hooks.labelsPerJob = 1;
  hooks.jobPoll = std::chrono::milliseconds(1);
  std::vector<std::uint64_t> progress;
  hooks.onLabel = [&](std::uint64_t sent, std::uint64_t) { progress.push_back(sent); };

  // Job 1 (B) takes longest: C and D are done before it, and D's job opens only once a
  // job before it is done.
  Pool pool;
  pool.scripts = {{0, "ww"}, {1, "wwwww"}, {2, "w"}, {3, "w"}};
  SendOutcome outcome = batch.Print(pool, hooks);
  EXPECT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.labelsSent, 4u);
  EXPECT_EQ(pool.jobs, (std::vector<std::string>{header + labels[0], header + labels[1], header + labels[2],
                                                 header + labels[3]}));
  EXPECT_EQ(pool.mostOpen, 2u);
  EXPECT_EQ(progress, (std::vector<std::uint64_t>{1, 2, 3, 4}));
  EXPECT_EQ(outcome.printed, (std::vector<PrintedSpan>{{1, 0, 5, 0}}));

  // B's job fails; the run stops, C's and D's jobs still finish: A, C and D are printed.
  Pool failing;
  failing.scripts = {{0, "w"}, {1, "wwwf"}, {2, "w"}, {3, "w"}};
  progress.clear();
  outcome = batch.Print(failing, hooks);
  EXPECT_FALSE(outcome.finished);
  ASSERT_TRUE(outcome.failure.has_value());
  EXPECT_EQ(outcome.failure->code, ErrorDeviceFault);
  EXPECT_EQ(outcome.labelsSent, 3u);
  EXPECT_EQ(outcome.printed, (std::vector<PrintedSpan>{{1, 0, 2, 0}, {3, 0, 5, 0}}));
  EXPECT_EQ(outcome.nextRecord, 2u);
  EXPECT_EQ(failing.open, 0u);  // nothing left open: the failed job was given up
  const PrintedRecords printed = RecordsPrinted(outcome.printed);
  EXPECT_EQ(printed.whole.Option(), "1,3-4");
  EXPECT_TRUE(printed.partly.empty());

  // Told to try again, B's job is made again from B, not from the job opened last.
  Pool retried;
  retried.scripts = {{0, "w"}, {1, "wwwfw"}, {2, "w"}, {3, "w"}};
  hooks.onFailure = [](const DeviceError&) { return FailureChoice::Retry; };
  outcome = batch.Print(retried, hooks);
  EXPECT_TRUE(outcome.finished);
  EXPECT_EQ(outcome.labelsSent, 4u);
  EXPECT_EQ(retried.remade, (std::vector<std::string>{header + labels[1]}));
}

// Records of two labels in jobs of three: jobs begin and end inside records, and a job
// that did not finish leaves those records printed in part.
TEST(BatchPrint, RecordsSplitBetweenJobsAreNamedWithTheLabelsThatPrinted) {
  Batch batch;
  batch.Merge("line1,count\nA,2\nB,2\nC,2\nD,0\nE,2\n");
  batch.settings.graphic = "STAR";
  SendHooks hooks;
  hooks.labelsPerJob = 3;
  hooks.jobPoll = std::chrono::milliseconds(1);
  // Jobs: A A B | B C C | (D) E E. The second fails after the third is open.
  Pool pool;
  pool.scripts = {{0, "w"}, {1, "wwwf"}, {2, "w"}};
  const SendOutcome outcome = batch.Print(pool, hooks);
  ASSERT_EQ(pool.jobs.size(), 3u);
  EXPECT_EQ(outcome.labelsSent, 5u);
  EXPECT_EQ(outcome.printed, (std::vector<PrintedSpan>{{1, 0, 2, 1}, {4, 0, 6, 0}}));
  const PrintedRecords printed = RecordsPrinted(outcome.printed);
  EXPECT_EQ(printed.whole.Option(), "1,4-5");  // D, of no labels, went with E's job
  EXPECT_EQ(printed.partly, (std::vector<std::pair<std::size_t, std::uint64_t>>{{2, 1}}));
}

TEST(BatchPrint, RecordRangesReadAsWrittenAndLeaveOutWhatPrinted) {
  struct Case {
    std::string text;
    std::optional<std::string> option;  // as read back; nothing: refused
    std::string words;
  };
  const Case cases[] = {
      {"5", "5", "record 5"},
      {"5-6,9-12", "5-6,9-12", "records 5 to 6 and 9 to 12"},
      {"9-,2,3,4", "2-4,9-", "records 2 to 4 and 9 on"},
      {"1-4,3-8,10", "1-8,10", "records 1 to 8 and 10"},
      {"7,1,4", "1,4,7", "records 1, 4 and 7"},
      {"", std::nullopt, ""},
      {"0", std::nullopt, ""},
      {"6-5", std::nullopt, ""},
      {"1,,2", std::nullopt, ""},
      {"-3", std::nullopt, ""},
      {"3 ", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto ranges = RecordRanges::Parse(c.text);
    ASSERT_EQ(ranges.has_value(), c.option.has_value());
    if (!ranges) continue;
    EXPECT_EQ(ranges->Option(), *c.option);
    EXPECT_EQ(ranges->Words(), c.words);
  }
  const auto all = *RecordRanges::Parse("3-12");
  EXPECT_EQ(all.Without(*RecordRanges::Parse("1-4,7-8,12-")).Option(), "5-6,9-11");
  EXPECT_EQ(all.Without(*RecordRanges::Parse("3-")).Option(), "");
  EXPECT_EQ(RecordRanges::Parse("9-")->Within(1, 12).Option(), "9-12");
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
