#include "commands/BatchPrint.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <thread>
#include <span>

#include "core/ProblemMessage.h"

namespace tagsmith {
namespace {

constexpr std::size_t ClosestShown = 5;
const std::string LineColumnStem = "line";
const std::string GraphicColumn = "graphic";
const std::string CountColumn = "count";
const std::string LineOptionStem = "--line ";
const std::string GraphicOption = "--graphic";
constexpr std::string_view NotUtf8Text = "is not UTF-8 text";
constexpr const char* EncodingHint = " (for a list saved in another encoding, name it: --encoding LATIN1, CP1252, ...)";
// Where the pop-up's message stops naming the cause and starts asking for a key.
constexpr std::string_view KeyRequests[] = {" & PRESS ANY KEY", "-PRESS ANY KEY"};

std::string Blank() { return PadLabelLine(""); }

// A record that passed the check and fails when it is printed: the file was changed meanwhile.
std::string ListChanged(std::size_t record) {
  return "the list changed while it was printed (record " + std::to_string(record) + ")";
}

void WriteStep(PrinterConnection& connection, const std::string& bytes) {
  connection.Write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace

void ProblemList::Add(std::string message) {
  if (shown_.size() < MostShown) shown_.push_back(std::move(message));
  ++total_;
}

std::optional<int> ParseLabelCount(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > LargestLabelCount) return std::nullopt;
  return value;
}

std::string FailureCause(ErrorCode code) {
  std::string cause = ProblemMessage(code);
  for (std::string_view request : KeyRequests) {
    const std::size_t at = cause.find(request);
    if (at != std::string::npos) cause.resize(at);
  }
  const std::size_t first = cause.find_first_not_of(' ');
  const std::size_t last = cause.find_last_not_of(' ');
  return first == std::string::npos ? std::string() : cause.substr(first, last - first + 1);
}

LabelMaker::LabelMaker(PrintLibrary& library, const LineRules& rules, const PrintSettings& settings,
                       std::string listName, ProblemList& problems)
    : library_(library), rules_(rules), problems_(problems), listName_(std::move(listName)), count_(settings.count) {
  for (auto& line : lines_) line = Blank();
  // An option that names columns is checked against the header now, before anything prints.
  const auto compile = [&](std::optional<FieldTemplate>& slot, const std::string& text, const std::string& option) {
    if (!settings.columns || !FieldTemplate::Names(text)) return false;
    try {
      slot.emplace(text, *settings.columns, option, listName_);
    } catch (const InputError& error) {
      problems_.Add(error.what());
    }
    return true;
  };
  for (std::size_t k = 0; k < settings.lines.size() && k < LabelLineCount; ++k) {
    const std::string option = LineOptionStem + std::to_string(k + 1);
    if (compile(lineTemplates_[k], settings.lines[k], option)) continue;
    const CheckedLine checked = rules_.Check(settings.lines[k]);
    if (!checked.problem.empty()) problems_.Add(option + ": " + checked.problem);
    lines_[k] = checked.line;
  }
  if (settings.countTemplate) compile(countTemplate_, *settings.countTemplate, "--count");
  if (settings.graphic && compile(graphicTemplate_, *settings.graphic, GraphicOption)) {
    graphicOption_ = true;
  } else if (settings.graphic) {
    graphicOption_ = true;
    graphic_ = library_.Find(*settings.graphic);
    if (!graphic_) problems_.Add(GraphicOption + ": " + UnknownGraphic(*settings.graphic));
  }
}

std::string LabelMaker::UnknownGraphic(const std::string& name) const {
  std::string text = "no graphic named '" + name + "' in " + library_.Files().graphicFile;
  const auto closest = library_.ClosestNames(name, ClosestShown);
  if (closest.empty()) return text + ", which has no names";
  text += "; the closest names:";
  for (std::size_t k = 0; k < closest.size(); ++k) text += (k ? ", " : " ") + closest[k];
  return text;
}

void LabelMaker::AddProblem(const LabelRecord& record, const std::string& column, const std::string& text) {
  std::string where = listName_.empty() ? "" : listName_ + ": ";
  where += "record " + std::to_string(record.number);
  if (!column.empty()) where += ", " + column;
  // A list saved in another encoding shows as bytes that are no UTF-8.
  const bool notUtf8 = text.ends_with(NotUtf8Text);
  problems_.Add(where + ": " + text + (notUtf8 ? EncodingHint : ""));
}

std::optional<PreparedLabel> LabelMaker::Prepare(const LabelRecord& record) {
  const std::size_t before = problems_.Total();
  PreparedLabel label;
  label.number = record.number;
  label.lines = lines_;
  label.count = count_;
  // A row of the wrong length has its values in the wrong columns: nothing else of it is worth checking.
  if (!record.problem.empty()) {
    AddProblem(record, "", record.problem);
    return std::nullopt;
  }
  for (std::size_t k = 0; k < LabelLineCount; ++k) {
    // A line made from the record's columns takes the place of a line column.
    if (lineTemplates_[k]) {
      CheckedLine checked = rules_.Check(lineTemplates_[k]->Expand(record.fields));
      if (!checked.problem.empty()) AddProblem(record, LineOptionStem + std::to_string(k + 1), checked.problem);
      label.lines[k] = std::move(checked.line);
      continue;
    }
    if (!record.lines[k]) continue;
    CheckedLine checked = rules_.Check(*record.lines[k]);
    if (!checked.problem.empty()) AddProblem(record, LineColumnStem + std::to_string(k + 1), checked.problem);
    label.lines[k] = std::move(checked.line);
  }
  std::optional<std::int32_t> graphic = graphic_;
  std::optional<std::string> graphicName = record.graphic;
  std::string graphicSource = GraphicColumn;
  if (graphicTemplate_) {
    graphicName = graphicTemplate_->Expand(record.fields);
    graphicSource = GraphicOption;
  }
  if (graphicName) {
    graphic = library_.Find(*graphicName);
    if (!graphic) AddProblem(record, graphicSource, UnknownGraphic(*graphicName));
  } else if (!graphic && !graphicOption_) {
    AddProblem(record, GraphicColumn, "empty, and no --graphic gives one");
  }
  std::optional<std::string> countText = record.count;
  std::string countSource = CountColumn;
  if (countTemplate_) {
    countText = countTemplate_->Expand(record.fields);
    countSource = "--count";
    const std::size_t first = countText->find_first_not_of(" \t");
    const std::size_t last = countText->find_last_not_of(" \t");
    *countText = first == std::string::npos ? "" : countText->substr(first, last - first + 1);
  }
  if (countText) {
    const auto count = ParseLabelCount(*countText);
    if (count) label.count = *count;
    else AddProblem(record, countSource, "'" + *countText + "' is not a number from 0 to " + std::to_string(LargestLabelCount));
  }
  if (problems_.Total() != before || !graphic) return std::nullopt;
  label.bands = &library_.Bands(*graphic);
  return label;
}

CheckSummary CheckRecords(RecordSource& source, LabelMaker& maker, std::size_t fromRecord) {
  CheckSummary summary;
  source.ForEach([&](const LabelRecord& record) {
    ++summary.records;
    const auto label = maker.Prepare(record);
    if (label && record.number >= fromRecord) summary.labels += static_cast<std::uint64_t>(label->count);
    return true;
  });
  return summary;
}

namespace {

using LabelStepArray = std::array<OutputStep, StepsPerLabel>;

// Each label of the records from `fromRecord` on, after the first `skipCopies` of that
// record: `label` gets the record, the label's steps, the copy (from 0) and the record's
// count, and returns false to stop; `empty` is told of a record of no labels. A record
// that no longer makes a label (the list changed since it was checked) throws InputError.
void ForEachLabel(RecordSource& source, LabelMaker& maker, PrinterKind kind, std::size_t fromRecord, int skipCopies,
                  const std::function<bool(const LabelRecord&, const LabelStepArray&, int, int)>& label,
                  const std::function<void(const LabelRecord&)>& empty = {}) {
  source.ForEach([&](const LabelRecord& record) {
    if (record.number < fromRecord) return true;
    const auto prepared = maker.Prepare(record);
    if (!prepared) throw InputError(ListChanged(record.number));
    const LabelStepArray steps = LabelSteps(*prepared->bands, prepared->lines, kind);
    for (int copy = record.number == fromRecord ? skipCopies : 0; copy < prepared->count; ++copy)
      if (!label(record, steps, copy, prepared->count)) return false;
    if (prepared->count == 0 && empty) empty(record);
    return true;
  });
}

// One open or output step, run again for as long as the hook asks for it; false once it
// is given up, after `stop` is told why.
template <class Operation, class Stop>
bool Attempt(const SendHooks& hooks, const Operation& operation, const Stop& stop) {
  for (;;) {
    try {
      operation();
      return true;
    } catch (const DeviceError& error) {
      if (!hooks.onFailure || hooks.onFailure(error) == FailureChoice::Stop) {
        stop(error);
        return false;
      }
    }
  }
}

// The steps of a run made again from the list, for a spooler program that must be given
// the whole job anew: the job is never kept in memory, however long the list.
class ListReplay final : public JobReplay {
 public:
  ListReplay(RecordSource& source, LabelMaker& maker, PrinterKind kind, std::size_t fromRecord)
      : source_(source), maker_(maker), kind_(kind), fromRecord_(fromRecord) {}

