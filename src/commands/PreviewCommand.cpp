#include "commands/PreviewCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/Command.h"
#include "host/PagePrinterModule.h"
#include "host/SheetSettings.h"
#include "render/CairoPages.h"
#include "render/DotOutput.h"
#include "render/PageLayout.h"
#include "render/StreamInterpreter.h"
#include "render/TerminalPages.h"

namespace tagsmith {
namespace {

namespace fs = std::filesystem;
using namespace render;

const std::string StandardInputArgument = "-";
const std::string StandardInputName = "standard input";
const std::string AutoChoice = "auto";

const std::string NoOutputText = "-o OUT or --terminal is needed";
const std::string DotsWithoutOutputText = "--dots needs -o OUT.pbm";
const std::string WrongExtensionText = ": OUT must end in .pdf, .png, .svg or .pbm";
const std::string DotsNotPbmText = "--dots writes a .pbm; ";
const std::string NotPbmText = " is not one";
const std::string TooTallText = " dpi is too tall; lower --labels-per-page or --dpi";
const std::string CannotOpenText = "cannot be opened: ";
const std::string CannotReadText = "cannot be read: ";
const std::string ReadAsText = ": read as ";
const std::string NothingPrintedText = ": nothing was printed";
const std::string LeftAsItWasText = " is left as it was";
const std::string OffsetText = ": offset ";
const std::string TimesInAllText = " times in all)";
constexpr int DefaultTerminalColumns = 80;
constexpr int MinDotsPerInch = 24;
constexpr int MaxDotsPerInch = 1200;
constexpr int MaxLabelsPerPage = 200;  // a PDF page may be at most 200 in long
constexpr int MaxImagePixels = 32767;  // the largest image cairo makes
constexpr int PageDotsPerInch = 300;   // a page printer's pages, unless --dpi says otherwise

const char* const Description =
    "Shows what a printer byte stream (such as build/printer.prn, or a print run fed in\n"
    "through TAGSMITH_PRINTER=\"|tagsmith preview -o labels.pdf\") puts on the paper of an\n"
    "IBM or Epson 8-pin printer: a strip of 4 1/2 x 1 in labels, cut into pages.";
const char* const Footer =
    "OUT ends in .pdf (all pages), .png or .svg (one file per page: labels.png, or\n"
    "labels-01.png, labels-02.png, ... for several) or .pbm with --dots (one pixel per\n"
    "1/120 x 1/72 in dot position, the whole strip). With FILE - or none, standard input\n"
    "is read to its end. A stream that prints nothing leaves OUT as it was.\n"
    "With --media or --stock, the pages an IPP printer or CUPS queue would get instead:\n"
    "OUT ends in .pdf, .png or .pwg (the PWG raster it would be sent).\n"
    "Exit status: 0 written (or nothing printed), 1 input that cannot be read, a stream\n"
    "cut off inside a command or OUT that cannot be written, 2 wrong usage.\n"
    "\n";

struct Options {
  std::string input = StandardInputArgument;
  std::string output;
  std::string printer = AutoChoice;
  int dotsPerInch = PageLook{}.dotsPerInch;
  bool noOutline = false;
  int labelsPerPage = 10;
  bool dots = false;
  bool terminal = false;
  // The pages of a page printer, with this media and stock.
  std::optional<std::string> media;
  std::optional<std::string> stock;
  std::optional<std::string> skip;
  std::optional<std::string> offset;
  bool stocks = false;
};

enum class OutputKind { Pdf, Png, Svg, Pbm };

struct Extension {
  const char* text;
  OutputKind kind;
};
constexpr Extension Extensions[] = {
    {".pdf", OutputKind::Pdf}, {".png", OutputKind::Png}, {".svg", OutputKind::Svg}, {".pbm", OutputKind::Pbm}};

std::optional<OutputKind> OutputKindOf(const std::string& output) {
  std::string extension = fs::path(output).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const Extension& known : Extensions)
    if (extension == known.text) return known.kind;
  return std::nullopt;
}

// Checks what CLI11 cannot: the combinations of options. Returns an exit status on error.
std::optional<int> CheckCombination(const Options& options, std::optional<OutputKind>& kind, const CommandIo& io) {
  const auto Usage = [&](const std::string& message) { return io.Usage(message); };
  if (options.output.empty()) {
    if (!options.terminal) return Usage(NoOutputText);
    if (options.dots) return Usage(DotsWithoutOutputText);
    return std::nullopt;
  }
  kind = OutputKindOf(options.output);
  if (!kind) return Usage(options.output + WrongExtensionText);
  if (options.dots && *kind != OutputKind::Pbm) return Usage(DotsNotPbmText + options.output + NotPbmText);
  if (*kind == OutputKind::Png && options.labelsPerPage * options.dotsPerInch > MaxImagePixels)
    return Usage("a PNG page of " + std::to_string(options.labelsPerPage) + " labels at " +
                 std::to_string(options.dotsPerInch) + TooTallText);
  return std::nullopt;
}

bool ReadAll(std::istream& in, std::vector<std::uint8_t>& bytes) {
  std::vector<char> buffer(1 << 16);
  while (in) {
    errno = 0;
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    bytes.insert(bytes.end(), buffer.data(), buffer.data() + in.gcount());
  }
  return !in.bad();
}

std::string ErrorText(int error) { return error != 0 ? std::strerror(error) : "input/output error"; }

// Returns the error text, or nothing when the whole input was read.
std::optional<std::string> ReadInput(const std::string& input, std::vector<std::uint8_t>& bytes, CommandIo& io) {
  if (input == StandardInputArgument) {
    if (!ReadAll(io.in, bytes)) return CannotReadText + ErrorText(errno);
    return std::nullopt;
  }
  std::ifstream file(input, std::ios::binary);
  if (!file) return CannotOpenText + std::strerror(errno);
  if (!ReadAll(file, bytes)) return CannotReadText + ErrorText(errno);
  return std::nullopt;
}

int TerminalColumns(const CommandIo& io) {
  if (io.terminal.outputColumns > 0) return io.terminal.outputColumns;
  if (const auto columns = io.environment.Find("COLUMNS")) {
    const int value = std::atoi(columns->c_str());
    if (value > 0) return value;
  }
  return DefaultTerminalColumns;
}

std::string NoteLine(const CommandIo& io, const std::string& name, const StreamNote& note) {
  std::string line = io.Prefix() + name + OffsetText + std::to_string(note.offset) + ": " + note.text;
  if (note.repeats > 0) line += " (" + std::to_string(note.repeats + 1) + TimesInAllText;
  return line + "\n";
}

void WriteOutput(const DotStrip& strip, OutputKind kind, const Options& options) {
  if (kind == OutputKind::Pbm) {
    WriteStripPbmFile(strip, options.output);
    return;
  }
  const std::vector<PageSpan> pages =
      PlanPages(strip.LabelCount(), strip.formStarts, static_cast<std::size_t>(options.labelsPerPage));
  const PageFileFormat format = kind == OutputKind::Pdf   ? PageFileFormat::Pdf
                                : kind == OutputKind::Png ? PageFileFormat::Png
                                                          : PageFileFormat::Svg;
  WritePageFiles(strip, pages, format, options.output, PageLook{!options.noOutline, options.dotsPerInch});
}

int Render(const std::string& name, std::span<const std::uint8_t> bytes, const Options& options,
           std::optional<OutputKind> kind, CommandIo& io) {
  const std::string prefix = io.Prefix();
  const std::optional<PrinterKind> named = ParsePrinterKind(options.printer);
  PrinterFamily family = named == PrinterKind::Ibm ? PrinterFamily::Ibm : PrinterFamily::Epson;
  if (options.printer == AutoChoice) {
    const FamilyGuess guess = GuessPrinterFamily(bytes);
    family = guess.family;
    io.err << prefix << name << ReadAsText << FamilyName(family) << ": " << guess.reason << "\n";
  }
  const StreamReading reading = InterpretStream(bytes, family);
  for (const StreamNote& note : reading.notes) io.err << NoteLine(io, name, note);
  if (reading.failure) io.err << NoteLine(io, name, *reading.failure);
  io.err.flush();
  const int status = reading.failure ? ExitFailure : ExitSuccess;

  // A stream that moves no paper (the reset sent on quitting, a run of 0 labels) must
  // not replace the labels of the run before it.
  if (reading.strip.LabelCount() == 0) {
    const std::string kept = kind ? "; " + options.output + LeftAsItWasText : "";
    io.err << prefix << name << NothingPrintedText << kept << "\n" << std::flush;
    return status;
  }
  if (kind) {
    try {
      WriteOutput(reading.strip, *kind, options);
    } catch (const std::exception& error) {
      io.err << prefix << error.what() << "\n" << std::flush;
      return ExitFailure;
    }
  }
  if (options.terminal) {
    const std::string drawing = DrawStripInTerminal(reading.strip, TerminalColumns(io), !options.noOutline);
    if (WriteOut(io, drawing) != ExitSuccess) return ExitFailure;
  }
  return status;
}

int Run(const Options& options, std::optional<OutputKind> kind, CommandIo& io) {
  const std::string name = options.input == StandardInputArgument ? StandardInputName : options.input;
  std::vector<std::uint8_t> bytes;
  if (const std::optional<std::string> error = ReadInput(options.input, bytes, io)) {
    io.err << io.Prefix() << name << ": " << *error << "\n" << std::flush;
    return ExitFailure;
  }
  return Render(name, bytes, options, kind, io);
}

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
  for (const auto& [name, about] : stocks) text += name + std::string(width + 2 - name.size(), ' ') + about + "\n";
  for (const auto& problem : problems) io.err << io.Prefix() << problem << "\n";
  io.err.flush();
  return WriteOut(io, text);
}

