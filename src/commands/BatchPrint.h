#pragma once
// Labels without the wizard: every record is checked before a byte goes out, then
// the records become one print run, the same stream the wizard sends for them: one
// reset and spacing, then every label, each output step one write.
#include <array>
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

struct SendHooks {
  // Asked after each failed open or output step; without it the run stops at once.
  std::function<FailureChoice(const DeviceError&)> onFailure;
  // After every label that went out complete; with labelsPerJob, after every job the
  // printer confirmed, with the labels confirmed so far.
  std::function<void(std::uint64_t sent, std::uint64_t total)> onLabel;
  // Labels in one job, the next job opened once the last one is confirmed; 0: one job.
  std::uint64_t labelsPerJob = 0;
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
};

// The second pass: the print run, from record `fromRecord` on. A failed step is sent
// again whole when the hook says so, never more than once after it succeeded.
SendOutcome SendLabels(RecordSource& source, LabelMaker& maker, PrinterPort& port, PrinterKind kind,
                       std::size_t fromRecord, std::uint64_t labelsTotal, const SendHooks& hooks);

// The pop-up's words for a failure, without the key to press: "OUT OF PAPER-ADD PAPER".
std::string FailureCause(ErrorCode code);

// "0" up to the largest label count, without sign or blanks; nothing otherwise.
std::optional<int> ParseLabelCount(std::string_view text);

}  // namespace tagsmith