  // A job that begins inside the run: at `record`, after its first `copies` labels.
  void StartAt(std::size_t record, int copies) {
    fromRecord_ = record;
    skipCopies_ = copies;
  }

  void Replay(std::size_t steps, const std::function<bool(std::span<const std::uint8_t>)>& send) const override {
    std::size_t made = 0;
    auto give = [&](const OutputStep& step) {
      if (made == steps) return false;
      ++made;
      return send(std::span(reinterpret_cast<const std::uint8_t*>(step.bytes.data()), step.bytes.size()));
    };
    for (const OutputStep& step : RunHeaderSteps(kind_))
      if (!give(step)) return;
    try {
      ForEachLabel(source_, maker_, kind_, fromRecord_, skipCopies_,
                   [&](const LabelRecord&, const LabelStepArray& labelSteps, int, int) {
                     for (const OutputStep& step : labelSteps)
                       if (!give(step)) return false;
                     return true;
                   });
    } catch (const InputError& error) {
      // A job that cannot be made again whole must not pass for sent.
      throw DeviceError(ErrorDeviceUnavailable, error.what());
    }
    if (made < steps) throw DeviceError(ErrorDeviceUnavailable, "the list ended before the job could be sent again");
  }

 private:
  RecordSource& source_;
  LabelMaker& maker_;
  PrinterKind kind_;
  std::size_t fromRecord_;
  int skipCopies_ = 0;
};

}  // namespace

namespace {

// Where the labels end in the job, until the target confirms them: only the bytes still
// on their way are kept track of (a spooler that confirms the whole job or nothing needs none).
class Confirmations {
 public:
  Confirmations(SendOutcome& outcome) : outcome_(outcome) {}

