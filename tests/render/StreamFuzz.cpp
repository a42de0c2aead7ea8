// libFuzzer target for the printer-stream interpreter: any bytes, read as either family
// and with each run judged, must give labels without a fault, every dot inside its label,
// and go on to pages.
#include <cstddef>
#include <cstdint>
#include <span>

#include "render/PageLayout.h"
#include "render/StreamInterpreter.h"
#include "render/StreamReader.h"

namespace {

using namespace tagsmith;
using namespace tagsmith::render;

class Checks : public LabelSink, public PageSink {
 public:
  void Label(const PrintedLabel& label) override {
    if (label.index != labels++) __builtin_trap();
    if (label.dots.width != CarriageGridColumns || label.dots.height != LabelGridRows) __builtin_trap();
    if (label.printedColumns < 0 || label.printedColumns > CarriageGridColumns) __builtin_trap();
    if ((label.printedColumns == 0) != label.dots.Blank()) __builtin_trap();
    pager.Label(label);
  }
  void Page(const PrintedPage& page) override {
    if (page.dots.width < LabelGridColumns || page.dots.width > CarriageGridColumns) __builtin_trap();
    if (page.dots.height != static_cast<int>(page.labelCount) * LabelGridRows || page.dots.Blank()) __builtin_trap();
  }
  std::size_t labels = 0;
  Pager pager{10, *this};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)GuessRunFamily(bytes);
  for (const std::optional<PrinterKind> family : {std::optional(PrinterKind::Ibm), std::optional(PrinterKind::Epson),
                                                  std::optional<PrinterKind>()}) {
    Checks checks;
    StreamReader reader(family, checks);
    // In two pieces, so that a command cut between them is read as one.
    reader.Feed(bytes.first(size / 2));
    reader.Feed(bytes.subspan(size / 2));
    const StreamOutcome outcome = reader.Finish();
    checks.pager.Finish();
    if (outcome.labels != checks.labels) __builtin_trap();
    if (outcome.failure && outcome.failure->offset >= size) __builtin_trap();
    for (const RunReading& run : outcome.runs)
      if (run.offset >= size && size > 0) __builtin_trap();
  }
  return 0;
}