// The pages of a page printer: made by the page printer module as it makes them for the
// printer, from the whole stream.
int RunPages(const Options& options, bool stripOptions, CommandIo& io) {
  if (options.output.empty()) return io.Usage("--media and --stock need -o OUT (.pdf, .png or .pwg)");
  std::string extension = fs::path(options.output).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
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
      if (labels == 0) return io.Usage("--stock: " + why);
      if (options.skip) {
        const std::string& text = *options.skip;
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
    std::vector<std::uint8_t> bytes;
    if (const std::optional<std::string> error = ReadInput(options.input, bytes, io)) {
      io.err << io.Prefix() << name << ": " << *error << "\n" << std::flush;
      return ExitFailure;
    }
    std::vector<std::string> written;
    std::string why;
    if (!PreviewPagesModule(request, bytes, written, why)) {
      io.err << io.Prefix() << why << "\n" << std::flush;
      return ExitFailure;
    }
    if (written.empty())
      io.err << io.Prefix() << name << NothingPrintedText << "; " << options.output << LeftAsItWasText << "\n" << std::flush;
    return ExitSuccess;
  } catch (const DeviceError& error) {
    io.err << io.Prefix() << error.what() << "\n" << std::flush;
    return ExitFailure;
  }
}

}  // namespace

int PreviewStream(std::string_view stream, const std::string& output, PrinterKind printer, CommandIo& io) {
  Options options;
  options.output = output;
  options.printer = PrinterKindName(printer);
  std::optional<OutputKind> kind;
  if (const std::optional<int> usage = CheckCombination(options, kind, io)) return *usage;
  return Render(output, {reinterpret_cast<const std::uint8_t*>(stream.data()), stream.size()}, options, kind, io);
}

