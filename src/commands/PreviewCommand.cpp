/*
 * Turns a printer byte stream into pages, a dot image or terminal art. The options are checked
 * first, so wrong usage is reported before any input is read. The strip outputs then read the same
 * stream twice: one pass counts labels, pages and width, and the next feeds the same labels to the
 * chosen outputs, so a source must give the same bytes both times. A page printer's pages take
 * another path, where the whole stream is handed to a module in one call. Both paths send messages
 * to the error stream and return an exit status.
 */
#include "commands/PreviewCommand.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <istream>
#include <memory>
#include <ostream>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/Command.h"
#include "commands/CommandOptions.h"
#include "commands/Progress.h"
#include "host/OnDemandModule.h"
#include "host/PagePrinterModule.h"
#include "host/SheetSettings.h"
#include "render/DotOutput.h"
#include "render/DrawingModule.h"
#include "render/PageFiles.h"
#include "render/PageLayout.h"
#include "render/PendingFile.h"
#include "render/StreamInterpreter.h"
#include "render/StreamReader.h"

namespace tagsmith {
namespace {

namespace fs = std::filesystem;
using namespace render;

// The argument "-" is what the user types; the longer name below is what messages show in its
// place.
const std::string StandardInputArgument = "-";
const std::string StandardOutputArgument = "-";
const std::string StandardInputName = "standard input";
const std::string AutoChoice = "auto";

// Many of these texts are fragments. One that starts with a colon or a space follows a name or
// number, and one that ends with a space takes a value after it, so the outer spaces and colons
// must stay.
const std::string NoOutputText = "-o OUT or --terminal is needed";
const std::string DotsWithoutOutputText = "--dots needs -o OUT.pbm";
const std::string WrongExtensionText = ": OUT must end in .pdf, .png, .svg or .pbm";
const std::string DotsNotPbmText = "--dots writes a .pbm; ";
const std::string NotPbmText = " is not one";
const std::string TooTallText = " dpi is too tall; lower --labels-per-page or --dpi";
const std::string PngToStandardOutputText = "PNG pages cannot go to standard output; write them to a file";
const std::string TerminalAndStandardOutputText = "--terminal and -o - both write to standard output";
const std::string CannotOpenText = "cannot be opened: ";
const std::string CannotReadText = "cannot be read: ";
const std::string CannotWriteOutputText = "cannot write to standard output";
const std::string ReadAsText = "read as ";
const std::string NothingPrintedText = ": nothing was printed";
const std::string LeftAsItWasText = " is left as it was";
// NoteLine puts this after a name as it stands; Render drops the first two characters to get
// "offset " alone, so the text must keep its leading colon and space.
const std::string OffsetText = ": offset ";
const std::string TimesInAllText = " times in all)";
const std::string StandardInputHint = "reading the printer stream from standard input (press Ctrl-D to end)";
const std::string CannotDrawText = "cannot draw PNG pages: ";
constexpr int DefaultTerminalColumns = 80;
constexpr int MinDotsPerInch = 24;
constexpr int MaxDotsPerInch = 1200;
constexpr int MaxLabelsPerPage = 200;  // a PDF page may be at most 200 in long
constexpr int MaxImagePixels = 32767;  // the tallest PNG page
constexpr std::size_t DefaultMaxPages = 2000;
// Above this many pages, PNG or SVG output, which makes a file a page, earns a warning on a
// terminal; it never stops the run.
constexpr std::size_t ManyFiles = 100;
constexpr int PageDotsPerInch = 300;   // a page printer's pages, unless --dpi says otherwise

const char* const PreviewDescription =
    "Shows what a printer byte stream (such as build/printer.prn, or a print run fed in\n"
    "through TAGSMITH_PRINTER=\"|tagsmith preview -o labels.pdf\") puts on the paper of an\n"
    "IBM or Epson 8-pin printer: a strip of 4 1/2 x 1 in labels, cut into pages.";
const char* const Footer =
    "OUT ends in .pdf (all pages), .png or .svg (one file per page: labels.png, or\n"
    "labels-01.png, labels-02.png, ... for several) or .pbm with --dots (one pixel per\n"
    "1/120 x 1/72 in dot position, the whole strip); -o - writes a PDF (or with --dots a\n"
    "PBM, with --format svg a single SVG page) to standard output. With FILE - or none,\n"
    "standard input is read to its end. A stream that prints nothing leaves OUT as it was.\n"
    "With --media or --stock, the pages an IPP printer or CUPS queue would get instead:\n"
    "OUT ends in .pdf, .png or .pwg: the document a printer taking that format would be\n"
    "sent (PNG: a file a page).\n"
    "Exit status: 0 written (or nothing printed), 1 input that cannot be read, a stream\n"
    "cut off inside a command, more pages than --max-pages or OUT that cannot be\n"
    "written, 2 wrong usage.\n"
    "\n";

// The strip's formats only. A page printer's .pwg is not among them, because RunPages checks its
// own endings.
enum class OutputKind { Pdf, Png, Svg, Pbm };

// The defaults here also appear in the help text and are what PreviewPrintRun uses for everything
// but the output and the printer family.
struct PreviewOptions {
  std::string input = StandardInputArgument;
  // Empty means no file at all, which is allowed only with --terminal.
  std::string output;
  std::string printer = AutoChoice;
  // When set, this wins over the ending of the output name.
  std::string format;
  int dotsPerInch = PageLook{}.dotsPerInch;
  bool noOutline = false;
  int labelsPerPage = 10;
  std::size_t maxPages = DefaultMaxPages;
  bool dots = false;
  bool terminal = false;
  bool verbose = false;
  // The pages of a page printer, with this media and stock.
  std::optional<std::string> media;
  // Optional, so that an option not given can be told from one given as an empty text.
  std::optional<std::string> stock;
  std::optional<std::string> skip;
  std::optional<std::string> offset;
  bool stocks = false;
};

struct Extension {
  const char* text;
  OutputKind kind;
};
constexpr Extension Extensions[] = {
    {".pdf", OutputKind::Pdf}, {".png", OutputKind::Png}, {".svg", OutputKind::Svg}, {".pbm", OutputKind::Pbm}};

// Takes an ending with or without its dot and in either case: "PNG" becomes "png", and "." + "png"
// matches ".png". An empty name matches nothing, so an output without an ending is refused by the
// caller.
std::optional<OutputKind> KindNamed(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const Extension& known : Extensions)
    if (name == known.text || "." + name == known.text) return known.kind;
  return std::nullopt;
}

// The format option comes first, then the fixed choice for standard output, which has no ending to
// judge by, then the ending. A name such as ".pdf" alone has no extension for std::filesystem and
// so gives no kind.
std::optional<OutputKind> OutputKindOf(const PreviewOptions& options) {
  if (!options.format.empty()) return KindNamed(options.format);
  if (options.output == StandardOutputArgument) return options.dots ? OutputKind::Pbm : OutputKind::Pdf;
  return KindNamed(fs::path(options.output).extension().string());
}

// Checks what CLI11 cannot: the combinations of options. Returns an exit status on error.
std::optional<int> CheckCombination(const PreviewOptions& options, std::optional<OutputKind>& kind, const CommandIo& io) {
  const auto Usage = [&](const std::string& message) { return io.Usage(message); };
  // With --terminal alone, `kind` stays empty, and Render takes that to mean that no file is
  // wanted.
  if (options.output.empty()) {
    if (!options.terminal) return Usage(NoOutputText);
    if (options.dots) return Usage(DotsWithoutOutputText);
    return std::nullopt;
  }
  kind = OutputKindOf(options);
  if (!kind) return Usage(options.output + WrongExtensionText);
  // Only the mismatch is refused. A .pbm name without --dots passes, since from here on `kind`
  // alone decides what is written.
  if (options.dots && *kind != OutputKind::Pbm) return Usage(DotsNotPbmText + options.output + NotPbmText);
  if (options.output == StandardOutputArgument) {
    if (*kind == OutputKind::Png) return Usage(PngToStandardOutputText);
    if (options.terminal) return Usage(TerminalAndStandardOutputText);
  }
  // A label is 1 in high, so labels times dpi is the page height in pixels. With 200 labels, 163
  // dpi gives 32600 and passes, while 164 dpi gives 32800 and is refused.
  if (*kind == OutputKind::Png && options.labelsPerPage * options.dotsPerInch > MaxImagePixels)
    return Usage("a PNG page of " + std::to_string(options.labelsPerPage) + " labels at " +
                 std::to_string(options.dotsPerInch) + TooTallText);
  return std::nullopt;
}

// The stream to read: a file mapped into memory (nothing of it copied), or standard input read whole.
class Input {
 public:
  Input() = default;
  ~Input() {
    // Only the mapping needs releasing by hand; bytes that were read instead belong to the vector.
    if (mapped_ != nullptr) ::munmap(mapped_, size_);
  }
  // A copy would hold the same mapping and unmap it a second time.
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // Returns the error text, or nothing when the whole input was read.
  std::optional<std::string> Read(const std::string& input, std::istream& standardInput) {
    if (input == StandardInputArgument) return ReadAll(standardInput);
    const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return CannotOpenText + std::strerror(errno);
    struct stat about{};
    std::optional<std::string> error;
    // An empty file cannot be mapped, and a pipe or device has no size to go by, so these are read
    // to their end instead.
    if (::fstat(fd, &about) == 0 && S_ISREG(about.st_mode) && about.st_size > 0) {
      void* mapped = ::mmap(nullptr, static_cast<std::size_t>(about.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      // A mapping stays valid after its descriptor is closed, so the close below serves both ways
      // of reading.
      if (mapped != MAP_FAILED) {
        mapped_ = mapped;
        size_ = static_cast<std::size_t>(about.st_size);
      } else {
        // A file that cannot be mapped may still be readable, so a failed mapping is not yet an
        // error.
        error = ReadAll(fd);
      }
    } else {
      error = ReadAll(fd);
    }
    ::close(fd);
    return error;
  }

  // The span points into the mapping or the vector, so it must not be used after this object is
  // gone or while more is being read.
  std::span<const std::uint8_t> Bytes() const {
    if (mapped_ != nullptr) return {static_cast<const std::uint8_t*>(mapped_), size_};
    return read_;
  }

 private:
  std::optional<std::string> ReadAll(std::istream& in) {
    std::vector<char> buffer(1 << 16);
    while (in) {
      // Cleared before each read, so that a stale error number is not reported as the cause of
      // this one.
      errno = 0;
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      // The last block usually comes up short and sets the end and fail flags at once; its
      // gcount() bytes are kept here before the loop tests the stream.
      read_.insert(read_.end(), buffer.data(), buffer.data() + in.gcount());
    }
    // Reaching the end also sets the fail flag, so only bad() tells a real read error from a
    // normal end. If the stream left no error number, a general text is used.
    if (in.bad()) return CannotReadText + (errno != 0 ? std::strerror(errno) : "input/output error");
    return std::nullopt;
  }

  std::optional<std::string> ReadAll(int fd) {
    std::uint8_t buffer[1 << 16];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      // A signal that interrupts the read before any byte arrives is no error; the read is simply
      // tried again.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return CannotReadText + std::strerror(errno);
      if (got == 0) return std::nullopt;
      read_.insert(read_.end(), buffer, buffer + got);
    }
  }

  void* mapped_ = nullptr;
  std::size_t size_ = 0;
  std::vector<std::uint8_t> read_;
};

// Tries the measured width, then COLUMNS, then the default. A COLUMNS that is no number reads as 0
// and so falls through to 80.
int TerminalColumns(const CommandIo& io) {
  if (io.terminal.outputColumns > 0) return io.terminal.outputColumns;
  if (const auto columns = io.environment.Find("COLUMNS")) {
    const int value = std::atoi(columns->c_str());
    if (value > 0) return value;
  }
  return DefaultTerminalColumns;
}

// `repeats` counts the further times after the first, so 3 repeats are shown as "(4 times in
// all)", and a note seen once gets no count.
std::string NoteLine(const std::string& name, const StreamNote& note) {
  std::string line = name + OffsetText + std::to_string(note.offset) + ": " + note.text;
  if (note.repeats > 0) line += " (" + std::to_string(note.repeats + 1) + TimesInAllText;
  return line;
}

// A temporary file being written is removed when a signal ends the program.
extern "C" void RemovePendingAndEnd(int signal) {
  // The files go first, because the signal raised below ends the program. With the default action
  // restored, the caller sees a death by that signal and not an ordinary exit; the raised signal
  // is held back until this handler returns.
  RemovePendingFilesNow();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Has to run before Render creates its temporary files, so both entry points call it just ahead of
// Render.
void RemovePendingFilesOnSignals() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction action{};
    action.sa_handler = RemovePendingAndEnd;
    sigemptyset(&action.sa_mask);
    struct sigaction previous{};
    // A signal the caller ignores stays ignored.
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

// Feeds a whole stream, or a print run's output steps, to a reader; may be asked twice.
using StreamSource = std::function<bool(StreamReader& reader)>;

// What the first reading finds: how many labels and pages, and how wide.
class Survey : public LabelSink {
 public:
  // This pager is given no output and only counts. Using the same class as the drawing pass keeps
  // the page count in line with the pages drawn.
  explicit Survey(std::size_t labelsPerPage) : pager_(labelsPerPage) {}
  void Label(const PrintedLabel& label) override {
    ++labels;
    widest = std::max(widest, label.printedColumns);
    pager_.Label(label);
  }
  // `pages` stays 0 until this is called, which must be after the reader's own Finish, so that
  // every label has been counted.
  void Finish() {
    pager_.Finish();
    pages = pager_.Pages();
  }

  std::size_t labels = 0;
  std::size_t pages = 0;
  // In dot columns. It stays 0 when no label has a printed column, which is how Render knows that
  // nothing was printed.
  int widest = 0;

 private:
  Pager pager_;
};

// Hands each label to the outputs, and counts them for the progress bar.
class Outputs : public LabelSink {
 public:
  Outputs(std::vector<LabelSink*> sinks, ProgressBar& progress, std::size_t total)
      : sinks_(std::move(sinks)), progress_(progress), total_(total) {}
  void Label(const PrintedLabel& label) override {
    // The sinks are borrowed from Render, which keeps them alive until the reading is over.
    for (LabelSink* sink : sinks_) sink->Label(label);
    // The total is the first pass's label count, so the bar ends full only if both passes give the
    // same labels.
    progress_.Update(++done_, total_);
  }

 private:
  std::vector<LabelSink*> sinks_;
  ProgressBar& progress_;
  std::size_t total_;
  std::size_t done_ = 0;
};

// The command's standard output as a sink.
class StreamSink : public ByteSink {
 public:
  explicit StreamSink(std::ostream& out) : out_(out) {}
  bool Write(const unsigned char* data, std::size_t size) override {
    out_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // A failed stream stays failed, so after one lost write every later write also reports false.
    return static_cast<bool>(out_);
  }
  // Buffered output may fail only when it is flushed, so success is known only after this call.
  bool Flush() { return static_cast<bool>(out_.flush()); }

 private:
  std::ostream& out_;
};

// Returns the exit status. `source` is called once to survey and, unless an early return
// intervenes, once more to draw; no output is opened before the survey has passed its checks.
int Render(const std::string& name, const StreamSource& source, const PreviewOptions& options,
           std::optional<OutputKind> kind, CommandIo& io) {
  const auto Say = [&io](const std::string& line) { io.err << io.Prefix() << line << "\n" << std::flush; };
  // auto: none forced, each run judged.
  const std::optional<PrinterKind> forced = ParsePrinterKind(options.printer);
  // First the stream is read to count its pages, so that nothing is written for one
  // that would make too many.
  Survey survey(static_cast<std::size_t>(options.labelsPerPage));
  StreamOutcome outcome;
  {
    StreamReader reader(forced, survey, StreamReader::Dots::Measured);
    // A source that returns false has already said why, so no message is added.
    if (!source(reader)) return ExitFailure;
    outcome = reader.Finish();
    survey.Finish();
  }
  for (const RunReading& run : outcome.runs) {
    // A run without a reason has nothing to tell. Otherwise the family is reported with --verbose,
    // or unasked when it was judged from nothing.
    if (run.reason.empty() || !(options.verbose || run.fromNothing)) continue;
    // The offset is left out for a run at the very start; one at byte 512 is introduced by "offset
    // 512: ".
    const std::string where = run.offset == 0 ? "" : OffsetText.substr(2) + std::to_string(run.offset) + ": ";
    Say(name + ": " + where + ReadAsText + FamilyName(run.kind) + ": " + run.reason);
  }
  for (const StreamNote& note : outcome.notes) Say(NoteLine(name, note));
  if (outcome.failure) Say(NoteLine(name, *outcome.failure));
  // A failure in the stream does not stop the drawing: the labels read up to it are still written,
  // and the status returned at the end tells of the failure.
  const int status = outcome.failure ? ExitFailure : ExitSuccess;

  // A stream that prints nothing (the reset sent on quitting, a run of 0 labels, form
  // feeds alone) must not replace the labels of the run before it.
  if (survey.widest == 0) {
    // Only a named file can be left as it was, so the addition is dropped for standard output and
    // for --terminal alone.
    const std::string kept =
        kind && options.output != StandardOutputArgument ? "; " + options.output + LeftAsItWasText : "";
    Say(name + NothingPrintedText + kept);
    return status;
  }
  if (options.maxPages > 0 && survey.pages > options.maxPages) {
    Say(name + ": the stream makes " + std::to_string(survey.pages) + " pages of " +
        std::to_string(options.labelsPerPage) + " labels, more than --max-pages " + std::to_string(options.maxPages) +
        "; nothing is written (raise --max-pages, or 0 for no limit)");
    return ExitFailure;
  }

  const bool stderrIsTerminal = io.terminal.error;
  const DrawingModule* module = nullptr;
  // The module is loaded only for PNG, and before any output file is begun. With no kind set, this
  // comparison is simply false.
  if (kind == OutputKind::Png) {
    std::string error;
    module = OpenModule<DrawingModule>(DrawingModuleName, DrawingModuleEntry, DrawingModuleVersion, error);
    if (module == nullptr) {
      Say(CannotDrawText + error);
      return ExitFailure;
    }
  }
  if ((kind == OutputKind::Png || kind == OutputKind::Svg) && survey.pages > ManyFiles && stderrIsTerminal) {
    const auto names = PageFileNames(*kind == OutputKind::Png ? PageFileFormat::Png : PageFileFormat::Svg,
                                     options.output, survey.pages);
    Say("warning: writing " + std::to_string(names.size()) + " files, " + names.front().string() + " to " +
        names.back().string() + " (a PDF holds all pages in one file)");
  }

  // Drawn on the error stream, so that it does not mix with pages or dots sent to standard output.
  ProgressBar progress(stderrIsTerminal, [&io](const std::string& text) { io.err << text << std::flush; });
  StreamSink standardOutput(io.out);
  try {
    std::vector<LabelSink*> sinks;
    // The order of these matters: the PBM strip writes to the file above it and the pager to the
    // page files above it, and objects are destroyed in reverse, so each user goes before what it
    // uses.
    std::optional<PendingFile> pbmFile;

    std::optional<PbmStrip> pbm;
    std::optional<PageFiles> files;
    std::optional<Pager> pager;
    std::optional<TerminalStrip> terminal;
    if (kind == OutputKind::Pbm) {
      ByteSink* sink = nullptr;
      if (options.output == StandardOutputArgument) sink = &standardOutput;
      else sink = &pbmFile.emplace(options.output);
      // A PBM's header states width and height ahead of the pixels, so both must come from the
      // first pass.
      sinks.push_back(&pbm.emplace(*sink, survey.labels, StripWidth(survey.widest)));
    } else if (kind) {
      const PageFileFormat format = *kind == OutputKind::Pdf   ? PageFileFormat::Pdf
                                    : *kind == OutputKind::Png ? PageFileFormat::Png
                                                               : PageFileFormat::Svg;
      files.emplace(format, options.output, survey.pages, PageLook{!options.noOutline, options.dotsPerInch}, module,
                    &standardOutput);
      sinks.push_back(&pager.emplace(static_cast<std::size_t>(options.labelsPerPage), *files));
    }
    if (options.terminal) {
      sinks.push_back(&terminal.emplace(TerminalColumns(io), !options.noOutline, [&io](const std::string& text) {
        return static_cast<bool>(io.out.write(text.data(), static_cast<std::streamsize>(text.size())));
      }));
    }
    Outputs outputs(sinks, progress, survey.labels);
    StreamReader reader(forced, outputs);
    // The second reading. Returning here skips the Finish and Commit steps below.
    if (!source(reader)) return ExitFailure;
    // The outcome is dropped on purpose: its notes were already reported after the first reading
    // and would appear twice.
    reader.Finish();
    progress.Clear();
    if (pager) {
      // The pager finishes first, so that its last, perhaps partly filled page reaches the page
      // files before they are closed off.
      pager->Finish();
      files->Finish();
    }
    if (pbm) {
      // Standard output is flushed before the strip is judged, as a buffered write can fail this
      // late. A file is committed only once the strip says that all was written.
      if (!pbmFile && !standardOutput.Flush()) throw std::runtime_error(CannotWriteOutputText);
      if (!pbm->Written()) throw std::runtime_error((pbmFile ? options.output : std::string("standard output")) + ": cannot be written");
      if (pbmFile) pbmFile->Commit();
    }
    // The terminal strip must finish before the flush, since finishing may still write its last
    // rows.
    if (terminal && (!terminal->Finish() || !standardOutput.Flush())) {
      Say(CannotWriteOutputText);
      return ExitFailure;
    }
  } catch (const std::exception& error) {
    // The bar is cleared first so that the message does not land on the same terminal line.
    progress.Clear();
    Say(error.what());
    return ExitFailure;
  }
  return status;
}

// The list goes to standard output and the problems to the error stream, so a problem with one
// stock neither hides the others nor spoils the list for a pipe.
int ListStocks(CommandIo& io) {
  std::vector<std::string> problems;
  std::vector<std::pair<std::string, std::string>> stocks;
  try {
    stocks = ListStocksModule(problems);
  } catch (const DeviceError& error) {
    io.err << io.Prefix() << error.what() << "\n" << std::flush;
    return ExitFailure;
  }
  std::size_t width = 0;
  for (const auto& stock : stocks) width = std::max(width, stock.first.size());
  std::string text;
  // Pads each name to the longest plus two spaces: with a longest name of 10, a name of 7 gets 5
  // spaces. The width is the maximum, so the subtraction cannot go below zero.
  for (const auto& [name, about] : stocks) text += name + std::string(width + 2 - name.size(), ' ') + about + "\n";
  for (const auto& problem : problems) io.err << io.Prefix() << problem << "\n";
  io.err.flush();
  return WriteOut(io, text);
}

// The pages of a page printer: made by the page printer module as it makes them for the
// printer, from the whole stream.
int RunPages(const PreviewOptions& options, bool stripOptions, CommandIo& io) {
  if (options.output.empty()) return io.Usage("--media and --stock need -o OUT (.pdf, .png or .pwg)");
  std::string extension = fs::path(options.output).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Standard output is ruled out here as well, because "-" has no ending.
  if (extension != ".pdf" && extension != ".png" && extension != ".pwg")
    return io.Usage(options.output + ": with --media or --stock, OUT must end in .pdf, .png or .pwg");
  if (options.terminal || options.dots || stripOptions)
    return io.Usage("--media and --stock draw a printer's pages: --terminal, --dots, --labels-per-page and "
                    "--no-outline are for the strip");
  if (!options.stock && (options.skip || options.offset)) return io.Usage("--skip and --offset need --stock");
  PagePreviewRequest request;
  request.media = options.media;
  request.dotsPerInch = options.dotsPerInch;
  request.output = options.output;
  try {
    if (options.stock) {
      SheetRequest sheet;
      sheet.stock = *options.stock;
      std::string why;
      const int labels = FindStockModule(*options.stock, why);
      // A count of 0 labels means that the stock cannot be used, with the reason in `why`. The
      // count also bounds --skip below.
      if (labels == 0) return io.Usage("--stock: " + why);
      if (options.skip) {
        const std::string& text = *options.skip;
        // The tests run in this order so that std::stoi sees only one to five digits and can
        // neither throw nor overflow. On a stock of 30 labels, 29 passes and 30 is refused, since
        // at least one label must be left on the first sheet.
        if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(text) >= labels)
          return io.Usage("--skip must be a whole number from 0 to " + std::to_string(labels - 1) + " (got " + text + ")");
        sheet.skip = std::stoi(text);
      }
      if (options.offset) {
        const auto moved = ParseSheetOffset(*options.offset, why);
        if (!moved) return io.Usage("--offset: " + why);
        sheet.offsetX = moved->first;
        sheet.offsetY = moved->second;
      }
      request.sheet = sheet;
    }
    const std::string name = options.input == StandardInputArgument ? StandardInputName : options.input;
    Input input;
    if (const std::optional<std::string> error = input.Read(options.input, io.in)) {
      io.err << io.Prefix() << name << ": " << *error << "\n" << std::flush;
      return ExitFailure;
    }
    // The module takes a vector, so the mapped or read bytes are copied into one.
    const std::vector<std::uint8_t> bytes(input.Bytes().begin(), input.Bytes().end());
    std::vector<std::string> written;
    std::string why;
    if (!PreviewPagesModule(request, bytes, written, why)) {
      io.err << io.Prefix() << why << "\n" << std::flush;
      return ExitFailure;
    }
    // No files written means that nothing was printed, which is told to the user but still counts
    // as success.
    if (written.empty())
      io.err << io.Prefix() << name << NothingPrintedText << "; " << options.output << LeftAsItWasText << "\n" << std::flush;
    return ExitSuccess;
  } catch (const DeviceError& error) {
    io.err << io.Prefix() << error.what() << "\n" << std::flush;
    return ExitFailure;
  }
}

}  // namespace

// The options left at their defaults give 10 labels a page and the 2000-page limit. The format and
// the family are checked as they would be on the command line.
int PreviewPrintRun(const PrintRunSteps& steps, const std::string& output, PrinterKind kind, CommandIo& io) {
  PreviewOptions options;
  options.output = output;
  // The family goes in as its name, which Render parses back, so the reader is forced to it and
  // does not judge each run.
  options.printer = PrinterKindName(kind);
  std::optional<OutputKind> outputKind;
  if (const std::optional<int> usage = CheckCombination(options, outputKind, io)) return *usage;
  RemovePendingFilesOnSignals();
  // Each step's bytes go straight to the reader, and a false from `steps` ends Render with a
  // failure status.
  const StreamSource source = [&](StreamReader& reader) {
    return steps([&](std::span<const std::uint8_t> bytes) { reader.Feed(bytes); });
  };
  return Render(output == StandardOutputArgument ? "standard output" : output, source, options, outputKind, io);
}

int RunPreviewCommand(CommandIo& io) {
  const auto Say = [&io](const std::string& line) { io.err << io.Prefix() << line << "\n" << std::flush; };
  // CLI11 keeps references to these fields, so they are declared before the app, and their initial
  // values serve as both the defaults and the defaults shown in the help.
  PreviewOptions options;
  CLI::App app(PreviewDescription, "tagsmith preview");
  app.footer(Footer + ExamplesText({
                          "tagsmith preview build/printer.prn -o labels.pdf",
                          "tagsmith preview build/printer.prn --terminal",
                          "TAGSMITH_PRINTER=\"|tagsmith preview -o $HOME/labels.pdf\" tagsmith",
                      }));
  app.add_option("FILE", options.input, WithDefault("the printer byte stream", "- (standard input)"))->type_name("");
  app.add_option("-o,--output", options.output, "the file to write (see below); - for standard output")
      ->type_name("OUT");
  app.add_option("--printer", options.printer,
                 WithDefault("read as this printer family; auto: each run (from an ESC @ on) as IBM if it uses "
                             "ESC 2 or ESC 5",
                             AutoChoice))
      ->check(CLI::IsMember({std::string(PrinterKindNames[0]), std::string(PrinterKindNames[1]), AutoChoice}))
      ->type_name("KIND");
  app.add_option("--format", options.format, "pdf, png, svg or pbm, whatever OUT ends in (for -o -)")
      ->check(CLI::IsMember({"pdf", "png", "svg", "pbm"}))
      ->type_name("KIND");
  app.add_option("--dpi", options.dotsPerInch, WithDefault("resolution of PNG pages", std::to_string(options.dotsPerInch)))
      ->check(CLI::Range(MinDotsPerInch, MaxDotsPerInch))
      ->type_name("N");
  app.add_flag("--no-outline", options.noOutline, "no faint outline around each label");
  app.add_option("--labels-per-page", options.labelsPerPage,
                 WithDefault("labels on each page", std::to_string(options.labelsPerPage)))
      ->check(CLI::Range(1, MaxLabelsPerPage))
      ->type_name("N");
  app.add_option("--max-pages", options.maxPages,
                 WithDefault("stop before writing anything when the stream makes more pages; 0: no limit",
                             std::to_string(options.maxPages)))
      ->type_name("N");
  app.add_flag("--dots", options.dots, "write the dot grid as a PBM image (OUT ends in .pbm)");
  app.add_flag("--terminal", options.terminal, "draw the labels in the terminal with half blocks");
  app.add_flag("-v,--verbose", options.verbose, "say which printer family each run was read as, and why");
  app.add_option("--media", options.media,
                 "draw the pages an ipp:// or cups: printer with this media would get (a PWG name such as "
                 "na_letter_8.5x11in); OUT ends in .pdf, .png or .pwg, the format such a printer takes")
      ->type_name("NAME");
  app.add_option("--stock", options.stock, "with the labels N-up on this label stock (its sheet is the media)")
      ->type_name("NAME");
  app.add_option("--skip", options.skip, "with --stock, leave the first N labels of the first sheet")->type_name("N");
  app.add_option("--offset", options.offset, "with --stock, move every label right X and down Y (mm or in)")
      ->type_name("X,Y");
  app.add_flag("--stocks", options.stocks, "list the label stocks that --stock takes, and stop");
  // A status here means the command is already done, as after wrong usage, and must be returned as
  // it is.
  if (const auto status = ParseOptions(app, io)) return *status;
  if (options.stocks) return ListStocks(io);
  if (options.media || options.stock) {
    // Only the count tells whether --dpi was typed. A user who asks for the strip's default
    // resolution must get it and not the page printer's 300.
    if (app.count("--dpi") == 0) options.dotsPerInch = PageDotsPerInch;
    return RunPages(options, app.count("--labels-per-page") > 0 || app.count("--no-outline") > 0, io);
  }
  // RunPages makes the same check for --media without --stock; this one covers the case where
  // neither was given.
  if (options.skip || options.offset) return io.Usage("--skip and --offset need --stock");
  std::optional<OutputKind> kind;
  if (const std::optional<int> usage = CheckCombination(options, kind, io)) return *usage;

  const std::string name = options.input == StandardInputArgument ? StandardInputName : options.input;
  // Without this hint, a user who gave no file would face a silent program waiting for typed
  // input.
  if (options.input == StandardInputArgument && io.terminal.input) Say(StandardInputHint);
  // Must live until Render returns, because the source below holds only a span into its bytes.
  Input input;
  if (const std::optional<std::string> error = input.Read(options.input, io.in)) {
    Say(name + ": " + *error);
    return ExitFailure;
  }
  RemovePendingFilesOnSignals();
  const std::span<const std::uint8_t> bytes = input.Bytes();
  // The span can be fed again from its start, even for standard input, because the whole input was
  // read or mapped beforehand.
  const StreamSource source = [bytes](StreamReader& reader) {
    reader.Feed(bytes);
    return true;
  };
  return Render(name, source, options, kind, io);
}

}  // namespace tagsmith
