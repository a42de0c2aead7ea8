#include "commands/BatchPrint.h"

#include <deque>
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
      source_.ForEach([&](const LabelRecord& record) {
        if (record.number < fromRecord_) return true;
        const auto label = maker_.Prepare(record);
        if (!label) throw InputError(ListChanged(record.number));
        const auto labelSteps = LabelSteps(*label->bands, label->lines, kind_);
        for (int copy = record.number == fromRecord_ ? skipCopies_ : 0; copy < label->count; ++copy)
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
    const std::uint64_t confirmed = closed ? jobWritten : connection.ConfirmedBytes().value_or(jobWritten);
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

SendOutcome SendLabels(RecordSource& source, LabelMaker& maker, PrinterPort& port, PrinterKind kind,
                       std::size_t fromRecord, std::uint64_t labelsTotal, const SendHooks& hooks) {
  SendOutcome outcome;
  outcome.nextRecord = fromRecord;
  // One open or one output step, repeated for as long as the hook asks for it.
  auto attempt = [&](const auto& operation) {
    for (;;) {
      try {
        operation();
        return true;
      } catch (const DeviceError& error) {
        if (!hooks.onFailure || hooks.onFailure(error) == FailureChoice::Stop) {
          outcome.failure = error;
          return false;
        }
      }
    }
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
  // A job of the run ends and is confirmed before the next one opens.
  std::uint64_t labelsInJob = 0;
  auto closeJob = [&] {
    if (!attempt([&] { connection->Close(); })) {
      confirmations.Update(*connection, jobWritten, false);
      connection.reset();  // abandoned: what it did not print is the next run's
      return false;
    }
    confirmations.Update(*connection, jobWritten, true);
    if (hooks.onLabel) hooks.onLabel(outcome.labelsSent, labelsTotal);
    return true;
  };
  auto openJob = [&] {
    connection.reset();
    if (!attempt(open)) return false;
    jobWritten = 0;
    labelsInJob = 0;
    return true;
  };

  bool stopped = !sendHeader();
  if (!stopped) {
    try {
      source.ForEach([&](const LabelRecord& record) {
        if (record.number < fromRecord) return true;
        const auto label = maker.Prepare(record);
        if (!label) {
          outcome.inputProblem = ListChanged(record.number);
          return false;
        }
        const auto steps = LabelSteps(*label->bands, label->lines, kind);
        for (int copy = 0; copy < label->count; ++copy) {
          for (const OutputStep& step : steps) {
            if (!send(step)) {
              stopped = true;
              return false;
            }
          }
          confirmations.LabelWritten(jobWritten, record.number, static_cast<std::uint64_t>(copy) + 1,
                                     copy + 1 == label->count);
          confirmations.Update(*connection, jobWritten, false);
          if (hooks.labelsPerJob == 0) showProgress();
          if (hooks.labelsPerJob > 0 && ++labelsInJob == hooks.labelsPerJob && confirmations.Written() < labelsTotal) {
            if (!closeJob() || !openJob()) {
              stopped = true;
              return false;
            }
            if (copy + 1 == label->count) replay.StartAt(record.number + 1, 0);
            else replay.StartAt(record.number, copy + 1);
            if (!sendHeader()) {
              stopped = true;
              return false;
            }
          }
        }
        if (label->count == 0) confirmations.EmptyRecordPassed(jobWritten, record.number);
        return true;
      });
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
