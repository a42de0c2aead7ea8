#include "wizard/services/InformationScreen.h"
#include "core/LabelStream.h"
#include "wizard/Steps.h"

namespace tagsmith {
namespace {

using enum PcColor;
constexpr RoleColors ClearedScreen{{LightGrey, Blue}, {LightGrey, Blue}};

}  // namespace

void QuitPath(Session& session) {
  Console& console = session.console;
  console.SetColors(ClearedScreen.For(session.state.Monochrome));
  console.ResetTextWindow();
  console.ClearTextWindow();
  ShowInformationScreen(console, session.state);
  session.trap.Arm();
  // Every label byte has already reached the printer, so closing the label channel now
  // changes nothing on paper; a printer device that allows one open at a time would
  // otherwise refuse the reset for as long as that channel holds it.
  session.printer.CloseAll();
  session.printer.SendWhileQuitting(QuitChannel, ResetStep().bytes);
  session.printer.CloseAll();
  console.Present();
}

}  // namespace tagsmith
