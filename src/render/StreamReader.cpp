/*
 * Collects a printer byte stream and turns it into one-inch labels for a sink. Feed only appends
 * bytes; Finish settles the printer family, interprets everything collected as a single run, hands
 * the labels over in strip order, and returns the notes, any failure and the label count.
 */
#include "render/StreamReader.h"

#include "render/StreamInterpreter.h"

namespace tagsmith::render {

class StreamReader::Engine {
 public:
  Engine(std::optional<PrinterKind> family, LabelSink& sink) : family_(family), sink_(sink) {}

  void Feed(std::span<const std::uint8_t> bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

  StreamOutcome Finish() {
    StreamOutcome outcome;
    PrinterKind kind = family_.value_or(PrinterKind::Epson);
    std::string reason;
    if (!family_) {
      const FamilyGuess guess = GuessPrinterFamily(bytes_);
      kind = guess.family == PrinterFamily::Ibm ? PrinterKind::Ibm : PrinterKind::Epson;
      reason = guess.reason;
    }
    outcome.runs.push_back({0, kind, reason});
    StreamReading reading =
        InterpretStream(bytes_, kind == PrinterKind::Ibm ? PrinterFamily::Ibm : PrinterFamily::Epson);
    // One grid serves all the labels: it is cleared for each, and PrintedLabel only refers to it,
    // so a sink must copy any dots it wants after its Label call returns.
    DotGrid grid(CarriageGridColumns, LabelGridRows);
    std::size_t nextForm = 0;
    for (std::size_t i = 0; i < reading.strip.LabelCount(); ++i) {
      grid.Clear();
      int printed = 0;
      for (const Dot& dot : reading.strip.Label(i)) {
        // 720 units over 120 columns an inch gives 6 units a column: dot.x 61 lands in column 10
        // and raises printed to at least 11.
        const int x = dot.x / UnitsPerDotColumn;
        grid.Set(x, dot.y / UnitsPerDotRow);
        printed = std::max(printed, x + 1);
      }
      bool startsForm = false;
      // The form starts are walked once alongside the labels, which relies on their ascending
      // order; duplicates of i are consumed together.
      while (nextForm < reading.strip.formStarts.size() && reading.strip.formStarts[nextForm] <= i) {
        startsForm = startsForm || reading.strip.formStarts[nextForm] == i;
        ++nextForm;
      }
      sink_.Label(PrintedLabel{grid, i, startsForm, printed});
    }
    outcome.labels = reading.strip.LabelCount();
    outcome.notes = std::move(reading.notes);
    outcome.failure = std::move(reading.failure);
    return outcome;
  }

 private:
  std::optional<PrinterKind> family_;
  LabelSink& sink_;
  std::vector<std::uint8_t> bytes_;
};

StreamReader::StreamReader(std::optional<PrinterKind> family, LabelSink& sink)
    : engine_(std::make_unique<Engine>(family, sink)) {}
StreamReader::~StreamReader() = default;
void StreamReader::Feed(std::span<const std::uint8_t> bytes) { engine_->Feed(bytes); }
StreamOutcome StreamReader::Finish() { return engine_->Finish(); }

}  // namespace tagsmith::render
