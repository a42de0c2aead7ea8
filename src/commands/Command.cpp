/*
 * Routes a command line to one of the subcommands in a constant table and gives those commands
 * their shared output forms. RunCommandLine looks the first word up with FindCommand and calls the
 * entry's run function; `help`, --help and --version are handled after that lookup, and other
 * words end as usage errors, with a suggestion from NearestCommand where one is close. State
 * travels in the CommandIo: while a command runs, args[0] must be its own name, because Prefix and
 * Usage build their messages from it. ProcessCommandIo fills a CommandIo from the real streams,
 * environment and terminal.
 */
#include "commands/Command.h"

#include <unistd.h>

#include <array>
#include <iostream>
#include <optional>

#include "commands/DoctorCommand.h"
#include "commands/LibCommand.h"
#include "commands/PreviewCommand.h"
#include "commands/PrintCommand.h"
#include "commands/PrintersCommand.h"
#include "core/StringTools.h"

namespace tagsmith {
namespace {

#ifndef TAGSMITH_VERSION
// Used when the build defines no version. The value must be a string literal, since VersionText
// joins it to its neighbours at compile time.
#define TAGSMITH_VERSION "1.0"
#endif

constexpr std::string_view ProgramName = "tagsmith";
constexpr std::string_view VersionText = "tagsmith " TAGSMITH_VERSION "\n";
// Not an entry of Table, so FindCommand does not find it and NearestCommand does not suggest it;
// RunCommandLine compares it by hand.
constexpr std::string_view HelpWord = "help";
constexpr std::size_t CommandColumn = 7;    // under "tagsmith" of the usage line
// HelpText resizes the start of a line to this width, which pads a short start but would cut a
// long one. The longest now is that of printers, 7 + 8 + 1 + 8 + 4 = 28 characters, so two blanks
// remain; a name of eleven letters would lose its last dot.
constexpr std::size_t SummaryColumn = 30;
// A mistyped command is at most this many edits from the one meant.
constexpr std::size_t MostEditsForSuggestion = 2;

// The order is that of the help text, and it also settles ties in NearestCommand. Keep the size
// equal to the number of entries: a larger one would leave an entry with an empty name and a null
// run function.
constexpr std::array<Command, 5> Table = {{
    {"doctor",
     "checks the terminal, drives, printer and libraries\n"
     "(start here when something does not work)",
     RunDoctorCommand},
    {"print", "labels with no screens, one or a CSV list", RunPrintCommand},
    {"preview", "labels without a printer: PDF, PNG, SVG, terminal", RunPreviewCommand},
    {"lib", "list, show, make, convert and check graphics libraries", RunLibCommand},
    {"printers", "the CUPS destinations, and what a label would get on each", RunPrintersCommand},
}};

// Nothing here is derived from the code, so a new key or environment variable has to be added by
// hand. The leading newline sets it off from the command list.
constexpr std::string_view AboutText =
    "\n"
    "Tagsmith Studio prints one-column 4 1/2 x 1 inch labels on 8-pin dot-matrix\n"
    "printers (IBM or Epson command set). Each label carries a picture from a\n"
    "Print Shop(R) or Print Master(R) graphics library and up to four lines of text.\n"
    "A full-screen wizard on an 80 x 24 (or larger) terminal leads through the steps:\n"
    "drive and directory of the libraries, library, graphic, label text, number of\n"
    "labels and printer type, printing, and a final menu.\n"
    "\n"
    "Keys:\n"
    "  arrows         move the highlight\n"
    "  ENTER          take the highlighted choice or the typed line\n"
    "  ESC            go back one step\n"
    "  SPACE          next page of graphic names\n"
    "  END or F5      finish the label text\n"
    "  F10            quit (ESC then 0, or Alt+0, does the same where the terminal\n"
    "                 keeps F10 for itself; ESC then 1-9 are F1-F9)\n"
    "\n"
    "Settings (environment variables):\n"
    "  TAGSMITH_PRINTER    where the printer bytes go: a device such as /dev/lp0 or\n"
    "                      /dev/usb/lp0, a file (appended to; one that holds anything\n"
    "                      but earlier printer output is refused), |program args to feed\n"
    "                      a program such as \"|lp -d QUEUE -o raw\", or socket://HOST:PORT\n"
    "                      for a network printer (raw TCP, port 9100 if none is given),\n"
    "                      ipp://HOST[:PORT]/PATH (or ipps://) for an IPP printer, or\n"
    "                      cups:QUEUE (cups: the default) for a CUPS queue: each label\n"
    "                      then goes as a page of its own;\n"
    "                      unset or blank: the first of /dev/lp0 and /dev/usb/lp0\n"
    "  TAGSMITH_MEDIA      the media of an IPP or CUPS printer, by its PWG name such as\n"
    "                      oe_address-label_1.25x3.5in (default: the ready media on which\n"
    "                      the label comes out largest)\n"
    "  TAGSMITH_STOCK      for an IPP or CUPS printer with sheets of paper: print the\n"
    "                      labels N-up on this label stock, such as letter-2x10,\n"
    "                      a4-2x8 or a gLabels template's avery-5161 (tagsmith preview\n"
    "                      --stocks lists them); unset: a label a page\n"
    "  TAGSMITH_OFFSET     with a stock, move every label right X and down Y to match\n"
    "                      the printer, in mm or in, such as 1.5mm,-0.02in\n"
    "  TAGSMITH_DRIVE_A..Z the host directory behind a drive letter (empty: no such\n"
    "                      drive); by default C is the start directory, D $HOME, E /;\n"
    "                      only A to E can be chosen at the drive prompt; without C,\n"
    "                      the first of A to E that exists is current at start\n"
    "  NO_COLOR            when set and not empty, the screen is drawn without colour\n"
    "  ESCDELAY            milliseconds to wait after ESC for the rest of a key\n"
    "                      (default 250)\n";

std::string HelpText() {
  std::string text = "Usage: tagsmith [--help | --version]\n";
  for (const Command& command : Table) {
    std::string line = std::string(CommandColumn, ' ') + std::string(ProgramName) + " " + std::string(command.name) + " ...";
    std::string_view summary = command.summary;
    // One pass for each line of the summary. `first` lets a command with an empty summary keep its
    // line, and later passes start from blanks, so that continuation lines fall under the first.
    for (bool first = true; first || !summary.empty(); first = false) {
      const std::size_t end = summary.find('\n');
      if (!first) line = "";
      line.resize(SummaryColumn, ' ');
      text += line + std::string(summary.substr(0, end)) + "\n";
      summary = end == std::string_view::npos ? std::string_view() : summary.substr(end + 1);
    }
  }
  text += std::string(CommandColumn, ' ') + "tagsmith help COMMAND  the options and examples of one command\n";
  text += std::string(CommandColumn, ' ') + "(each command also takes --help)\n";
  return text + std::string(AboutText);
}

const Command* FindCommand(std::string_view name) {
  // The match is exact and case-sensitive. The pointer leads into the static table, so it stays
  // valid and must not be freed.
  for (const Command& command : Table)
    if (command.name == name) return &command;
  return nullptr;
}

// The command that a mistyped word most likely meant, if one is near enough.
std::optional<std::string_view> NearestCommand(std::string_view word) {
  std::optional<std::string_view> nearest;
  // A command the word begins is always a candidate, the nearest of them first ("prin"
  // is print, not printers); any other must be within the edits allowed.
  constexpr long PrefixBonus = 1000;
  // One more than the edits allowed, so with the strict comparison below a distance of 2 is
  // accepted and 3 is not.
  long best = static_cast<long>(MostEditsForSuggestion) + 1;
  for (const Command& command : Table) {
    const long distance = static_cast<long>(EditDistance(Upper(word), Upper(command.name)));
    const bool prefix = word.size() >= 2 && command.name.starts_with(word);
    // For "prin", print scores 1 - 1000 = -999 and printers 4 - 1000 = -996, so print wins. For
    // "prnt", which begins no command, print scores plain 1. An equal score leaves the earlier
    // table entry in place.
    const long score = prefix ? distance - PrefixBonus : distance;
    if (score < best) {
      best = score;
      nearest = command.name;
    }
  }
  return nearest;
}

int UnknownCommand(CommandIo& io, const std::string& word) {
  if (const auto nearest = NearestCommand(word))
    return io.Usage("unknown command '" + word + "'; did you mean '" + std::string(*nearest) + "'?");
  return io.Usage("unexpected argument '" + word + "'");
}

int RunCommand(const Command& command, CommandIo& io, std::vector<std::string> args) {
  // The first of args must be the command's name: ParseOptions skips that word and Prefix looks it
  // up.
  io.args = std::move(args);
  return command.run(io);
}

}  // namespace

std::string CommandIo::Prefix() const {
  return args.empty() || !FindCommand(args.front()) ? std::string(ProgramName) + ": "
                                                     : std::string(ProgramName) + " " + args.front() + ": ";
}

int CommandIo::Usage(std::string_view message) const {
  // Makes the same choice as Prefix, without the colon, so the message and its --help hint name
  // the same command.
  const std::string name = args.empty() || !FindCommand(args.front()) ? std::string(ProgramName)
                                                                       : std::string(ProgramName) + " " + args.front();
  err << Prefix() << message << " (try '" << name << " --help')\n";
  err.flush();
  return ExitUsage;
}

std::span<const Command> Commands() { return Table; }

std::string WithDefault(std::string_view text, std::string_view value) {
  return std::string(text) + " (default: " + std::string(value) + ")";
}

std::string ExamplesText(std::initializer_list<std::string_view> examples) {
  std::string text = "Examples:\n";
  for (std::string_view example : examples) text += "  " + std::string(example) + "\n";
  return text;
}

int WriteOut(CommandIo& io, std::string_view text) {
  io.out << text;
  // Flushed before the test, because a failed write of buffered text may show in the stream's
  // state only now.
  io.out.flush();
  if (!io.out) {
    io.err << io.Prefix() << "cannot write to standard output\n";
    return ExitFailure;
  }
  return ExitSuccess;
}

int RunCommandLine(CommandIo& io) {
  if (io.args.empty()) return WriteOut(io, HelpText());
  // A copy, not a reference: io.args is emptied below while this word is still needed.
  const std::string first = io.args.front();
  if (const Command* command = FindCommand(first)) return command->run(io);
  if (first == HelpWord) {
    if (io.args.size() == 1) return WriteOut(io, HelpText());
    const std::vector<std::string> words = io.args;
    io.args = {};
    const Command* command = FindCommand(words[1]);
    if (command == nullptr) return UnknownCommand(io, words[1]);
    if (words.size() > 2) return io.Usage("unexpected argument '" + words[2] + "'");
    // `tagsmith help print` becomes the words print --help, so both ways of asking go through the
    // command's own option parser and give the same text.
    return RunCommand(*command, io, {words[1], "--help"});
  }
  const std::vector<std::string> words = io.args;
  io.args = {};
  if (words.size() == 1 && (first == "--help" || first == "-h")) return WriteOut(io, HelpText());
  if (words.size() == 1 && first == "--version") return WriteOut(io, VersionText);
  // --help and --version stand alone; name the first word that does not fit.
  const bool knownFirst = first == "--help" || first == "-h" || first == "--version";
  // At least two words are left here, since each of these options standing alone has returned
  // above; words[1] therefore exists.
  if (knownFirst) return io.Usage("unexpected argument '" + words[1] + "'");
  // A mistyped option gets no suggestion, because the candidates are command names.
  if (first.starts_with("-")) return io.Usage("unexpected argument '" + first + "'");
  return UnknownCommand(io, first);
}

CommandIo ProcessCommandIo(std::vector<std::string> args) {
  CommandTerminal terminal;
  terminal.input = ::isatty(STDIN_FILENO) == 1;
  terminal.output = ::isatty(STDOUT_FILENO) == 1;
  terminal.error = ::isatty(STDERR_FILENO) == 1;
  // Without a size the width keeps its 0, which stands for no terminal. The window is asked for
  // separately, so it can be known even while standard output is redirected.
  if (const auto size = TerminalSizeOf(STDOUT_FILENO)) terminal.outputColumns = size->columns;
  terminal.window = UserTerminalSize();
  return CommandIo{std::move(args), std::cin, std::cout, std::cerr, Environment::OfProcess(), terminal};
}

}  // namespace tagsmith
