/*
 * Prints labels from the command line: one label design from the options, or labels for the
 * records of a CSV list. RunPrintCommand turns the words into a PrintArguments and checks them;
 * Print then loads the library, checks the records and counts the labels, and only after that
 * sends anything. The sending goes through a PrinterPort, so a host printer, standard output and
 * the preview share one path through SendLabels. The records are walked once to check and again to
 * send, because the totals must be known first. When a run stops early, StoppedRunReport or
 * JobsRunReport turns its outcome into advice on how to print the rest.
 */
#include "commands/PrintCommand.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "commands/BatchPrint.h"
#include "commands/Command.h"
#include "commands/CommandOptions.h"
#include "commands/FieldTemplate.h"
#include "commands/MergeFile.h"
#include "commands/PreviewCommand.h"
#include "commands/Progress.h"
#include "core/StringTools.h"
#include "host/HostPrinterPort.h"
#include "host/PagePrinterModule.h"
#include "host/SheetSettings.h"
#include "host/SingleKeys.h"
#include "host/UniqueFd.h"
#include "libtool/LibraryFiles.h"

namespace tagsmith {
namespace {

constexpr const char* PrinterSetting = "TAGSMITH_PRINTER";
constexpr const char* MediaSetting = "TAGSMITH_MEDIA";
constexpr const char* StandardOutputName = "-";
constexpr const char* ControllingTerminal = "/dev/tty";
// The limit is enforced after parsing, in the checks of RunPrintCommand, since the option itself
// takes any number of lines.
constexpr std::size_t MostLines = 4;
const std::string RetryPrompt = "press ENTER to try again, or q to stop";
constexpr char Bell = '\a';

// Everything the command tells the user goes to its error stream, at once.
class Messages {
 public:
  // Keeps a reference, so the CommandIo must outlive this object and whatever refers to it, such
  // as TerminalPrompt.
  explicit Messages(CommandIo& io) : io_(io) {}
  void Say(const std::string& text) const { io_.err << io_.Prefix() << text << "\n" << std::flush; }
  // Adds neither prefix nor newline, for text that builds up one line in pieces: the progress bar,
  // the question and the echo of its answer.
  void Write(const std::string& text) const { io_.err << text << std::flush; }
  std::string Prefix() const { return io_.Prefix(); }

 private:
  CommandIo& io_;
};

// While a run in jobs goes on, SIGINT, SIGTERM and SIGHUP ask it to stop instead of
// ending the program, so that the jobs handed over are cancelled, not left to print.
class StopOnSignals {
 public:
  StopOnSignals() {
    // Cleared before the handlers go in, so a request left from an earlier run does not stop this
    // one, and one that arrives during the set-up is kept.
    requested_ = 0;
    // The flags stay zero, so SA_RESTART is off: a signal makes a blocked read return EINTR, and
    // TerminalPrompt::Ask relies on that to notice the request.
    struct sigaction action {};
    // The handler only sets a flag, as little else is allowed inside a signal handler; the run
    // looks at the flag from ordinary code.
    action.sa_handler = [](int) { requested_ = 1; };
    sigemptyset(&action.sa_mask);
    for (std::size_t k = 0; k < std::size(Signals); ++k) ::sigaction(Signals[k], &action, &saved_[k]);
  }
  // Puts back the earlier handlers, so after the run these signals act as they did before it.
  ~StopOnSignals() {
    for (std::size_t k = 0; k < std::size(Signals); ++k) ::sigaction(Signals[k], &saved_[k], nullptr);
  }
  // A copy would restore the saved handlers a second time, perhaps while the original still needs
  // its own.
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;
  static bool Requested() { return requested_ != 0; }

 private:
  static constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};
  // Static because a signal handler is given no object to work on. It is therefore shared by all
  // instances, and a second one created during a run would wipe a pending request.
  static inline volatile std::sig_atomic_t requested_ = 0;
  // Entry k belongs to Signals[k]; the constructor and destructor walk both arrays with the same
  // index.
  struct sigaction saved_[std::size(Signals)] {};
};


// A run in many jobs on a stock: only the first job's first sheet is partly used.
class JobsOnAStock final : public PrinterPort {
 public:
  // The sheet is a copy of the request that Print has already set on the host; this class only
  // changes it once the first job is open.
  JobsOnAStock(HostPrinterPort& host, std::optional<SheetRequest> sheet) : host_(host), sheet_(std::move(sheet)) {}
  // The host opens first, with the skip still set, and only then is the skip cleared for later
  // jobs. With a skip of 3, job 1 starts at the fourth label and job 2 at the first label of a
  // fresh sheet. If Open throws, the skip stays in place for the next attempt.
  std::unique_ptr<PrinterConnection> Open() override {
    auto connection = host_.Open();
    if (sheet_ && sheet_->skip > 0) {
      sheet_->skip = 0;
      host_.SetSheet(sheet_);
    }
    return connection;
  }
  // Passed on because the waiting happens in the host; without this, a signal during a run in jobs
  // would not reach its wait.
  void SetWaitCheck(std::function<void()> check) override { host_.SetWaitCheck(std::move(check)); }

