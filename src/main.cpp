// Wires the real host into the program (terminal, drives, printer).
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "commands/Command.h"
#include "host/HostDisk.h"
#include "host/HostPrinterPort.h"
#include "host/NcursesTerminal.h"
#include "host/PagePrinterModule.h"
#include "host/SheetSettings.h"
#include "host/Signals.h"
#include "host/SteadyClock.h"
#include "wizard/Session.h"

namespace {

const char* const NeedTerminalText = "tagsmith: this program needs a terminal\n";

}  // namespace

int main(int argc, char** argv) {
  // A printer file that reaches the file size limit is then a device error, not death.
  tagsmith::IgnoreFileSizeLimitSignal();
  if (argc > 1) {
    tagsmith::CommandIo io = tagsmith::ProcessCommandIo(std::vector<std::string>(argv + 1, argv + argc));
    return tagsmith::RunCommandLine(io);
  }
  // Said before the screen is taken, so that it stays readable after the program ends.
  const tagsmith::DriveSetup drives = tagsmith::DriveSetupFromEnvironment();
  for (const std::string& warning : drives.warnings) std::fprintf(stderr, "tagsmith: %s\n", warning.c_str());
  if (!drives.refusal.empty()) {
    std::fprintf(stderr, "tagsmith: %s\n", drives.refusal.c_str());
    return tagsmith::ExitUsage;
  }
  // A printer setting that must not be used is refused before the screen is taken.
  const char* printerValue = std::getenv("TAGSMITH_PRINTER");
  tagsmith::HostPrinterPort port(printerValue != nullptr ? printerValue : "");
  if (const char* media = std::getenv("TAGSMITH_MEDIA"); media != nullptr && *media != '\0') port.SetMedia(media);
  if (const char* stock = std::getenv(tagsmith::StockSetting); stock != nullptr && *stock != '\0') {
    // The stock itself is looked up when the printer is opened: the module that knows the
    // stocks is loaded only for a page printer.
    tagsmith::SheetRequest sheet;
    sheet.stock = stock;
    if (const char* offset = std::getenv(tagsmith::OffsetSetting); offset != nullptr && *offset != '\0') {
      std::string why;
      const auto moved = tagsmith::ParseSheetOffset(offset, why);
      if (!moved) {
        std::fprintf(stderr, "tagsmith: %s: %s\n", tagsmith::OffsetSetting, why.c_str());
        return tagsmith::ExitUsage;
      }
      sheet.offsetX = moved->first;
      sheet.offsetY = moved->second;
    }
    // A stock that is not there is refused now, as an offset that cannot be read: at print
    // time it could only show DEVICE UNAVAILABLE. A module that cannot be loaded says so then.
    if (port.Target().kind == tagsmith::PrinterTargetKind::Page) {
      std::string why;
      int labels = -1;
      try {
        labels = tagsmith::FindStockModule(stock, why);
      } catch (const tagsmith::DeviceError&) {
      }
      if (labels == 0) {
        std::fprintf(stderr, "tagsmith: %s: %s\n", tagsmith::StockSetting, why.c_str());
        return tagsmith::ExitUsage;
      }
    }
    port.SetSheet(sheet);
  }
  if (const auto refusal = tagsmith::PrinterTargetRefusal(port.Target())) {
    std::fprintf(stderr, "tagsmith: %s\n", refusal->c_str());
    return tagsmith::ExitUsage;
  }
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    std::fputs(NeedTerminalText, stderr);
    return tagsmith::ExitFailure;
  }
  std::setlocale(LC_ALL, "");

  std::unique_ptr<tagsmith::NcursesTerminal> terminal;
  try {
    terminal = std::make_unique<tagsmith::NcursesTerminal>(tagsmith::TerminalOptionsFromEnvironment());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tagsmith: %s\n", error.what());
    return tagsmith::ExitFailure;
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
    return tagsmith::ExitFailure;
  }
  return tagsmith::ExitSuccess;
}
