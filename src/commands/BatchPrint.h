#pragma once
// Labels without the wizard: every record is checked before a byte goes out, then
// the records become one print run, the same stream the wizard sends for them: one
// reset and spacing, then every label, each output step one write.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/FieldTemplate.h"
#include "commands/LabelRecord.h"
#include "commands/PrintLibrary.h"
#include "commands/TextRules.h"
#include "core/LabelRules.h"
#include "core/LabelStream.h"
#include "ports/DeviceError.h"
#include "ports/PrinterPort.h"

namespace tagsmith {

// What the options give; a record's own values take their place.
struct PrintSettings {
  PrinterKind kind = PrinterKind::Ibm;
  std::vector<std::string> lines;        // --line values, line 1 first (at most four)
  std::optional<std::string> graphic;    // --graphic
  int count = 1;                         // --count
  std::size_t fromRecord = 1;            // --from-record
  // The list's header when the options may name its columns ("{Name}"); a --line,
  // --graphic or countTemplate that holds braces is then made from each record.
  const std::vector<std::string>* columns = nullptr;
  std::optional<std::string> countTemplate;  // --count naming a column
};

// Messages for the user; the first few are kept, the rest only counted.
class ProblemList {
 public:
  static constexpr std::size_t MostShown = 20;
  void Add(std::string message);
  const std::vector<std::string>& Shown() const { return shown_; }
  std::size_t Total() const { return total_; }
  bool Empty() const { return total_ == 0; }

 private:
  std::vector<std::string> shown_;
  std::size_t total_ = 0;
};

struct PreparedLabel {
  std::size_t number = 0;
  LabelLines lines;
  const BandImage* bands = nullptr;
  int count = 0;
};

// Turns records into labels by the text rules and the library's names.
class LabelMaker {
 public:
  // The option values are checked here, once; problems name the option. `listName`
  // starts every message about a record ("list.csv").
  LabelMaker(PrintLibrary& library, const LineRules& rules, const PrintSettings& settings, std::string listName,
             ProblemList& problems);
  // Nothing when the record breaks a rule; each problem names the record and the column.
  std::optional<PreparedLabel> Prepare(const LabelRecord& record);

 private:
  void AddProblem(const LabelRecord& record, const std::string& column, const std::string& text);
  std::string UnknownGraphic(const std::string& name) const;

