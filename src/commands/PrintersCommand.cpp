/*
 * Asks the CUPS server for its destinations through a module loaded at run time and prints one
 * aligned line for each. RunPrintersCommand settles the server and media from options and
 * environment, refuses a malformed server before asking anything, and then fills a
 * PrinterListRequest. The answer is walked twice, first for the width of the name column and then
 * to print. The exit status depends on whether some printer's report is free of a problem.
 */
#include "commands/PrintersCommand.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/Command.h"
#include "commands/CommandOptions.h"
#include "commands/ExitStatus.h"
#include "core/ProblemMessage.h"
#include "host/OnDemandModule.h"
#include "ports/PrinterList.h"

namespace tagsmith {
namespace {

constexpr const char* PrintersDescription =
    "Lists the destinations of the CUPS server (CUPS_SERVER, else the one the system uses),\n"
    "the default first, one line each: the name, the state, and the media and scale a label\n"
    "would get there, or why it would not print and which pop-up the wizard would show.\n"
    "Print to one with TAGSMITH_PRINTER=cups:NAME or tagsmith print --to cups:NAME.\n"
    "Exits 0 when at least one destination would print a label, 1 otherwise.";
// As the doctor waits for one printer.
constexpr std::chrono::milliseconds AnswerLimit{2000};

// The option wins over the environment. An empty string counts as not set in both places, so
// CUPS_SERVER= behaves as if it were absent.
std::optional<std::string> Setting(const std::string& option, const std::optional<std::string>& setting) {
  if (!option.empty()) return option;
  if (setting && !setting->empty()) return setting;
  return std::nullopt;
}

// Gives the text of the first report line with this name, or an empty string when there is none,
// which LineOf shows as "not reachable" for the state.
std::string Said(const PagePrinterReport& report, const std::string& what) {
  for (const auto& [name, text] : report.lines)
    if (name == what) return text;
  return "";
}

// The pop-up's words without the blanks that centre them.
std::string PopUp(ErrorCode code) {
  const std::string& message = ProblemMessage(code);
  const std::size_t first = message.find_first_not_of(' ');
  // A message that is empty or all blanks gives an empty result, and LineOf then leaves out the
  // remark about the wizard.
  if (first == std::string::npos) return "";
  return "\"" + message.substr(first, message.find_last_not_of(' ') - first + 1) + "\"";
}

std::string LineOf(const ListedPrinter& printer, std::size_t nameWidth) {
  std::string line = printer.name + (printer.isDefault ? " (default)" : "");
  // Pads to the common column but keeps at least two blanks after the name, even if nameWidth is
  // too small.
  line.resize(std::max(line.size() + 2, nameWidth), ' ');
  const std::string state = Said(printer.report, "state");
  line += state.empty() ? "not reachable" : state;
  if (printer.report.problem) {
    line += "; will not print: " + *printer.report.problem;
    if (const std::string popUp = PopUp(printer.report.code); !popUp.empty()) line += " (the wizard shows " + popUp + ")";
  } else {
    line += "; a label: " + Said(printer.report, "a label");
  }
  return line + "\n";
}

// A socket path, or HOST[:PORT] (HOST an IPv6 address in brackets) with the port from 1 to
// 65535: libcups takes any other port as its default and a missing host as the local
// server, so a slip would ask another server than the one named.
bool IsServerAddress(std::string_view server) {
  if (server.starts_with('/')) return true;
  server = server.substr(0, server.find('/'));  // "/version=1.1" and the like
  const bool bracketed = server.starts_with('[');
  // Without a closing bracket, find gives npos and adding 1 wraps to 0, which leaves the host
  // empty and so refused. Without a colon, rfind gives npos and the whole text is the host.
  const std::size_t hostEnd = bracketed ? server.find(']') + 1 : server.rfind(':');
  const std::string_view host = server.substr(0, hostEnd);
  // An IPv6 address without brackets fails here: "fe80::1" splits at its last colon, and the host
  // "fe80:" still holds one.
  if (host.empty() || host == "[]" || (bracketed && hostEnd == 0) ||
      host.find_first_of(bracketed ? " \t" : " \t:") != std::string_view::npos)
    return false;
  // No port was given, which is allowed. After a closing bracket, anything but a colon is refused
  // next.
  if (hostEnd >= server.size()) return true;
  if (server[hostEnd] != ':') return false;
  const std::string_view port = server.substr(hostEnd + 1);
  unsigned value = 0;
  // The number must use up the whole port, so "631x" is refused, as are "printhost:" with nothing
  // after the colon and 70000, which parses but is out of range.
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  return !port.empty() && error == std::errc{} && end == port.data() + port.size() && value >= 1 && value <= 65535;
}

}  // namespace

int RunPrintersCommand(CommandIo& io) {
  CLI::App app(PrintersDescription, "tagsmith printers");
  app.footer(ExamplesText({
      "tagsmith printers",
      "tagsmith printers --media oe_address-label_1.25x3.5in",
      "CUPS_SERVER=printhost:631 tagsmith printers",
  }));
  std::string media, server;
  app.add_option("--media", media,
                 WithDefault("the PWG media name to judge each destination for, as TAGSMITH_MEDIA",
                             "TAGSMITH_MEDIA, else the ready media on which the label is largest"));
  app.add_option("--server", server,
                 WithDefault("the CUPS server to ask, HOST[:PORT] or a socket path",
                             "CUPS_SERVER, else the system's server"));
  // A status means that parsing has already settled the outcome, so the command ends here.
  if (const auto status = ParseOptions(app, io)) return *status;
  const std::optional<std::string> named = Setting(server, io.environment.Find("CUPS_SERVER"));
  if (named && !IsServerAddress(*named))
    return io.Usage(std::string(server.empty() ? "CUPS_SERVER" : "--server") + ": '" + *named +
                    "' is neither HOST[:PORT], with a port from 1 to 65535, nor a socket path");

  std::string error;
  // A null module is reported as a failure with the loader's reason, before any request is made.
  const auto* module = OpenModule<PrinterListModule>(PrinterListModuleName, PrinterListEntry, PrinterListVersion, error);
  if (!module) {
    io.err << io.Prefix() << "cannot ask CUPS: " << error << "\n";
    return ExitFailure;
  }
  PrinterListRequest request;
  request.media = Setting(media, io.environment.Find("TAGSMITH_MEDIA"));
  request.server = named;
  request.noProgressLimit = AnswerLimit;
  PrinterList list;
  module->list(request, list);
  if (list.problem) {
    io.err << io.Prefix() << *list.problem << "\n";
    return ExitFailure;
  }
  // No destinations means that nothing could print a label, so this counts as failure although the
  // server answered.
  if (list.printers.empty()) {
    io.out << "no CUPS destinations on " << list.server << " (add a queue with lpadmin, or print to ipp://HOST/PATH)\n";
    io.out.flush();
    return ExitFailure;
  }
  std::size_t nameWidth = 0;
  // The 10 is the length of " (default)" and the 2 is the gap before the state. A default printer
  // named "office" needs 6 + 10 + 2 = 18 columns.
  for (const ListedPrinter& printer : list.printers)
    nameWidth = std::max(nameWidth, printer.name.size() + (printer.isDefault ? 10 : 0) + 2);
  bool anyPrints = false;
  for (const ListedPrinter& printer : list.printers) {
    io.out << LineOf(printer, nameWidth);
    // One destination without a problem is enough for success, and the loop still prints the rest.
    anyPrints = anyPrints || !printer.report.problem;
  }
  io.out.flush();
  return anyPrints ? ExitSuccess : ExitFailure;
}

}  // namespace tagsmith
