#pragma once
// The printed strip label by label, without pages: the dot grid itself as a PBM, and the
// labels drawn in a terminal.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "render/DotGrid.h"
#include "render/DrawingModule.h"
#include "render/StreamReader.h"

namespace tagsmith::render {

// The whole strip as a raw PBM (P4), one pixel for each 1/120 x 1/72 in dot position,
// black for a dot: `width` columns (the widest line printed, at least 540) and 72 rows
// for each of `labels` labels, which must be the number the stream gives.
class PbmStrip : public LabelSink {
 public:
  PbmStrip(ByteSink& out, std::size_t labels, int width);
  void Label(const PrintedLabel& label) override;
  bool Written() const { return written_; }  // false once a write failed

 private:
  ByteSink& out_;
  int width_;
  std::size_t left_;
  bool written_ = true;
};

// The width of the widest line of a stream, in dots, as a page or the PBM is drawn.
inline int StripWidth(int printedColumns) {
  return printedColumns < LabelGridColumns ? LabelGridColumns
         : printedColumns > CarriageGridColumns ? CarriageGridColumns
                                                : printedColumns;
}

// Label `label` cut to the 4 1/2 in of a label (LabelGridColumns x LabelGridRows).
DotGrid LabelOnly(const DotGrid& label);

// Every label of a stream read whole, each cut to 4 1/2 in.
std::vector<DotGrid> LabelGridsOf(std::span<const std::uint8_t> bytes, std::optional<PrinterKind> family);

// A stream read whole as one grid, its labels one under the other, as wide as its widest
// line (StripWidth); the labels after the last dot are left out. Empty when nothing printed.
DotGrid StripGridOf(std::span<const std::uint8_t> bytes, std::optional<PrinterKind> family);

// Each label in half blocks at most maxColumns wide, in the aspect of the paper. A label
// that repeats the one before is drawn once with a count. With outline, a rule marks
// where one label ends and the next begins. The text goes to write as it is made;
// write returns false when it could not be written.
class TerminalStrip : public LabelSink {
 public:
  using Writer = std::function<bool(const std::string&)>;
  TerminalStrip(int maxColumns, bool outline, Writer write);
  void Label(const PrintedLabel& label) override;
  // Draws the last label; false when any write failed.
  bool Finish();

 private:
  void Flush();

  int maxColumns_;
  bool outline_;
  Writer write_;
  DotGrid previous_;
  int previousWidth_ = 0;
  std::size_t repeats_ = 0;
  bool any_ = false;
  bool written_ = true;
};

}  // namespace tagsmith::render