  PrintLibrary& library_;
  const LineRules& rules_;
  ProblemList& problems_;
  std::string listName_;
  LabelLines lines_;
  std::optional<std::int32_t> graphic_;
  bool graphicOption_ = false;
  int count_;
  std::array<std::optional<FieldTemplate>, LabelLineCount> lineTemplates_;
  std::optional<FieldTemplate> graphicTemplate_;
  std::optional<FieldTemplate> countTemplate_;
};

// The single label of a print without a list: every value comes from the options.
class OptionsRecord final : public RecordSource {
 public:
  void ForEach(const std::function<bool(const LabelRecord&)>& onRecord) override { onRecord(LabelRecord{}); }
};

struct CheckSummary {
  std::size_t records = 0;
  std::uint64_t labels = 0;  // from the first record to print on
};

// The first pass: every record is prepared; problems go to the maker's list.
CheckSummary CheckRecords(RecordSource& source, LabelMaker& maker, std::size_t fromRecord);

enum class FailureChoice { Retry, Stop };

// Thrown by a wait check (a signal asked to stop): a run in jobs cancels every open job.
struct RunInterrupted {};

struct SendHooks {
  // Asked after each failed open or output step; without it the run stops at once.
  std::function<FailureChoice(const DeviceError&)> onFailure;
  // After every label that went out complete; with labelsPerJob, after every job the
  // printer confirmed, with the labels confirmed so far.
  std::function<void(std::uint64_t sent, std::uint64_t total)> onLabel;
  // Labels in one job; 0: one job. As many jobs are open at once as the printer prints
  // at once (the printers of a class), each with its own way to be made again.
  std::uint64_t labelsPerJob = 0;
  // How often jobs in flight are looked at while the run waits for them.
  std::chrono::milliseconds jobPoll{200};
  // Asked while the run waits for jobs; true stops it as RunInterrupted does.
  std::function<bool()> stopRequested;
};

// A stretch of the run that the printer confirmed: from `fromRecord` after its first
// `fromCopies` labels, up to `toRecord` after its first `toCopies` (0: up to its start).
struct PrintedSpan {
  std::size_t fromRecord = 0;
  std::uint64_t fromCopies = 0;
  std::size_t toRecord = 0;
  std::uint64_t toCopies = 0;
  std::uint64_t fromRecordLabels = 0;  // the labels of `fromRecord`, when fromCopies > 0
  friend bool operator==(const PrintedSpan&, const PrintedSpan&) = default;
};

struct SendOutcome {
  bool finished = false;
  // What the target confirmed: a device or a file every byte written, a network printer
  // what it acknowledged, a spooler program nothing unless it took the whole job.
  std::uint64_t labelsSent = 0;           // complete labels confirmed
  std::size_t nextRecord = 0;             // where a stopped run goes on
  std::uint64_t nextRecordLabelsSent = 0; // that record's labels confirmed
  bool onlyWholeJob = false;              // the target confirms the whole job or nothing
  std::optional<DeviceError> failure;     // what stopped the run
  std::optional<DeviceError> closeFailure;  // a spooler program that failed after the whole job
  std::string inputProblem;               // the list changed between the passes
  // A run in jobs: what the printer confirmed, in order, stretches that meet joined. Jobs
  // in flight at once may finish out of order, so there may be gaps.
  std::vector<PrintedSpan> printed;
  bool interrupted = false;  // stopped by RunInterrupted: every open job was cancelled
  std::size_t otherFailures = 0;  // jobs in flight that failed after the first failure
};

// The second pass: the print run, from record `fromRecord` on. A failed step is sent
// again whole when the hook says so, never more than once after it succeeded.
SendOutcome SendLabels(RecordSource& source, LabelMaker& maker, PrinterPort& port, PrinterKind kind,
                       std::size_t fromRecord, std::uint64_t labelsTotal, const SendHooks& hooks);

// Record numbers as ranges, first to last inclusive, sorted, apart: "1-4,7-8,11".
class RecordRanges {
 public:
  static constexpr std::size_t Open = static_cast<std::size_t>(-1);  // "9-": to the list's end
  RecordRanges() = default;
  // "5", "5-6", "9-", joined by commas; nothing when that is not what the text is.
  static std::optional<RecordRanges> Parse(std::string_view text);
  void Add(std::size_t first, std::size_t last);
  bool Contains(std::size_t record) const;
  bool Empty() const { return ranges_.empty(); }
  RecordRanges Without(const RecordRanges& other) const;
  RecordRanges Within(std::size_t first, std::size_t last) const;
  const std::vector<std::pair<std::size_t, std::size_t>>& Ranges() const { return ranges_; }
  // "5-6,9-12", as --records takes it.
  std::string Option() const;
  // "records 5 to 6 and 9 to 12", "record 3".
  std::string Words() const;

 private:
  std::vector<std::pair<std::size_t, std::size_t>> ranges_;
};

// Only the records of a selection (--records), under their own numbers.
class SelectedRecords final : public RecordSource {
 public:
  SelectedRecords(RecordSource& all, RecordRanges selection) : all_(all), selection_(std::move(selection)) {}
  void ForEach(const std::function<bool(const LabelRecord&)>& onRecord) override {
    all_.ForEach([&](const LabelRecord& record) { return !selection_.Contains(record.number) || onRecord(record); });
  }

 private:
  RecordSource& all_;
  RecordRanges selection_;
};

// A run in jobs: the records the printer confirmed whole, and the labels it confirmed
// of records it printed in part.
struct PrintedRecords {
  RecordRanges whole;
  std::vector<std::pair<std::size_t, std::uint64_t>> partly;  // record, its labels confirmed
};
PrintedRecords RecordsPrinted(const std::vector<PrintedSpan>& printed);

// The same for a run in jobs (hooks.labelsPerJob > 0), which SendLabels hands on to.
SendOutcome SendLabelsInJobs(RecordSource& source, LabelMaker& maker, PrinterPort& port, PrinterKind kind,
                             std::size_t fromRecord, std::uint64_t labelsTotal, const SendHooks& hooks);

// The pop-up's words for a failure, without the key to press: "OUT OF PAPER-ADD PAPER".
std::string FailureCause(ErrorCode code);

// "0" up to the largest label count, without sign or blanks; nothing otherwise.
std::optional<int> ParseLabelCount(std::string_view text);

}  // namespace tagsmith