  void LabelWritten(std::uint64_t jobEnd, std::size_t record, std::uint64_t ofRecord, bool recordDone) {
    ++written_;
    pending_.push_back({jobEnd, record, ofRecord, recordDone, written_});
  }
  void EmptyRecordPassed(std::uint64_t jobEnd, std::size_t record) { pending_.push_back({jobEnd, record, 0, true, written_}); }

  void Update(const PrinterConnection& connection, std::uint64_t jobWritten, bool closed) {
    if (connection.ConfirmsOnlyWhole() && !closed) {
      // Its close confirms all of it: only where the job ends so far is needed.
      if (pending_.size() > 1) pending_.erase(pending_.begin(), pending_.end() - 1);
      return;
    }
    // A close may end a job short of its end (a page printer cancels a stopped one): then
    // too the target says what counted.
    const std::uint64_t confirmed = connection.ConfirmedBytes().value_or(jobWritten);
    while (!pending_.empty() && pending_.front().jobEnd <= confirmed) {
      const Pending& done = pending_.front();
      outcome_.labelsSent = done.labelsBefore;
      outcome_.nextRecord = done.recordDone ? done.record + 1 : done.record;
      outcome_.nextRecordLabelsSent = done.recordDone ? 0 : done.ofRecord;
      pending_.pop_front();
    }
  }
  std::uint64_t Written() const { return written_; }

