#pragma once
// A printer byte stream read label by label: the strip of paper an 8-pin printer of the
// IBM or the Epson family would print, handed over one inch (one label) at a time on
// the 1/120 x 1/72 in dot grid, as soon as the print head has moved past it. Nothing
// of the labels already handed over is kept.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/LabelStream.h"
#include "render/DotGrid.h"

namespace tagsmith::render {

inline constexpr int LabelGridColumns = 540;      // 4 1/2 in, the width of a label
inline constexpr int CarriageGridColumns = 960;   // 8 in, as far as the carriage goes
inline constexpr int LabelGridRows = 72;          // 1 in, the label pitch

struct PrintedLabel {
  const DotGrid& dots;         // CarriageGridColumns x LabelGridRows
  std::size_t index = 0;       // along the strip, from 0
  bool startsForm = false;     // a form feed began a new 11 in form at this label
  int printedColumns = 0;      // up to and with the rightmost dot; 0 for a blank label
};

class LabelSink {
 public:
  virtual ~LabelSink() = default;
  virtual void Label(const PrintedLabel& label) = 0;
};

// Something in the stream at a byte offset: a command that is not interpreted, a stream
// cut off inside a command.
struct StreamNote {
  std::size_t offset = 0;
  std::string text;
  std::size_t repeats = 0;  // further times the same thing was seen (reported once)
};

// The family a run (from one ESC @ to the next) was read as, and why.
struct RunReading {
  std::size_t offset = 0;
  PrinterKind kind = PrinterKind::Epson;
  std::string reason;        // empty when the family was given
  bool fromNothing = false;  // judged Epson with no spacing command to go by
};

struct StreamOutcome {
  std::vector<StreamNote> notes;      // the reading went on past these
  std::optional<StreamNote> failure;  // the reading stopped here; what came before was handed over
  std::vector<RunReading> runs;
  std::size_t labels = 0;             // labels handed over
};

// Feed the stream in pieces of any size (a command may be split between them), then
// Finish. With no family given, each run is read as IBM when it uses ESC 2 or ESC 5
// (commands of the IBM spacing set-up) and as Epson otherwise; the run is judged on the
// bytes fed so far, so feed a whole stream at once to have each run judged whole.
class StreamReader {
 public:
  // Measured: the labels are handed over with their printedColumns but without their
  // dots, for a first reading that only counts (twice as fast).
  enum class Dots { Drawn, Measured };
  StreamReader(std::optional<PrinterKind> family, LabelSink& sink, Dots dots = Dots::Drawn);
  ~StreamReader();
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;

  void Feed(std::span<const std::uint8_t> bytes);
  void Feed(std::string_view bytes) { Feed({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}); }
  void Feed(const OutputStep& step) { Feed(std::string_view(step.bytes)); }
  StreamOutcome Finish();

 private:
  class Engine;
  std::unique_ptr<Engine> engine_;
};

}  // namespace tagsmith::render
