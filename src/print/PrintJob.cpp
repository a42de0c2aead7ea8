// The print run: information screen, band transposition, then the label stream.
#include <string>
#include <string_view>

#include "closing/InformationScreen.h"
#include "print/TransposeBands.h"
#include "wizard/QuitRequest.h"
#include "wizard/Steps.h"

namespace tagsmith {
namespace {

constexpr int StatusRow = 24;
constexpr int StatusColumn = 36;
constexpr int ContinueColumn = 27;
constexpr int StatusAttribute = 158;  // blinking yellow on blue, on every display
const std::string WorkingNotice = "WORKING";
const std::string PrintingNotice = "PRINTING ";  // the blank covers the last letter of WORKING
const std::string ContinuePrompt = "PRESS ANY KEY TO CONTINUE";

const std::string IbmSpacing = "\x1b" "A\x04\x1b" "2\x1b" "5\x01";
const std::string EpsonSpacing = "\x1b" "A\x08";
// ESC "L" with the column count 88 as low and high byte.
const std::string GraphicsCommand{'\x1b', 'L', static_cast<char>(BandColumns), '\0'};
const std::string BoldTextLead = "\x1b" "E  ";
const std::string LineEnd = "\r\n";
// Each label feed is sent as two output steps.
const std::string IbmFeedFirst = "\r\r\n";
const std::string IbmFeedSecond = "\r";
const std::string EpsonFeedStep = "\r\r\n";

bool IsBlank(std::string_view line) { return line.find_first_not_of(' ') == std::string_view::npos; }

std::string BandLine(const BandImage& bands, std::size_t band, const std::string* text) {
  std::string line = GraphicsCommand;
  const auto* columns = bands.data() + band * BandColumns;
  line.append(columns, columns + BandColumns);
  if (text) line += BoldTextLead + *text;
  line += LineEnd;
  return line;
}

void PrintJob(Session& session) {
  Console& console = session.console;
  const WizardState& state = session.state;
  PrinterStream& printer = session.printer;

  printer.Close(PrintJobChannel);
  console.FastWrite(PrintingNotice, StatusRow, StatusColumn, StatusAttribute, 0);
  console.Present();
  printer.Open(PrintJobChannel, PrinterMode::Raw);
  printer.WriteBytes(PrintJobChannel, PrinterReset);
  printer.WriteBytes(PrintJobChannel, state.Printer == PrinterKind::Ibm ? IbmSpacing : EpsonSpacing);

  // With a blank fourth line the three others sit around the middle band.
  const bool fourLines = !IsBlank(state.LabelText[3]);
  const BandImage& bands = *state.Bands;
  for (int label = 0; label < state.LabelCount; ++label) {
    std::size_t nextLine = 0;
    for (std::size_t band = 0; band < BandCount; ++band) {
      const bool carriesText = fourLines ? band % 2 == 0 : band % 2 == 1;
      printer.WriteBytes(PrintJobChannel, BandLine(bands, band, carriesText ? &state.LabelText[nextLine++] : nullptr));
    }
    if (state.Printer == PrinterKind::Ibm) {
      printer.WriteBytes(PrintJobChannel, IbmFeedFirst);
      printer.WriteBytes(PrintJobChannel, IbmFeedSecond);
    } else {
      printer.WriteBytes(PrintJobChannel, EpsonFeedStep);
      printer.WriteBytes(PrintJobChannel, EpsonFeedStep);
    }
  }

  // A spooler program prints the job only once its input ends, and a device held open
  // would keep others off it: the run is over, so let the printer go.
  printer.Close(PrintJobChannel);
  console.FastWrite(ContinuePrompt, StatusRow, ContinueColumn, StatusAttribute, 0);
  WaitKey(console);
  console.SetColors(14, 1);
  console.ClearTextWindow();
}

}  // namespace

Step PrintRun(Session& session) {
  Console& console = session.console;
  ShowInformationScreen(console, session.state);
  console.FastWrite(WorkingNotice, StatusRow, StatusColumn, StatusAttribute, 0);
  console.Present();
  CheckQuit(console);
  session.state.Bands = TransposeBands(session.state.Bitmap);
  CheckQuit(console);
  PrintJob(session);
  return Step::FinalMenu;
}

}  // namespace tagsmith