int RunPreviewCommand(CommandIo& io) {
  Options options;
  CLI::App app(Description, "tagsmith preview");
  app.footer(Footer + ExamplesText({
                          "tagsmith preview build/printer.prn -o labels.pdf",
                          "tagsmith preview build/printer.prn --terminal",
                          "TAGSMITH_PRINTER=\"|tagsmith preview -o $HOME/labels.pdf\" tagsmith",
                      }));
  app.add_option("FILE", options.input, WithDefault("the printer byte stream", "- (standard input)"))->type_name("");
  app.add_option("-o,--output", options.output, "the file to write (see below)")->type_name("OUT");
  app.add_option("--printer", options.printer,
                 WithDefault("read as this printer family; auto: IBM if the stream uses ESC 2 or ESC 5", AutoChoice))
      ->check(CLI::IsMember({std::string(PrinterKindNames[0]), std::string(PrinterKindNames[1]), AutoChoice}))
      ->type_name("KIND");
  app.add_option("--dpi", options.dotsPerInch, WithDefault("resolution of PNG pages", std::to_string(options.dotsPerInch)))
      ->check(CLI::Range(MinDotsPerInch, MaxDotsPerInch))
      ->type_name("N");
  app.add_flag("--no-outline", options.noOutline, "no faint outline around each label");
  app.add_option("--labels-per-page", options.labelsPerPage,
                 WithDefault("labels on each page", std::to_string(options.labelsPerPage)))
      ->check(CLI::Range(1, MaxLabelsPerPage))
      ->type_name("N");
  app.add_flag("--dots", options.dots, "write the dot grid as a PBM image (OUT ends in .pbm)");
  app.add_flag("--terminal", options.terminal, "draw the labels in the terminal with half blocks");
  app.add_option("--media", options.media,
                 "draw the pages an ipp:// or cups: printer with this media would get (a PWG name such as "
                 "na_letter_8.5x11in); OUT ends in .pdf, .png or .pwg (the PWG raster it would be sent)")
      ->type_name("NAME");
  app.add_option("--stock", options.stock, "with the labels N-up on this label stock (its sheet is the media)")
      ->type_name("NAME");
  app.add_option("--skip", options.skip, "with --stock, leave the first N labels of the first sheet")->type_name("N");
  app.add_option("--offset", options.offset, "with --stock, move every label right X and down Y (mm or in)")
      ->type_name("X,Y");
  app.add_flag("--stocks", options.stocks, "list the label stocks that --stock takes, and stop");
  try {
    app.parse(std::vector<std::string>(io.args.rbegin(), io.args.rend() - 1));
  } catch (const CLI::CallForHelp&) {
    return WriteOut(io, app.help());
  } catch (const CLI::ParseError& error) {
    return io.Usage(error.what());
  }
  if (options.stocks) return ListStocks(io);
  if (options.media || options.stock) {
    if (app.count("--dpi") == 0) options.dotsPerInch = PageDotsPerInch;
    return RunPages(options, app.count("--labels-per-page") > 0 || app.count("--no-outline") > 0, io);
  }
  if (options.skip || options.offset) return io.Usage("--skip and --offset need --stock");
  std::optional<OutputKind> kind;
  if (const std::optional<int> usage = CheckCombination(options, kind, io)) return *usage;
  return Run(options, kind, io);
}

}  // namespace tagsmith