 private:
  // Print owns the host and keeps it for as long as this wrapper is used.
  HostPrinterPort& host_;
  std::optional<SheetRequest> sheet_;
};

// The preview's printer: each step's bytes go straight to the renderer as they are sent.
class StepFeeder final : public PrinterPort {
 public:
  // Keeps a reference, as do its connections, so the taker must outlive them; in Print it lasts
  // for the whole call that makes the feeder.
  explicit StepFeeder(const StepTaker& take) : take_(take) {}
  std::unique_ptr<PrinterConnection> Open() override { return std::make_unique<Connection>(take_); }

 private:
  class Connection final : public PrinterConnection {
   public:
    explicit Connection(const StepTaker& take) : take_(take) {}
    void Write(std::span<const std::uint8_t> data) override { take_(data); }
    // Nothing is held back in Write, so there is nothing left to hand over at the end.
    void Close() override {}

   private:
    const StepTaker& take_;
  };
  const StepTaker& take_;
};

// `--to -`: the bytes go to standard output, as `preview` reads `-` as standard input.
class StandardOutputPort final : public PrinterPort {
 public:
  explicit StandardOutputPort(std::ostream& out) : out_(out) {}
  std::unique_ptr<PrinterConnection> Open() override { return std::make_unique<Connection>(out_); }

 private:
  class Connection final : public PrinterConnection {
   public:
    explicit Connection(std::ostream& out) : out_(out) {}
    // Flushing at once lets the next program in a pipe have the bytes now, and shows a failed
    // write here rather than later. The stream reports trouble only through its state, so that
    // state is turned into the DeviceError that a printer failure raises.
    void Write(std::span<const std::uint8_t> data) override {
      out_.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
      out_.flush();
      if (!out_) throw DeviceError(ErrorDeviceUnavailable, "printer: standard output cannot be written");
    }
    // The stream belongs to the caller and Write has flushed it, so it is left open.
    void Close() override {}

