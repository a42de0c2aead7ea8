// The printed order form: a text stream on the print job's channel, then the menu again.
#include "core/LabelStream.h"
#include "wizard/QuitRequest.h"
#include "wizard/Steps.h"

namespace tagsmith {

Step OrderForm(Session& session) {
  PrinterStream& printer = session.printer;
  printer.Close(PrintJobChannel);
  printer.Open(PrintJobChannel, PrinterMode::Text);
  for (const OutputStep& step : OrderFormSteps()) printer.WriteBytes(PrintJobChannel, step.bytes);
  // Like a print run: a spooler prints the form only once its input ends.
  printer.Close(PrintJobChannel);
  return Step::FinalMenu;
}

}  // namespace tagsmith