 private:
  struct Pending {
    std::uint64_t jobEnd;
    std::size_t record;
    std::uint64_t ofRecord;  // labels of the record up to this one
    bool recordDone;
    std::uint64_t labelsBefore;  // labels of the run up to this one
  };
  SendOutcome& outcome_;
  std::deque<Pending> pending_;
  std::uint64_t written_ = 0;
};

}  // namespace

namespace {

bool Before(std::size_t record, std::uint64_t copies, std::size_t otherRecord, std::uint64_t otherCopies) {
  return record < otherRecord || (record == otherRecord && copies < otherCopies);
}

// Adds a stretch to the sorted list, joined with those it meets.
void AddPrinted(std::vector<PrintedSpan>& printed, const PrintedSpan& span) {
  if (!Before(span.fromRecord, span.fromCopies, span.toRecord, span.toCopies)) return;
  auto at = printed.begin();
  while (at != printed.end() && Before(at->fromRecord, at->fromCopies, span.fromRecord, span.fromCopies)) ++at;
  at = printed.insert(at, span);
  if (at != printed.begin() && !Before(std::prev(at)->toRecord, std::prev(at)->toCopies, at->fromRecord, at->fromCopies)) {
    const auto previous = std::prev(at);
    if (Before(previous->toRecord, previous->toCopies, at->toRecord, at->toCopies)) {
      previous->toRecord = at->toRecord;
      previous->toCopies = at->toCopies;
    }
    at = printed.erase(at) - 1;
  }
  while (std::next(at) != printed.end() &&
         !Before(at->toRecord, at->toCopies, std::next(at)->fromRecord, std::next(at)->fromCopies)) {
    const auto next = std::next(at);
    if (Before(at->toRecord, at->toCopies, next->toRecord, next->toCopies)) {
      at->toRecord = next->toRecord;
      at->toCopies = next->toCopies;
    }
    printed.erase(next);
  }
}

// One job of a run in jobs, from its open until the printer reports it done or it is given up.
struct Job {
  Job(RecordSource& source, LabelMaker& maker, PrinterKind kind, std::size_t record, std::uint64_t copies,
      std::uint64_t recordLabels)
      : replay(source, maker, kind, record),
        confirmations(confirmed),
        fromRecord(record),
        fromCopies(copies),
        fromRecordLabels(recordLabels) {
    replay.StartAt(record, static_cast<int>(copies));
    confirmed.nextRecord = record;
    confirmed.nextRecordLabelsSent = copies;
  }
  ListReplay replay;  // each job is made again from its own first label
  std::unique_ptr<PrinterConnection> connection;
  SendOutcome confirmed;  // of this job alone: its labels confirmed, and how far they reach
  Confirmations confirmations;
  std::size_t fromRecord;
  std::uint64_t fromCopies;
  std::uint64_t fromRecordLabels;  // when it begins inside a record
  std::uint64_t written = 0;
};

}  // namespace

SendOutcome SendLabelsInJobs(RecordSource& source, LabelMaker& maker, PrinterPort& port, PrinterKind kind,
                             std::size_t fromRecord, std::uint64_t labelsTotal, const SendHooks& hooks) {
  using Clock = std::chrono::steady_clock;
  // How often jobs in flight are looked at while another one is written.
  constexpr auto LookInterval = std::chrono::milliseconds(500);
  SendOutcome outcome;
  bool stopped = false;
  auto failed = [&](const DeviceError& error) {
    if (outcome.failure) ++outcome.otherFailures;
    else outcome.failure = error;
    stopped = true;
  };
  auto attempt = [&](const auto& operation) { return Attempt(hooks, operation, failed); };
  std::unique_ptr<Job> current;                // being written
  std::vector<std::unique_ptr<Job>> inFlight;  // handed over, not yet reported done
  std::size_t atOnce = 1;
  std::uint64_t doneLabels = 0;
  std::uint64_t told = 0;
  auto tellProgress = [&] {
    std::uint64_t sum = doneLabels;
    for (const auto& job : inFlight) sum += job->confirmed.labelsSent;
    if (current) sum += current->confirmed.labelsSent;
    if (hooks.onLabel && told != sum) hooks.onLabel(sum, labelsTotal);
    told = sum;
  };
  // Done or given up: what it confirmed is kept; a job not done is cancelled as its
  // connection goes.
  auto finish = [&](std::unique_ptr<Job> job) {
    doneLabels += job->confirmed.labelsSent;
    AddPrinted(outcome.printed, {job->fromRecord, job->fromCopies, job->confirmed.nextRecord,
                                 job->confirmed.nextRecordLabelsSent, job->fromRecordLabels});
  };
  // Looks once at every job in flight; true when one of them ended.
  auto look = [&] {
    bool ended = false;
    for (std::size_t k = 0; k < inFlight.size();) {
      Job& job = *inFlight[k];
      bool complete = false;
      bool givenUp = false;
      try {
        complete = job.connection->TryClose();
      } catch (const DeviceError& error) {
        // Once the run is stopping, a failed job is not tried again: its rest is not printed.
        if (!stopped && hooks.onFailure && hooks.onFailure(error) == FailureChoice::Retry) {
          ++k;
          continue;
        }
        failed(error);
        givenUp = true;
      }
      job.confirmations.Update(*job.connection, job.written, complete);
      if (complete || givenUp) {
        finish(std::move(inFlight[k]));
        inFlight.erase(inFlight.begin() + static_cast<std::ptrdiff_t>(k));
        ended = true;
      } else {
        ++k;
      }
    }
    tellProgress();
    return ended;
  };
  auto pause = [&] {
    const auto until = Clock::now() + hooks.jobPoll;
    for (;;) {
      if (hooks.stopRequested && hooks.stopRequested()) throw RunInterrupted{};
      const auto now = Clock::now();
      if (now >= until) return;
      std::this_thread::sleep_for(std::min<Clock::duration>(until - now, std::chrono::milliseconds(50)));
    }
  };
  // Until no more than `room` jobs are in flight.
  auto waitForRoom = [&](std::size_t room) {
    while (inFlight.size() > room)
      if (!look()) pause();
  };
  auto send = [&](const OutputStep& step) {
    if (!attempt([&] { WriteStep(*current->connection, step.bytes); })) return false;
    current->written += step.bytes.size();
    return true;
  };
  // A job opens once fewer jobs than the printer prints at once are open, so that every
  // printer of a class has one and none waits behind another.
  auto openJob = [&](std::size_t record, std::uint64_t copies, std::uint64_t recordLabels) {
    waitForRoom(atOnce - 1);
    if (stopped) return false;
    auto job = std::make_unique<Job>(source, maker, kind, record, copies, recordLabels);
    Job& opened = *job;
    if (!attempt([&] {
          opened.connection = port.Open();
          opened.connection->SetReplay(&opened.replay);
          // What the printer reports while it is waited for counts at once.
          opened.connection->SetConfirmWatch([&] {
            opened.confirmations.Update(*opened.connection, opened.written, false);
            tellProgress();
          });
        }))
      return false;
    atOnce = std::max<std::size_t>(1, job->connection->JobsAtOnce());
    if (!outcome.onlyWholeJob) outcome.onlyWholeJob = job->connection->ConfirmsOnlyWhole();
    current = std::move(job);
    for (const OutputStep& step : RunHeaderSteps(kind))
      if (!send(step)) return false;
    return true;
  };
  // The job written so far goes to the printer, which is not waited for.
  auto handOver = [&] {
    bool complete = false;
    const bool handed = attempt([&] { complete = current->connection->TryClose(); });
    current->confirmations.Update(*current->connection, current->written, complete);
    if (complete || !handed) finish(std::move(current));
    else inFlight.push_back(std::move(current));
    current.reset();
    tellProgress();
    return handed;
  };

  try {
    std::uint64_t labelsWritten = 0;
    std::uint64_t labelsInJob = 0;
    auto lastLook = Clock::now();
    if (openJob(fromRecord, 0, 0)) {
      ForEachLabel(source, maker, kind, fromRecord, 0,
          [&](const LabelRecord& record, const LabelStepArray& steps, int copy, int count) {
          if (hooks.stopRequested && hooks.stopRequested()) throw RunInterrupted{};
          for (const OutputStep& step : steps)
            if (!send(step)) return false;
          ++labelsWritten;
          current->confirmations.LabelWritten(current->written, record.number, static_cast<std::uint64_t>(copy) + 1,
                                              copy + 1 == count);
          current->confirmations.Update(*current->connection, current->written, false);
          if (!inFlight.empty() && Clock::now() - lastLook >= LookInterval) {
            look();
            lastLook = Clock::now();
            if (stopped) return false;
          }
          tellProgress();
          if (++labelsInJob == hooks.labelsPerJob && labelsWritten < labelsTotal) {
            if (!handOver()) return false;
            const bool recordDone = copy + 1 == count;
            if (!openJob(recordDone ? record.number + 1 : record.number,
                         recordDone ? 0 : static_cast<std::uint64_t>(copy) + 1,
                         recordDone ? 0 : static_cast<std::uint64_t>(count)))
              return false;
            labelsInJob = 0;
          }
          return true;
        },
        [&](const LabelRecord& record) { current->confirmations.EmptyRecordPassed(current->written, record.number); });
    }
  } catch (const InputError& error) {
    outcome.inputProblem = error.what();
  } catch (const RunInterrupted&) {
    outcome.interrupted = true;
  }
  try {
    // The labels written before the list changed still go out; after a printer failure
    // the job being written is given up.
    if (current && !stopped && !outcome.interrupted) handOver();
    // What the run reports printed is what the printers reported: every job in flight is
    // waited for until it is done or given up.
    if (!outcome.interrupted) waitForRoom(0);
  } catch (const RunInterrupted&) {
    outcome.interrupted = true;
  }
  if (current) finish(std::move(current));
  for (auto& job : inFlight) finish(std::move(job));
  inFlight.clear();
  outcome.finished = !stopped && !outcome.interrupted && outcome.inputProblem.empty();
  outcome.labelsSent = doneLabels;
  outcome.nextRecord = fromRecord;
  // Where a run from its first record left off: the end of its first stretch.
  if (!outcome.printed.empty() && outcome.printed.front().fromRecord == fromRecord &&
      outcome.printed.front().fromCopies == 0) {
    outcome.nextRecord = outcome.printed.front().toRecord;
    outcome.nextRecordLabelsSent = outcome.printed.front().toCopies;
  }
  return outcome;
}

std::optional<RecordRanges> RecordRanges::Parse(std::string_view text) {
  RecordRanges ranges;
  auto number = [](std::string_view digits) -> std::optional<std::size_t> {
    if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string_view::npos)
      return std::nullopt;
    const std::size_t value = std::stoull(std::string(digits));
    return value > 0 ? std::optional<std::size_t>(value) : std::nullopt;
  };
  if (text.empty()) return std::nullopt;
  for (;;) {
    const std::size_t comma = text.find(',');
    const std::string_view part = text.substr(0, comma);
    const std::size_t dash = part.find('-');
    const auto first = number(part.substr(0, dash));
    if (!first) return std::nullopt;
    std::size_t last = *first;
    if (dash != std::string_view::npos) {
      if (dash + 1 == part.size()) {
        last = Open;
      } else {
        const auto end = number(part.substr(dash + 1));
        if (!end || *end < *first) return std::nullopt;
        last = *end;
      }
    }
    ranges.Add(*first, last);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return ranges;
}

void RecordRanges::Add(std::size_t first, std::size_t last) {
  if (last < first) return;
  auto at = std::find_if(ranges_.begin(), ranges_.end(), [&](const auto& range) { return range.first > first; });
  at = ranges_.insert(at, {first, last});
  // Ranges that overlap or touch become one.
  if (at != ranges_.begin() && (std::prev(at)->second == Open || std::prev(at)->second + 1 >= at->first)) {
    std::prev(at)->second = std::max(std::prev(at)->second, at->second);
    at = ranges_.erase(at) - 1;
  }
  while (std::next(at) != ranges_.end() && (at->second == Open || at->second + 1 >= std::next(at)->first)) {
    at->second = std::max(at->second, std::next(at)->second);
    ranges_.erase(std::next(at));
  }
}

bool RecordRanges::Contains(std::size_t record) const {
  return std::any_of(ranges_.begin(), ranges_.end(),
                     [&](const auto& range) { return range.first <= record && record <= range.second; });
}

RecordRanges RecordRanges::Without(const RecordRanges& other) const {
  RecordRanges left;
  for (auto [first, last] : ranges_) {
    for (const auto& [gone, goneLast] : other.ranges_) {
      if (goneLast < first || gone > last) continue;
      if (gone > first) left.Add(first, gone - 1);
      if (goneLast == Open || goneLast >= last) {
        first = 1;
        last = 0;
        break;
      }
      first = goneLast + 1;
    }
    left.Add(first, last);
  }
  return left;
}

RecordRanges RecordRanges::Within(std::size_t first, std::size_t last) const {
  RecordRanges inside;
  for (const auto& [from, to] : ranges_) inside.Add(std::max(from, first), std::min(to, last));
  return inside;
}

std::string RecordRanges::Option() const {
  std::string text;
  for (const auto& [first, last] : ranges_) {
    if (!text.empty()) text += ",";
    text += std::to_string(first);
    if (last == Open) text += "-";
    else if (last != first) text += "-" + std::to_string(last);
  }
  return text;
}

std::string RecordRanges::Words() const {
  std::string text;
  const bool several = ranges_.size() > 1 || (ranges_.size() == 1 && ranges_.front().first != ranges_.front().second);
  for (std::size_t k = 0; k < ranges_.size(); ++k) {
    const auto& [first, last] = ranges_[k];
    text += k == 0 ? (several ? "records " : "record ") : (k + 1 == ranges_.size() ? " and " : ", ");
    text += std::to_string(first);
    if (last == Open) text += " on";
    else if (last != first) text += " to " + std::to_string(last);
  }
  return text;
}

PrintedRecords RecordsPrinted(const std::vector<PrintedSpan>& printed) {
  PrintedRecords records;
  auto addPart = [&](std::size_t record, std::uint64_t labels) {
    if (labels == 0) return;
    for (auto& [number, count] : records.partly)
      if (number == record) {
        count += labels;
        return;
      }
    records.partly.emplace_back(record, labels);
  };
  for (const PrintedSpan& span : printed) {
    std::size_t first = span.fromRecord;
    if (span.fromCopies > 0) {
      // Begins inside a record: its labels from there on, up to the span's end.
      const std::uint64_t end = span.toRecord == span.fromRecord ? span.toCopies : span.fromRecordLabels;
      addPart(span.fromRecord, end - span.fromCopies);
      ++first;
    }
    if (span.toRecord > first) records.whole.Add(first, span.toRecord - 1);
    if (span.toCopies > 0 && span.toRecord != span.fromRecord) addPart(span.toRecord, span.toCopies);
  }
  std::sort(records.partly.begin(), records.partly.end());
  return records;
}

SendOutcome SendLabels(RecordSource& source, LabelMaker& maker, PrinterPort& port, PrinterKind kind,
                       std::size_t fromRecord, std::uint64_t labelsTotal, const SendHooks& hooks) {
  if (hooks.labelsPerJob > 0) return SendLabelsInJobs(source, maker, port, kind, fromRecord, labelsTotal, hooks);
  SendOutcome outcome;
  outcome.nextRecord = fromRecord;
  auto attempt = [&](const auto& operation) {
    return Attempt(hooks, operation, [&](const DeviceError& error) { outcome.failure = error; });
  };
  ListReplay replay(source, maker, kind, fromRecord);
  std::unique_ptr<PrinterConnection> connection;
  std::uint64_t jobWritten = 0;
  Confirmations confirmations(outcome);
  // A target that confirms as it goes (a page printer page by page, a network printer
  // what it acknowledged) shows that; the others what was handed over.
  auto confirmsAsItGoes = [&] { return connection->ConfirmedBytes().has_value() && !connection->ConfirmsOnlyWhole(); };
  auto showProgress = [&] {
    if (hooks.onLabel) hooks.onLabel(confirmsAsItGoes() ? outcome.labelsSent : confirmations.Written(), labelsTotal);
  };
  // What the printer reports while it is waited for counts at once.
  auto watch = [&] {
    const std::uint64_t before = outcome.labelsSent;
    confirmations.Update(*connection, jobWritten, false);
    if (hooks.onLabel && outcome.labelsSent != before) hooks.onLabel(outcome.labelsSent, labelsTotal);
  };
  auto open = [&] {
    connection = port.Open();
    connection->SetReplay(&replay);
    connection->SetConfirmWatch(watch);
  };
  if (!attempt(open)) return outcome;
  outcome.onlyWholeJob = connection->ConfirmsOnlyWhole();
  auto send = [&](const OutputStep& step) {
    if (!attempt([&] { WriteStep(*connection, step.bytes); })) return false;
    jobWritten += step.bytes.size();
    return true;
  };

  auto sendHeader = [&] {
    for (const OutputStep& step : RunHeaderSteps(kind))
      if (!send(step)) return false;
    return true;
  };
  bool stopped = !sendHeader();
  if (!stopped) {
    try {
      ForEachLabel(source, maker, kind, fromRecord, 0,
          [&](const LabelRecord& record, const LabelStepArray& steps, int copy, int count) {
          for (const OutputStep& step : steps) {
            if (!send(step)) {
              stopped = true;
              return false;
            }
          }
          confirmations.LabelWritten(jobWritten, record.number, static_cast<std::uint64_t>(copy) + 1,
                                     copy + 1 == count);
          confirmations.Update(*connection, jobWritten, false);
          showProgress();
          return true;
        },
        [&](const LabelRecord& record) { confirmations.EmptyRecordPassed(jobWritten, record.number); });
    } catch (const InputError& error) {
      outcome.inputProblem = error.what();
    }
  }
  outcome.finished = !stopped && outcome.inputProblem.empty();
  // Handing the job over is an output step too: a spooler that fails then is started
  // again (with the whole job made again) when the user asks for it.
  bool closed = false;
  while (connection) {
    try {
      connection->Close();
      closed = true;
      break;
    } catch (const DeviceError& error) {
      if (!outcome.finished) break;
      if (!hooks.onFailure || hooks.onFailure(error) == FailureChoice::Stop) {
        outcome.closeFailure = error;
        break;
      }
    }
  }
  if (connection) {
    confirmations.Update(*connection, jobWritten, closed);
    if (closed && hooks.onLabel) hooks.onLabel(outcome.labelsSent, labelsTotal);
  }
  return outcome;
}

}  // namespace tagsmith