   private:
    std::ostream& out_;
  };
  std::ostream& out_;
};

// Asks on the controlling terminal instead of standard input, because standard input may be
// carrying the list (--merge -).
class TerminalPrompt {
 public:
  // O_NOCTTY keeps the open from making this the controlling terminal of the process, and
  // O_CLOEXEC keeps the descriptor from programs started later. A failed open is not an error
  // here: Usable then says no.
  explicit TerminalPrompt(const Messages& messages)
      : messages_(messages), tty_(::open(ControllingTerminal, O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
  // Must hold before Ask is called; Print installs the failure hook only when it does.
  bool Usable() const { return static_cast<bool>(tty_) && ::isatty(tty_.get()); }

  // Blocks until a key decides between a retry and a stop. A signal requested during a run in
  // jobs, the end of input and a read error all count as a stop.
  FailureChoice Ask(const DeviceError& error) {
    // Single keys before the question shows: a key typed once it is there answers it.
    const SingleKeyMode keys(tty_.get());
    // No newline follows the question, so the cursor waits behind it and the echo of the answer
    // ends the line.
    messages_.Write(messages_.Prefix() + FailureCause(error.code) + " (" + error.what() + ")\n" + messages_.Prefix() +
                    RetryPrompt + " ");
    for (;;) {
      char key = 0;
      const ssize_t n = ::read(tty_.get(), &key, 1);
      // Ctrl-C during a run in jobs answers as q does.
      if (n < 0 && errno == EINTR && !StopOnSignals::Requested()) continue;
      // Zero is the end of input and a negative count is an error; neither would go away by
      // reading again, so the loop must end here.
      if (n <= 0 || key == 'q' || key == 'Q') {
        messages_.Write("q\n");
        return FailureChoice::Stop;
      }
      // Depending on the terminal's mode, ENTER arrives as a carriage return or as a newline.
      if (key == '\r' || key == '\n') {
        messages_.Write("\n");
        return FailureChoice::Retry;
      }
      // Any other key is refused with a sound and the question stays open, so a stray key can
      // neither resend labels nor give up the run.
      messages_.Write(std::string(1, Bell));
    }
  }

 private:
  const Messages& messages_;
  UniqueFd tty_;
};

// Filled partly by the option parser and partly by the checks in RunPrintCommand. Print relies on
// those checks and takes the printer kind and the delimiter as valid.
struct PrintArguments {
  std::string library;
  std::optional<std::string> graphic;
  std::vector<std::string> lines;
  int count = 1;
  std::string printer;
  // Unset means that TAGSMITH_PRINTER decides; a value given here wins over the setting, even an
  // empty one.
  std::optional<std::string> to;
  std::optional<std::string> media;
  std::optional<std::string> stock;
  std::optional<std::string> skip;
  std::optional<std::string> offset;
  std::optional<std::string> preview;
  std::optional<std::string> merge;
  std::uint64_t jobSize = 0;  // labels a job; 0: the whole run is one job
  // Counted from 1. It stays 1 when records is set, since the two options exclude each other.
  std::size_t fromRecord = 1;
  std::optional<RecordRanges> records;  // --records: only these
  bool cut = false;
  bool transliterate = false;
  bool quiet = false;
  std::optional<std::string> countTemplate;  // --count naming a column of the list
  std::string delimiter;
  std::string encoding;
};

// The options name columns of the list ("{Name}").
bool NamesColumns(const PrintArguments& options) {
  // Without a list there are no columns to name, whatever braces the texts hold.
  if (!options.merge) return false;
  for (const auto& line : options.lines)
    if (FieldTemplate::Names(line)) return true;
  return (options.graphic && FieldTemplate::Names(*options.graphic)) || options.countTemplate.has_value();
}

// Two kinds of nothing: an empty name gives '\0', meaning that no separator was chosen, while an
// unknown name gives no value and is refused by the checks. The last tab spelling is a backslash
// and a t, as a shell passes them on unexpanded.
std::optional<char> DelimiterNamed(const std::string& name) {
  if (name.empty()) return '\0';
  if (name == "," || name == "comma") return ',';
  if (name == ";" || name == "semicolon") return ';';
  if (name == "\t" || name == "tab" || name == "TAB" || name == "\\t") return '\t';
  return std::nullopt;
}

std::string Labels(std::uint64_t count) { return CountOf(count, "label", "labels"); }

}  // namespace

// Describes a run sent as one stream. The labels went out in order, so a single position says
// where to go on. The cases go from special to general, and the first two return early because a
// count of labels sent would mislead there.
std::vector<std::string> StoppedRunReport(const SendOutcome& outcome, const StoppedRun& run) {
  const std::uint64_t total = run.total;
  const bool list = run.list;
  const std::size_t fromRecord = run.fromRecord;
  const bool pages = run.pagePrinter;
  std::vector<std::string> lines;
  const auto say = [&](std::string line) { lines.push_back(std::move(line)); };
  // A failure during the run comes before one at the close, so the cause told is the earlier one.
  const auto& failure = outcome.failure ? outcome.failure : outcome.closeFailure;
  // Left out when the question on the terminal has already shown the cause.
  if (failure && !run.causeShown) say("the printer failed: " + FailureCause(failure->code) + " (" + failure->what() + ")");
  if (!outcome.inputProblem.empty()) say(outcome.inputProblem);
  // With a printer that takes the job whole or not at all, nothing has printed, so the advice is
  // to repeat the entire run, from the same first record.
  if (outcome.onlyWholeJob && outcome.labelsSent == 0) {
    // A spooler prints a job only once it has taken all of it and ended well.
    say(std::string("the printer program did not accept the job, so ") +
        (total == 1 ? "its one label will not print" : "none of its " + Labels(total) + " will print"));
    if (list) {
      say(fromRecord == 1 ? std::string("print the list again from record 1 (the same command)")
                          : "print again with --from-record " + std::to_string(fromRecord));
    } else {
      say("print them again with --count " + std::to_string(total));
    }
    return lines;
  }
  // The failure came after the last label, so there is no remainder to count. Whether the labels
  // are on paper depends on the printer: a page printer reported them printed, another one only
  // took them.
  if (failure && outcome.labelsSent == total && total > 0) {
    if (pages) {
      say("the printer reported all " + Labels(total) + " printed, but failed before it ended the job");
      return lines;
    }
    say("the printer acknowledged all " + Labels(total) +
        " but failed before it ended the job: some may not have printed, so look at the last ones");
    return lines;
  }
  if (pages) {
    say("the printer reported " + std::to_string(outcome.labelsSent) + " of " + Labels(total) + " printed");
  } else {
    say(std::to_string(outcome.labelsSent) + " of " + Labels(total) + " went out complete" +
        (outcome.labelsSent > 0 && outcome.labelsSent < total ? " (as far as the printer confirmed taking them)" : ""));
  }
  if (pages && list && outcome.labelsSent > 0) {
    // If part of the next record printed, that record ends the range; otherwise the one before it
    // does. Starting at record 3 with record 7 next, this gives records 3 to 6; with 2 labels of
    // record 7 out, it gives records 3 to 7 and names the 2 labels.
    const std::size_t last = outcome.nextRecordLabelsSent > 0 ? outcome.nextRecord : outcome.nextRecord - 1;
    std::string printed = last == fromRecord ? "record " + std::to_string(last)
                                             : "records " + std::to_string(fromRecord) + " to " + std::to_string(last);
    if (outcome.nextRecordLabelsSent > 0)
      printed += " (" + Labels(outcome.nextRecordLabelsSent) + " of record " + std::to_string(last) + ")";
    say(printed + " printed: the printer reported their pages printed");
  }
  // A list can only be resumed at a whole record, so labels of a half-sent record print twice, and
  // the message says so.
  if (list) {
    std::string next = "record " + std::to_string(outcome.nextRecord) + " comes next: go on with --from-record " +
                       std::to_string(outcome.nextRecord);
    if (outcome.nextRecordLabelsSent > 0)
      next += " (which prints again the " + Labels(outcome.nextRecordLabelsSent) + " of it that went out)";
    say(next);
  } else {
    // With 13 of 20 labels out, the advice is --count 7.
    const std::uint64_t left = total - outcome.labelsSent;
    say("print the remaining " + Labels(left) + " with --count " + std::to_string(left));
  }
  return lines;
}

namespace {

}  // namespace

// Describes a run sent as several jobs. These may finish out of order, so the report works with
// sets of records instead of one position, and may have to name several gaps.
std::vector<std::string> JobsRunReport(const SendOutcome& outcome, const JobsRun& run) {
  std::vector<std::string> lines;
  const auto say = [&](std::string line) { lines.push_back(std::move(line)); };
  const auto& failure = outcome.failure;
  if (failure && !run.causeShown) say("the printer failed: " + FailureCause(failure->code) + " (" + failure->what() + ")");
  if (outcome.otherFailures > 0) say(CountOf(outcome.otherFailures, "more job", "more jobs") + " failed while the run stopped");
  if (!outcome.inputProblem.empty()) say(outcome.inputProblem);
  if (outcome.interrupted) say("stopped: every job the printer had not reported completed was cancelled");
  say("the printer reported " + std::to_string(outcome.labelsSent) + " of " + Labels(run.total) + " printed");
  if (!run.list) {
    const std::uint64_t left = run.total - outcome.labelsSent;
    // When everything printed in spite of the stop, there is nothing to advise.
    if (left > 0) say("print the remaining " + Labels(left) + " with --count " + std::to_string(left));
    return lines;
  }
  // Splits what printed into records that are complete and records with only some of their labels.
  const PrintedRecords printed = RecordsPrinted(outcome.printed);
  std::string partly;
  for (const auto& [record, labels] : printed.partly)
    partly += (partly.empty() ? "" : ", ") + Labels(labels) + " of record " + std::to_string(record);
  if (!printed.whole.Empty() || !partly.empty())
    say("printed: " + (printed.whole.Empty() ? partly : printed.whole.Words() + (partly.empty() ? "" : ", " + partly)));
  // Within cuts open-ended selections such as 12- to the length of the list. Only whole records
  // are taken away, so a partly printed record still counts as missing. With records 3-10 selected
  // and 3-5 and 8-9 printed, 6-7 and 10 remain.
  const RecordRanges missing = run.selection.Within(1, run.lastRecord).Without(printed.whole);
  if (missing.Empty()) return lines;
  // A partly printed record can only be repeated in full, so the user is warned about the labels
  // that will come out twice.
  const std::string again = partly.empty() ? "" : " (" + partly + " printed, and would print again)";
  const auto& first = missing.Ranges().front();
  // One gap that runs to the end of the list fits the simpler option: with 3-6 of 3-10 printed, it
  // is --from-record 7.
  if (missing.Ranges().size() == 1 && first.second == run.lastRecord)
    say("not printed: " + missing.Words() + ": go on with --from-record " + std::to_string(first.first) + again);
  else  // jobs in flight at once finish out of order: only the gaps are printed again
    say("not printed: " + missing.Words() + ": print only those with --records " + missing.Option() + again);
  return lines;
}

namespace {

// A change to the library that a crash left unfinished is finished first; edits wait
// while the library is read.
libtool::LibraryLock LockForReading(const LibraryFiles& files) {
  // Library errors become InputError, which RunPrintCommand reports as bad input. The shared mode
  // lets several readers work at once, and the caller must keep the returned lock for as long as
  // it reads.
  try {
    return libtool::LibraryLock(libtool::LocateLibrary(files.folder / files.graphicFile), libtool::LibraryLock::Mode::Shared);
  } catch (const libtool::LibraryError& error) {
    throw InputError(error.what());
  }
}

// What the user typed and what is allowed, in one message.
std::string WholeNumberProblem(const std::string& option, int lowest, const std::string& highest, const std::string& got) {
  // The upper bound is text so that it can also be a phrase, such as "the list's last record",
  // when the number is not yet known.
  return option + " must be a whole number from " + std::to_string(lowest) + " to " + highest + " (got " + got + ")";
}

// The stock a page printer is to print on, from the options and the settings; an exit
// status when they cannot be used.
std::optional<int> ChooseSheet(const PrintArguments& options, const CommandIo& io, std::optional<SheetRequest>& sheet) {
  // Counts only what was typed. Stock options that do not fit the printer are an error, while the
  // same settings in the environment are passed over, as they may be there for another printer.
  const bool sheetOptions = options.stock || options.skip || options.offset;
  // A setting that is present but empty counts as not set.
  const auto setting = [&](const char* name) {
    const auto value = io.environment.Find(name);
    return value && !value->empty() ? value : std::nullopt;
  };
  const std::optional<std::string> stock = options.stock ? options.stock : setting(StockSetting);
  const std::optional<std::string> offset = options.offset ? options.offset : setting(OffsetSetting);
  const std::string target = options.to ? *options.to : io.environment.Value(PrinterSetting);
  const bool pages = !options.preview && DescribePrinterTarget(target).kind == PrinterTargetKind::Page;
  if (!pages) {
    if (!sheetOptions) return std::nullopt;  // the settings are for page printers alone
    return io.Usage(options.preview ? "--stock, --skip and --offset are for printing; tagsmith preview --stock draws a sheet"
                                    : "--stock, --skip and --offset are for ipp:// and cups: printers (the printer is " +
                                          (target.empty() ? std::string("the default device") : target) + ")");
  }
  if (!stock) {
    // An offset that comes from the environment alone, without a stock, is not an error and has no
    // effect.
    if (options.skip || options.offset) return io.Usage("--skip and --offset need --stock (or TAGSMITH_STOCK)");
    return std::nullopt;
  }
  SheetRequest request;
  request.stock = *stock;
  if (offset) {
    std::string why;
    const auto moved = ParseSheetOffset(*offset, why);
    // The message names the option or the setting, whichever supplied the bad value, so the user
    // knows where to correct it.
    if (!moved) return io.Usage((options.offset ? "--offset: " : std::string(OffsetSetting) + ": ") + why);
    request.offsetX = moved->first;
    request.offsetY = moved->second;
  }
  int labels = 0;
  std::string why;
  try {
    // A positive result is the number of labels on a sheet, and zero means the stock cannot be
    // used, with the reason in why.
    labels = FindStockModule(*stock, why);
  } catch (const DeviceError&) {
    labels = -1;  // the printer's opening says why the module is missing
  }
  if (labels == 0) return io.Usage((options.stock ? "--stock: " : std::string(StockSetting) + ": ") + why);
  if (options.skip) {
    // At least one label must be left on the first sheet: with 30 labels to a sheet, 0 to 29 may
    // be skipped.
    const int highest = labels > 0 ? labels - 1 : LargestLabelCount;
    // Digits alone rule out signs and spaces, and five of them at most keep std::stoi from
    // overflowing.
    const auto skip = options.skip->empty() || options.skip->size() > 5 ||
                              options.skip->find_first_not_of("0123456789") != std::string::npos
                          ? std::nullopt
                          : std::optional<int>(std::stoi(*options.skip));
    if (!skip || *skip > highest)
      return io.Usage(WholeNumberProblem("--skip", 0, std::to_string(highest) + " (a sheet of " + *stock + " holds " +
                                                          std::to_string(labels) + ")",
                                         *options.skip));
    request.skip = *skip;
  }
  // Set last, so the caller's sheet stays untouched when any check above refuses.
  sheet = request;
  return std::nullopt;
}

// Works in stages whose order matters: option conflicts, library, list, the check of the records,
// then preview or printing. Whatever is wrong with the input is found before the first byte goes
// out, which is what "nothing printed" promises. The return value is the exit status.
int Print(const PrintArguments& options, CommandIo& io) {
  const Messages messages(io);
  std::optional<SheetRequest> sheet;
  if (const auto usage = ChooseSheet(options, io, sheet)) return *usage;
  const std::string target = options.to ? *options.to : io.environment.Value(PrinterSetting);
  if (options.jobSize > 0) {
    if (options.preview) return io.Usage("--job-size is for printing, not for --preview");
    // Other targets print one stream; only a page printer takes each job on its own.
    if ((options.to && *options.to == StandardOutputName) || DescribePrinterTarget(target).kind != PrinterTargetKind::Page)
      return io.Usage("--job-size is for ipp:// and cups: printers (the printer is " +
                      (target.empty() ? std::string("the default device") : target) + ")");
  }
  const LineRules rules({options.cut, options.transliterate});
  const LibraryFiles files = tagsmith::LocateLibrary(options.library);
  // Optional so that it can be built inside the locked block below and still be used after it.
  std::optional<PrintLibrary> library;
  {
    // The lock ends with this block: the library is loaded under it, and a long print run
    // afterwards does not keep edits waiting.
    const libtool::LibraryLock lock = LockForReading(files);
    library.emplace(files);
  }

  PrintSettings settings;
  // Taken without a test because --printer is required and its value is limited to the known kinds
  // during parsing.
  settings.kind = *ParsePrinterKind(options.printer);
  settings.lines = options.lines;
  settings.graphic = options.graphic;
  settings.count = options.count;
  settings.fromRecord = options.fromRecord;

  std::unique_ptr<MergeFile> list;
  std::unique_ptr<RecordSource> single;
  if (options.merge) {
    MergeOptions merging;
    merging.delimiter = *DelimiterNamed(options.delimiter);
    merging.encoding = options.encoding;
    merging.anyColumns = NamesColumns(options);
    list = std::make_unique<MergeFile>(*options.merge, io.in, merging);
    try {
      // The callback stops the walk at the first record. The header is needed now, to look for a
      // graphic column and to match the columns named in the options.
      list->ForEach([](const LabelRecord&) { return false; });  // the header alone
    } catch (const InputError& error) {
      // Without a readable header there is no list to talk about, so the error goes on to
      // RunPrintCommand.
      if (!list->HeaderRead()) throw;
      messages.Say(error.what());  // a record's fault, as the check would find it
      // The hint depends on the wording of this error, so the message and this search must change
      // together.
      if (std::string_view(error.what()).find("must name the columns") != std::string_view::npos)
        messages.Say("or name its columns in the options: --line '{Name}' --line '{Street}' ...");
      messages.Say("nothing printed");
      return ExitFailure;
    }
    if (!list->HasGraphicColumn() && !options.graphic) {
      messages.Say(list->Name() + " has no graphic column: give --graphic NAME for its labels");
      return ExitFailure;
    }
    if (NamesColumns(options)) {
      // Points into the list, which must therefore outlive the settings and the label maker.
      settings.columns = &list->Header();
      settings.countTemplate = options.countTemplate;
    } else {
      for (const auto& column : list->UnusedColumns())
        messages.Say(list->Name() + ": the column '" + column + "' is not used");
    }
  } else {
    // Stands in as a source of records when there is no list, so checking and sending run the same
    // code in both cases.
    single = std::make_unique<OptionsRecord>();
  }
  std::unique_ptr<SelectedRecords> selected;
  if (list && options.records) selected = std::make_unique<SelectedRecords>(*list, *options.records);
  // The casts give the branches one common type. The reference is to an object owned by one of the
  // pointers above, which live until Print returns.
  RecordSource& source = selected ? static_cast<RecordSource&>(*selected)
                         : list   ? static_cast<RecordSource&>(*list)
                                  : *single;

  ProblemList problems;
  LabelMaker maker(*library, rules, settings, list ? list->Name() : "", problems);
  CheckSummary summary;
  try {
    // Every record is checked, also those --records leaves out; the labels counted are
    // those to print.
    summary = CheckRecords(list ? static_cast<RecordSource&>(*list) : source, maker, options.fromRecord);
    // Only the label count is replaced. The record count still covers the whole list, because the
    // range checks and the reports below need its real length. This pass starts at 1, as --records
    // excludes --from-record.
    if (selected && problems.Empty()) summary.labels = CheckRecords(*selected, maker, 1).labels;
  } catch (const InputError& error) {
    messages.Say(error.what());
    messages.Say("nothing printed");
    return ExitFailure;
  }
  // An empty list is left to its own message further down.
  if (list && summary.records > 0 && options.fromRecord > summary.records)
    problems.Add("--from-record " + std::to_string(options.fromRecord) + ": the list has only " +
                 CountOf(summary.records, "record", "records"));
  const std::size_t lastRecord = summary.records;
  if (selected && lastRecord > 0) {
    // Only the start of a range is tested. In a list of 10 records, 8-20 is accepted and 12- is a
    // problem.
    for (const auto& [first, last] : options.records->Ranges())
      if (first > lastRecord)
        problems.Add("--records " + std::to_string(first) + ": the list has only " +
                     CountOf(lastRecord, "record", "records"));
  }
  if (!problems.Empty()) {
    for (const auto& problem : problems.Shown()) messages.Say(problem);
    // The collection may hold back some problems, so the total tells the user how many more there
    // are.
    if (problems.Total() > problems.Shown().size())
      messages.Say("... and " + CountOf(problems.Total() - problems.Shown().size(), "more problem", "more problems"));
    messages.Say("nothing printed");
    return ExitFailure;
  }
  // An empty list is no mistake: there was nothing to do, and the status is success.
  if (list && summary.records == 0) {
    messages.Say(list->Name() + " has no records: nothing printed");
    return ExitSuccess;
  }

  if (options.preview) {
    // The renderer is handed a function that runs the print through SendLabels with a StepFeeder
    // as the printer, so the preview draws the bytes that printing would send. The hooks are
    // empty: no jobs, no progress and no questions.
    const PrintRunSteps steps = [&](const StepTaker& take) {
      StepFeeder feeder(take);
      const SendOutcome outcome =
          SendLabels(source, maker, feeder, settings.kind, options.fromRecord, summary.labels, {});
      if (!outcome.finished) messages.Say(outcome.inputProblem);
      return outcome.finished;
    };
    return PreviewPrintRun(steps, *options.preview, settings.kind, io);
  }

  // Only a "-" given with --to counts; the same value in TAGSMITH_PRINTER is treated as an
  // ordinary target.
  const bool toStandardOutput = options.to && *options.to == StandardOutputName;
  // The wizard's rule: a file that holds anything but printer output is never written to.
  if (const auto refusal = toStandardOutput ? std::nullopt : PrinterTargetRefusal(DescribePrinterTarget(target))) {
    messages.Say(*refusal);
    return ExitUsage;
  }
  // Set when something other than the plain host printer is to be used. The host keeps its own
  // pointer because JobsOnAStock only refers to it.
  std::unique_ptr<PrinterPort> chosen;
  std::unique_ptr<HostPrinterPort> host;
  if (toStandardOutput) {
    chosen = std::make_unique<StandardOutputPort>(io.out);
  } else {
    host = std::make_unique<HostPrinterPort>(target);
    // The option wins over the setting, and an empty setting counts as none.
    if (options.media) host->SetMedia(*options.media);
    else if (const auto media = io.environment.Find(MediaSetting); media && !media->empty()) host->SetMedia(*media);
    host->SetSheet(sheet);
    host->SetProgramEnvironment(io.environment);
    if (options.jobSize > 0) chosen = std::make_unique<JobsOnAStock>(*host, sheet);
  }
  PrinterPort& port = chosen ? *chosen : *host;
  const bool onTerminal = io.terminal.error;
  TerminalPrompt prompt(messages);
  // Questions need both a terminal to show them, on the error stream, and one to read the key
  // from.
  const bool interactive = onTerminal && prompt.Usable();
  ProgressBar progress(onTerminal && !options.quiet, [&](const std::string& text) { messages.Write(text); });

  SendHooks hooks;
  hooks.labelsPerJob = options.jobSize;
  hooks.onLabel = [&](std::uint64_t sent, std::uint64_t total) { progress.Update(sent, total); };
  // Without a terminal no hook is set, since nobody could answer.
  if (interactive) {
    hooks.onFailure = [&](const DeviceError& error) {
      // The bar is removed first, or the question would be written onto its line.
      progress.Clear();
      return prompt.Ask(error);
    };
  }
  // Declared out here so that the handlers stay in place while the labels are sent and the report
  // is written. A run in one stream leaves it empty, and signals then keep their usual effect.
  std::optional<StopOnSignals> signals;
  if (options.jobSize > 0) {
    // Jobs handed over print unless cancelled: a signal cancels them and says what printed.
    signals.emplace();
    hooks.stopRequested = [] { return StopOnSignals::Requested(); };
    // The check returns nothing, so throwing is its only way to break off a wait.
    port.SetWaitCheck([] {
      if (StopOnSignals::Requested()) throw RunInterrupted{};
    });
  }
  const SendOutcome outcome = SendLabels(source, maker, port, settings.kind, options.fromRecord, summary.labels, hooks);
  progress.Clear();
  // A run can send every label and still fail while the job is being closed, so both are tested.
  if (outcome.finished && !outcome.closeFailure) return ExitSuccess;
  if (options.jobSize > 0) {
    RecordRanges selection = options.records ? *options.records : RecordRanges();
    // Without --records, the selection is everything from the starting record to the end, so the
    // report can work out the gaps in one way for both options.
    if (!options.records) selection.Add(options.fromRecord, lastRecord);
    for (const std::string& line :
         JobsRunReport(outcome, {summary.labels, list != nullptr, selection, lastRecord, interactive}))
      messages.Say(line);
  } else {
    // The question has shown the cause, except for a failure at the close, which the report must
    // tell itself.
    const StoppedRun stopped{summary.labels, list != nullptr, options.fromRecord, interactive && !outcome.closeFailure,
                             !toStandardOutput && DescribePrinterTarget(target).kind == PrinterTargetKind::Page};
    for (const std::string& line : StoppedRunReport(outcome, stopped)) messages.Say(line);
  }
  // An interrupted run gets the same status as a printer failure: labels may be out and the rest
  // is still to print. What remains after both is a problem with the input during sending.
  if (outcome.interrupted) return ExitPrinterStopped;
  return outcome.failure || outcome.closeFailure ? ExitPrinterStopped : ExitFailure;
}



// 1 and up, digits only; nothing when it is not such a number or too large to be one.
std::optional<std::size_t> ParseRecordNumber(const std::string& text) {
  // Eighteen digits fit well within 64 bits, so std::stoull cannot throw. Leading zeros are
  // accepted: 007 is record 7.
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const std::size_t value = std::stoull(text);
  if (value == 0) return std::nullopt;
  return value;
}

}  // namespace

// Declares the options, parses the words and runs the checks, then hands over to Print. Numbers
// are first taken as text, so that the messages can quote exactly what was typed.
int RunPrintCommand(CommandIo& io) {
  CLI::App app{
      "Prints labels without the wizard: one label from the options, or one per record of a CSV list.\n"
      "Every record is checked before anything is sent. Exit status: 0 printed, 1 bad input\n"
      "(nothing printed), 2 wrong usage, 3 stopped by a printer failure.",
      "tagsmith print"};
  app.footer(
      "Examples:\n"
      "  tagsmith print --library GRSTAR.DAT --graphic HOUSE --line 'Ann Smith' --printer epson --count 20\n"
      "  tagsmith print --library GRSTAR.DAT --graphic HOUSE --merge contacts.csv --line '{Name}' \\\n"
      "      --line '{Street}' --line '{Postcode} {City}' --printer ibm --to '|lp -d labels -o raw'\n"
      "  tagsmith print --library GRSTAR.DAT --graphic STAR --printer ibm --to - | tagsmith preview - -o ~/labels.pdf");
  PrintArguments options;
  app.add_option("--library", options.library, "the library: its graphic or name file, or a folder with one library")
      ->required()
      ->type_name("PATH");
  app.add_option("--graphic", options.graphic, "the graphic's name, as listed in the library")->type_name("NAME");
  // Each --line takes a single value; otherwise an option that collects several would also swallow
  // the words after it.
  app.add_option("--line", options.lines,
                 "a line of text (up to 24 characters); give it up to four times. With --merge it may\n"
                 "name the list's columns: '{Postcode} {City}' ({{ and }} are braces)")
      ->allow_extra_args(false)
      ->type_name("TEXT");
  // Kept as text because the value may be a number or, with a list, the name of a column.
  std::string countText;
  std::string fromRecordText;
  app.add_option("--count", countText, WithDefault("labels to print, or per record of a list", "1"))->type_name("N");
  // The value matches in any case and is replaced by the spelling in the list of kinds, which
  // Print then looks up.
  app.add_option("--printer", options.printer, "the printer's command set: ibm or epson")
      ->required()
      ->transform(CLI::IsMember(std::vector<std::string>(PrinterKindNames.begin(), PrinterKindNames.end()), CLI::ignore_case))
      ->type_name("KIND");
  auto* to = app.add_option("--to", options.to,
                            "where the bytes go, as TAGSMITH_PRINTER (default: its value); '-': standard output")
                ->type_name("TARGET");
  app.add_option("--media", options.media,
                 "for an ipp:// or cups: printer, the media to print on, by its PWG name such as "
                 "oe_address-label_1.25x3.5in (default: TAGSMITH_MEDIA, else the ready media on which "
                 "the label is largest)")
      ->type_name("NAME");
  app.add_option("--stock", options.stock,
                 "for an ipp:// or cups: printer with sheets of paper, print the labels N-up on this label "
                 "stock (default: TAGSMITH_STOCK; tagsmith preview --stocks lists them)")
      ->type_name("NAME");
  app.add_option("--skip", options.skip, "with --stock, leave the first N labels of the first sheet (already used)")
      ->type_name("N");
  app.add_option("--offset", options.offset,
                 "with --stock, move every label right X and down Y to match the printer, in mm or in "
                 "(default: TAGSMITH_OFFSET), e.g. 1.5mm,-0.02in")
      ->type_name("X,Y");
  std::string jobSizeText;
  app.add_option("--job-size", jobSizeText,
                 WithDefault("for an ipp:// or cups: printer, send the labels as jobs of N labels each, as "
                             "many printing at once as a CUPS class (a pool of printers) has printers, so that "
                             "they share them",
                             "one job"))
      ->type_name("N");
  app.add_option("--preview", options.preview, "render the labels to OUT instead of printing them")
      ->excludes(to)
      ->type_name("OUT")
      ->check([](const std::string& out) { return out.empty() ? std::string("OUT is empty") : std::string(); });
  auto* merge = app.add_option("--merge", options.merge,
                               "a CSV list, one record per label ('-': standard input); its columns line1..line4,\n"
                               "graphic and count are used, or any columns named in --line, --graphic, --count")
                   ->type_name("FILE.csv");
  app.add_option("--from-record", fromRecordText, WithDefault("start at record K of the list (after a printer failure)", "1"))
      ->needs(merge)
      ->type_name("K");
  std::string recordsText;
  // Excludes --from-record, so the selection alone decides where printing starts.
  app.add_option("--records", recordsText,
                 "print only these records of the list, e.g. 5-6,9- (what a run in jobs names as not printed)")
      ->needs(merge)
      ->excludes("--from-record")
      ->type_name("LIST");
  app.add_option("--delimiter", options.delimiter,
                 "the list's field separator: ',', ';' or tab (default: the one its header row uses most)")
      ->needs(merge)
      ->type_name("SEP");
  app.add_option("--encoding", options.encoding,
                 "the list's character encoding, as iconv names it (default UTF-8), e.g. LATIN1, CP1252")
      ->needs(merge)
      ->type_name("NAME");
  app.add_flag("--cut", options.cut, "shorten lines longer than 24 characters");
  app.add_flag("--transliterate", options.transliterate, "turn accented letters into plain ones (é to e)");
  app.add_flag("-q,--quiet", options.quiet, "no progress bar");
  // "--line=" is a blank line, not a request to take the next word as its value.
  std::vector<std::string> words;
  for (std::size_t k = 1; k < io.args.size(); ++k) {
    const std::string& word = io.args[k];
    if (word.size() > 3 && word.starts_with("--") && word.back() == '=') {
      words.push_back(word.substr(0, word.size() - 1));
      words.push_back("");
    } else {
      words.push_back(word);
    }
  }
  // Meant to run once the words are parsed. A problem leaves in one of two ways, as a thrown CLI
  // error or as a returned exit status; an empty result means go on. The texts of the numeric
  // options are also turned into their final values here.
  const auto checks = [&]() -> std::optional<int> {
    if (options.lines.size() > MostLines) throw CLI::ValidationError("--line", "at most four lines");
    if (!options.merge && !options.graphic) throw CLI::RequiredError("--graphic (or --merge with a graphic column)");
    // Looked at before the number, since a column name such as {Copies} would fail as one. Without
    // a list the same text is refused as a bad number.
    if (options.merge && FieldTemplate::Names(countText)) {
      // The plain count stays at its default of 1; the template takes its place.
      options.countTemplate = countText;
    } else if (!countText.empty() || app.count("--count") > 0) {
      // An empty value that was really given also gets here, through app.count, and is parsed like
      // any other instead of passing for the default.
      const auto count = ParseLabelCount(countText);
      if (!count) return io.Usage(WholeNumberProblem("--count", 0, std::to_string(LargestLabelCount), countText));
      options.count = *count;
    }
    if (app.count("--job-size") > 0) {
      const auto size = ParseLabelCount(jobSizeText);
      // Zero is refused because a job size of 0 stands for the whole run as one job in
      // PrintArguments.
      if (!size || *size == 0)
        return io.Usage(WholeNumberProblem("--job-size", 1, std::to_string(LargestLabelCount), jobSizeText));
      options.jobSize = static_cast<std::uint64_t>(*size);
    }
    // Also passes when the option is absent, as an empty name is accepted; after this, Print may
    // use the result without a test.
    if (!DelimiterNamed(options.delimiter))
      return io.Usage("--delimiter must be ',', ';' or tab (got " + options.delimiter + ")");
    if (app.count("--from-record") > 0) {
      const auto record = ParseRecordNumber(fromRecordText);
      if (!record) return io.Usage(WholeNumberProblem("--from-record", 1, "the list's last record", fromRecordText));
      options.fromRecord = *record;
    }
    if (app.count("--records") > 0) {
      options.records = RecordRanges::Parse(recordsText);
      if (!options.records)
        return io.Usage("--records must be record numbers and ranges such as 5,7-9,12- (got " + recordsText + ")");
    }
    return std::nullopt;
  };
  // A status here means that the command is already done, so Print is not started.
  if (const auto status = ParseOptions(app, io, words, checks)) return *status;
  try {
    return Print(options, io);
  } catch (const InputError& error) {
    // Catches input errors that Print does not report itself, such as a library that cannot be
    // locked or a list whose header cannot be read.
    Messages(io).Say(error.what());
    return ExitFailure;
  }
}

}  // namespace tagsmith
