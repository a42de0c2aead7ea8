// Printers that answer as no printer should: halfway and then never, with text that
// would drive the terminal, with a job that the printer cancels after more pages than
// it was sent. Each is a printer of our own (HostilePrinter) on a loopback port.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Harness.h"
#include "HostilePrinter.h"
#include "ProgramRun.h"
#include "TempDir.h"
#include "host/HostPrinterPort.h"
#include "pages/IppPrinter.h"
#include "ports/DeviceError.h"
#include "ports/Keys.h"
#include "wizard/Steps.h"

namespace tagsmith::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// What a terminal would take as a command: ESC, BEL, the one-byte CSI.
bool HoldsControls(const std::string& text) { return text.find_first_of("\x1b\x07\x9b") != std::string::npos; }

struct QuitKey {};

TEST(HostilePrinter, OneThatStopsAnsweringHalfwayIsGivenUpOnAndTheQuitKeyStaysLive) {
  HostilePrinter::Behaviour stalling;
  stalling.stallAttributes = true;
  HostilePrinter printer(stalling);
  ASSERT_TRUE(printer.Started());
  PagePrinterRequest request;
  request.target = printer.Uri();
  request.noProgressLimit = 1s;
  try {
    pages::OpenPagePrinter(request);
    ADD_FAILURE() << "opened";
  } catch (const DeviceError& error) {
    EXPECT_EQ(error.code, ErrorDeviceUnavailable);
    EXPECT_NE(std::string(error.what()).find("stopped answering (nothing for 1 s)"), std::string::npos) << error.what();
  }

  // The quit key, pressed while the answer is awaited, ends the wait as itself.
  int checks = 0;
  request.noProgressLimit = 60s;
  request.waitCheck = std::make_shared<const std::function<void()>>([&checks] {
    if (++checks == 5) throw QuitKey{};
  });
  EXPECT_THROW(pages::OpenPagePrinter(request), QuitKey);
  EXPECT_EQ(checks, 5);
}

// The wizard, printing to a printer that stopped answering halfway: F10 pressed while it
// waits for the answer is taken at once. The quit path's printer reset then meets the same
// silent printer, and after the limit its pop-up takes F10 and a key, as for any printer.
TEST(HostilePrinter, TheWizardQuitsOnF10WhileAPrinterSendsHalfAnAnswer) {
  HostilePrinter::Behaviour stalling;
  stalling.stallAttributes = true;
  HostilePrinter printer(stalling);
  ASSERT_TRUE(printer.Started());
  HostPrinterPort host(printer.Uri(), 1s);
  QuitKeyOnWait port(host, 5);
  Harness h;
  port.h = &h;
  h.UsePrinter(port);
  h.state().Printer = PrinterKind::Epson;
  h.state().LabelCount = 1;
  std::string popup;
  int waitsAtPopup = 0;
  h.terminal.Then([&] {
    popup = h.Text(10, 14, 53);
    waitsAtPopup = port.waits;
  });
  h.terminal.Type(KeyF10);
  h.terminal.Type("x");
  EXPECT_TRUE(h.Run(Step::PrintRun));  // the program ended through its quit path
  EXPECT_NE(popup.find("DEVICE UNAVAILABLE-CHECK PRINTER & PRESS ANY KEY"), std::string::npos) << popup;
  // Five looks before F10, then the reset's own wait of about ten.
  EXPECT_GT(waitsAtPopup, 5);
  EXPECT_EQ(printer.Asked(IPP_OP_GET_PRINTER_ATTRIBUTES), 2);
  EXPECT_EQ(printer.Asked(IPP_OP_CREATE_JOB), 0);
}

