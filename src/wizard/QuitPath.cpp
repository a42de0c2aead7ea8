#include "closing/InformationScreen.h"
#include "wizard/Steps.h"

namespace tagsmith {
namespace {
const std::string PrinterReset = "\x1b@";
}

void QuitPath(Session& session) {
  Console& console = session.console;
  console.SetColors(7, 1);
  console.ResetTextWindow();
  console.ClearTextWindow();
  ShowInformationScreen(console, session.state);
  session.trap.Arm();
  session.printer.SendWhileQuitting(QuitChannel, PrinterReset);
  session.printer.CloseAll();
  console.Present();
}

}  // namespace tagsmith
