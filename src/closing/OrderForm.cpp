// The printed order form: a text stream on the print job's channel, then the menu again.
#include "core/LabelStream.h"
#include "wizard/services/QuitRequest.h"
#include "wizard/Steps.h"

namespace tagsmith {

Step OrderForm(Session& session) {
  PrinterStream& printer = session.printer;
  printer.Close(PrintJobChannel);
  const std::vector<OutputStep>& form = OrderFormSteps();
  printer.Open(PrintJobChannel, PrinterMode::Text, [&form](std::size_t step) -> std::string_view {
    return form[step].bytes;
  });
  for (const OutputStep& step : form) printer.WriteBytes(PrintJobChannel, step.bytes);
  // Like a print run: a spooler prints the form only once its input ends.
  printer.Close(PrintJobChannel);
  return Step::FinalMenu;
}

}  // namespace tagsmith
