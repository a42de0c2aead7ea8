// The print run: information screen, band transposition, then the label stream.
#include <string>

#include "wizard/services/InformationScreen.h"
#include "core/LabelStream.h"
#include "core/TransposeBands.h"
#include "wizard/services/QuitRequest.h"
#include "wizard/Steps.h"

namespace tagsmith {
namespace {

constexpr int StatusRow = 24;
constexpr int StatusColumn = 36;
constexpr int ContinueColumn = 27;
using enum PcColor;
constexpr RoleColors StatusNotice{{Yellow, Blue}, {Yellow, Blue}};  // blinking
constexpr RoleColors ClearedForMenu{{Yellow, Blue}, {Yellow, Blue}};
const std::string WorkingNotice = "WORKING";
const std::string PrintingNotice = "PRINTING ";  // the blank covers the last letter of WORKING
const std::string ContinuePrompt = "PRESS ANY KEY TO CONTINUE";

int StatusAttribute(const WizardState& state) { return BlinkingAttributeOf(StatusNotice.For(state.Monochrome)); }

void PrintJob(Session& session) {
  Console& console = session.console;
  const WizardState& state = session.state;
  PrinterStream& printer = session.printer;

  printer.Close(PrintJobChannel);
  console.FastWrite(PrintingNotice, StatusRow, StatusColumn, StatusAttribute(state), 0);
  console.Present();
  const LabelStream stream(*state.Bands, state.LabelText, state.Printer, state.LabelCount);
  // A spooler started again is given the job made again from the stream, not a copy.
  printer.Open(PrintJobChannel, PrinterMode::Raw, [&stream](std::size_t step) -> std::string_view {
    return stream[step].bytes;
  });
  for (std::size_t step = 0; step < stream.size(); ++step) printer.WriteBytes(PrintJobChannel, stream[step].bytes);
  // A spooler program prints the job only once its input ends, and a device held open
  // would keep others off it: the run is over, so let the printer go.
  printer.Close(PrintJobChannel);
  console.FastWrite(ContinuePrompt, StatusRow, ContinueColumn, StatusAttribute(state), 0);
  WaitKey(console);
  console.SetColors(ClearedForMenu.For(state.Monochrome));
  console.ClearTextWindow();
}

}  // namespace

Step PrintRun(Session& session) {
  Console& console = session.console;
  ShowInformationScreen(console, session.state);
  console.FastWrite(WorkingNotice, StatusRow, StatusColumn, StatusAttribute(session.state), 0);
  console.Present();
  CheckQuit(console);
  session.state.Bands = TransposeBands(session.state.Bitmap);
  CheckQuit(console);
  PrintJob(session);
  return Step::FinalMenu;
}

}  // namespace tagsmith
