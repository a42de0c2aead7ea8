// Wires the real host into the program (terminal, drives, printer).
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "commands/DoctorCommand.h"
#include "commands/LibCommand.h"
#include "commands/PreviewCommand.h"
#include "commands/PrintCommand.h"
#include "host/HostDisk.h"
#include "host/HostPrinterPort.h"
#include "host/NcursesTerminal.h"
#include "host/Signals.h"
#include "host/SteadyClock.h"
#include "wizard/Session.h"

namespace {

#ifndef TAGSMITH_VERSION
#define TAGSMITH_VERSION "1.0"
#endif

constexpr int ExitUsage = 2;

const char* const VersionText = "tagsmith " TAGSMITH_VERSION "\n";

const char* const HelpText =
    "Usage: tagsmith [--help | --version]\n"
    "       tagsmith doctor        checks the terminal, drives, printer and libraries\n"
    "                              (start here when something does not work)\n"
    "       tagsmith print ...     labels with no screens, one or a CSV list\n"
    "       tagsmith preview ...   labels without a printer: PDF, PNG, SVG, terminal\n"
    "       tagsmith lib ...       list, show, make, convert and check graphics libraries\n"
    "       (each subcommand has its own --help)\n"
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
    "  TAGSMITH_DRIVE_A..Z the host directory behind a drive letter (empty: no such\n"
    "                      drive); by default C is the start directory, D $HOME, E /;\n"
    "                      only A to E can be chosen at the drive prompt; without C,\n"
    "                      the first of A to E that exists is current at start\n"
    "  NO_COLOR            when set and not empty, the screen is drawn without colour\n"
    "  ESCDELAY            milliseconds to wait after ESC for the rest of a key\n"
    "                      (default 250)\n";

const char* const NeedTerminalText = "tagsmith: this program needs a terminal\n";

// A full disk or a closed pipe must not pass for a successful --help.
int PrintText(const char* text) {
  if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
    std::fputs("tagsmith: cannot write to standard output\n", stderr);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A printer file that reaches the file size limit is then a device error, not death.
  tagsmith::IgnoreFileSizeLimitSignal();
  if (argc > 1 && std::string_view(argv[1]) == "print") return tagsmith::RunPrintCommand(argc - 1, argv + 1);
  if (argc > 1 && std::string_view(argv[1]) == "preview") return tagsmith::RunPreviewCommand(argc - 1, argv + 1);
  if (argc > 1 && std::string_view(argv[1]) == "lib") return tagsmith::RunLibCommand(argc - 1, argv + 1);
  if (argc > 1 && std::string_view(argv[1]) == "doctor") return tagsmith::RunDoctorCommand(argc - 1, argv + 1);
  if (argc > 1) {
    const std::string argument = argv[1];
    if (argc == 2 && (argument == "--help" || argument == "-h")) {
      return PrintText(HelpText);
    }
    if (argc == 2 && argument == "--version") {
      return PrintText(VersionText);
    }
    // --help and --version stand alone; name the first word that does not fit.
    const bool knownFirst = argument == "--help" || argument == "-h" || argument == "--version";
    std::fprintf(stderr, "tagsmith: unexpected argument '%s' (try 'tagsmith --help')\n", argv[knownFirst ? 2 : 1]);
    return ExitUsage;
  }
  // Said before the screen is taken, so that it stays readable after the program ends.
  const tagsmith::DriveSetup drives = tagsmith::DriveSetupFromEnvironment();
  for (const std::string& warning : drives.warnings) std::fprintf(stderr, "tagsmith: %s\n", warning.c_str());
  if (!drives.refusal.empty()) {
    std::fprintf(stderr, "tagsmith: %s\n", drives.refusal.c_str());
    return ExitUsage;
  }
  // A printer setting that must not be used is refused before the screen is taken.
  const char* printerValue = std::getenv("TAGSMITH_PRINTER");
  tagsmith::HostPrinterPort port(printerValue != nullptr ? printerValue : "");
  if (const char* media = std::getenv("TAGSMITH_MEDIA"); media != nullptr && *media != '\0') port.SetMedia(media);
  if (const auto refusal = tagsmith::PrinterTargetRefusal(port.Target())) {
    std::fprintf(stderr, "tagsmith: %s\n", refusal->c_str());
    return ExitUsage;
  }
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    std::fputs(NeedTerminalText, stderr);
    return 1;
  }
  std::setlocale(LC_ALL, "");

  std::unique_ptr<tagsmith::NcursesTerminal> terminal;
  try {
    terminal = std::make_unique<tagsmith::NcursesTerminal>(tagsmith::TerminalOptionsFromEnvironment());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tagsmith: %s\n", error.what());
    return 1;
  }
  try {
    tagsmith::SteadyClock clock;
    tagsmith::HostDisk disk(drives.drives, drives.startDrive);
    tagsmith::Session session(*terminal, clock, disk, port);
    tagsmith::RunWizard(session);
    terminal->Close();
  } catch (const std::exception& error) {
    terminal.reset();
    std::fprintf(stderr, "tagsmith: %s\n", error.what());
    return 1;
  }
  return 0;
}