TEST(HostilePrinter, ItsTextReachesDoctorAndPrintEscapedAndThePasswordIsNeverShown) {
  HostilePrinter::Behaviour behaviour;
  behaviour.attributes = [](ipp_t* answer) {
    ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-make-and-model", nullptr, "\x1b]2;owned\x07Label\x1b[2J");
    ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-state-message", nullptr, "jam\x1b[31m\xc2\x9b" "5n");
    ippAddInteger(answer, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_STOPPED);
    ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "printer-state-reasons", nullptr, "media-jam-error");
    int dpi = 300;
    ippAddResolutions(answer, IPP_TAG_PRINTER, "pwg-raster-document-resolution-supported", 1, IPP_RES_PER_INCH, &dpi, &dpi);
    ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-ready", nullptr, "oe_address\x1b[8m-label_1.25x3.5in");
  };
  HostilePrinter printer(behaviour);
  ASSERT_TRUE(printer.Started());
  const std::string target = "ipp://ann:s3cret@127.0.0.1:" + std::to_string(printer.Port()) + "/ipp/print";
  const TempDir dir;
  Environment environment = InheritedEnvironment();
  environment["TAGSMITH_PRINTER"] = target;

  const ProgramRun doctor = RunTagsmith({"doctor"}, RunOptions().In(dir.path()).With(environment).ErrorsIntoOut());
  EXPECT_EQ(doctor.status, 1) << doctor.out;
  EXPECT_FALSE(HoldsControls(doctor.out)) << doctor.out;
  EXPECT_EQ(doctor.out.find("s3cret"), std::string::npos) << doctor.out;
  EXPECT_NE(doctor.out.find("ipp://ann:***@127.0.0.1:"), std::string::npos) << doctor.out;
  EXPECT_NE(doctor.out.find("\\x1B]2;owned\\x07Label\\x1B[2J"), std::string::npos) << doctor.out;
  EXPECT_NE(doctor.out.find("media-jam-error (jam\\x1B[31m\\xC2\\x9B5n)"), std::string::npos) << doctor.out;
  EXPECT_NE(doctor.out.find("oe_address\\x1B[8m-label_1.25x3.5in"), std::string::npos) << doctor.out;

  const fs::path build = std::getenv("TAGSMITH_BUILD_DIR");
  const ProgramRun print = RunTagsmith({"print", "--library", (build / "samples" / "GRSTAR.DAT").string(), "--graphic",
                                        "STAR", "--printer", "epson", "-q"},
                                       RunOptions().In(dir.path()).With(environment).ErrorsIntoOut());
  EXPECT_EQ(print.status, 3) << print.out;
  EXPECT_NE(print.out.find("DEVICE FAULT"), std::string::npos) << print.out;
  EXPECT_FALSE(HoldsControls(print.out)) << print.out;
  EXPECT_EQ(print.out.find("s3cret"), std::string::npos) << print.out;
  EXPECT_EQ(printer.Asked(IPP_OP_CREATE_JOB), 0);
}

// A stock the wizard could only fail on at print time, with DEVICE UNAVAILABLE, is refused
// before the screen is taken, as the offset is.
TEST(HostilePrinter, TheWizardRefusesAStockThatIsNotThere) {
  const TempDir dir;
  Environment environment = InheritedEnvironment();
  environment["TAGSMITH_PRINTER"] = "ipp://127.0.0.1:9/ipp/print";
  environment["TAGSMITH_STOCK"] = "letter-2x11";
  const ProgramRun run = RunTagsmith({}, RunOptions().In(dir.path()).With(environment));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errors.find("tagsmith: TAGSMITH_STOCK: no label stock is called letter-2x11 (did you mean letter-2x10"), 0u)
      << run.errors;
  // Not for a printer that takes no stock: there the setting is not used.
  environment["TAGSMITH_PRINTER"] = (dir.path() / "out.prn").string();
  EXPECT_EQ(RunTagsmith({}, RunOptions().In(dir.path()).With(environment)).errors.find("TAGSMITH_STOCK"), std::string::npos);
}

// libcups asks its default server for a port it cannot read and the local one for a
// missing host: `printers` would list another server's queues than the one named.
TEST(HostilePrinter, PrintersRefusesAServerItWouldNotAsk) {
  const TempDir dir;
  for (const std::string server : {":631", "localhost:0", "localhost:99999", "localhost:", "h:63x", "[::1", "::1:631", "a b"}) {
    const ProgramRun run = RunTagsmith({"printers", "--server", server}, RunOptions().In(dir.path()));
    EXPECT_EQ(run.status, 2) << server;
    EXPECT_EQ(run.errors.find("tagsmith printers: --server: '" + server +
                              "' is neither HOST[:PORT], with a port from 1 to 65535, nor a socket path"),
              0u)
        << run.errors;
  }
  Environment environment = InheritedEnvironment();
  environment["CUPS_SERVER"] = "localhost:0";
  EXPECT_EQ(RunTagsmith({"printers"}, RunOptions().In(dir.path()).With(environment)).errors.find("tagsmith printers: CUPS_SERVER: 'localhost:0'"), 0u);
  // Taken, and asked: no server listens on port 1.
  for (const std::string server : {"127.0.0.1:1", "[::1]:1"}) {
    const ProgramRun run = RunTagsmith({"printers", "--server", server}, RunOptions().In(dir.path()));
    EXPECT_EQ(run.status, 1) << server;
    EXPECT_EQ(run.errors, "tagsmith printers: no CUPS server answers at " + server + "\n");
  }
}

}  // namespace
}  // namespace tagsmith::testing
