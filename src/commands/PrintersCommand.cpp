#include "commands/PrintersCommand.h"

#include <ostream>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "commands/ExitStatus.h"

#include "commands/Command.h"
#include "host/PagePrinterModule.h"

namespace tagsmith {
namespace {

constexpr const char* HelpText =
    "Usage: tagsmith printers [--media NAME]\n"
    "\n"
    "Lists the CUPS destinations of the server libcups finds (CUPS_SERVER is honoured),\n"
    "the default first, with what tagsmith doctor would say of each as the target\n"
    "cups:NAME: its make and model, its state, and the media and size a label would\n"
    "get, or why it cannot print. Exit status: 0 every destination could print a\n"
    "label, 1 none is there or one could not, 2 wrong usage.\n"
    "\n"
    "Options:\n"
    "  -h,--help      Print this help message and exit\n"
    "  --media NAME   judge each destination on this media (default: TAGSMITH_MEDIA,\n"
    "                 else the ready media on which the label comes out largest)\n"
    "\n"
    "Examples:\n"
    "  tagsmith printers\n"
    "  CUPS_SERVER=printserver:631 tagsmith printers --media oe_address-label_1.25x3.5in\n";

// "model, state; a label: ...", or the problem.
std::string OneLine(const PagePrinterReport& report) {
  std::string line;
  for (const char* wanted : {"model", "state", "a label"}) {
    for (const auto& [what, text] : report.lines) {
      if (what != wanted) continue;
      line += line.empty() ? "" : std::string(what == "a label" ? "; " : ", ");
      line += what == "a label" ? "a label: " + text : text;
    }
  }
  if (report.problem) line += (line.empty() ? "" : "; ") + std::string("PROBLEM: ") + *report.problem;
  return line;
}

}  // namespace

int RunPrintersCommand(CommandIo& io) {
  std::optional<std::string> media;
  if (const auto setting = io.environment.Find("TAGSMITH_MEDIA"); setting && !setting->empty()) media = *setting;
  for (std::size_t k = 1; k < io.args.size(); ++k) {
    const std::string& arg = io.args[k];
    if (arg == "-h" || arg == "--help") {
      io.out << HelpText;
      return io.out.flush() ? ExitSuccess : ExitFailure;
    }
    if (arg == "--media" && k + 1 < io.args.size()) {
      media = io.args[++k];
    } else if (arg.starts_with("--media=")) {
      media = arg.substr(8);
    } else {
      return io.Usage(arg == "--media" ? "--media needs a NAME" : "unknown argument " + arg);
    }
  }
  std::vector<std::string> names;
  std::string defaultName;
  try {
    names = ListPagePrintersModule();
    if (!names.empty()) {
      defaultName = names.front();
      names.erase(names.begin());
    }
  } catch (const DeviceError& error) {
    io.err << io.Prefix() << error.what() << "\n";
    return ExitFailure;
  }
  if (names.empty()) {
    io.err << io.Prefix() << "CUPS lists no destinations\n";
    return ExitFailure;
  }
  bool allCanPrint = true;
  for (std::size_t k = 0; k < names.size(); ++k) {
    PagePrinterRequest request;
    request.target = "cups:" + names[k];
    request.media = media;
    request.noProgressLimit = std::chrono::milliseconds(2000);
    const PagePrinterReport report = DescribePagePrinterModule(request);
    allCanPrint = allCanPrint && !report.problem;
    io.out << names[k] << (names[k] == defaultName ? " (default, also cups:)" : "") << ": " << OneLine(report) << "\n";
  }
  io.out.flush();
  return allCanPrint ? ExitSuccess : ExitFailure;
}

}  // namespace tagsmith
