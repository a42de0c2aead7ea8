/*
 * Turns the labels of a printer stream into dots for four uses: separate grids cut to label width,
 * one long grid, a PBM written as the labels arrive, and half-block text for a terminal. The first
 * two run a StreamReader over the complete input and keep the labels in memory, while PbmStrip and
 * TerminalStrip are sinks that take one label at a time. Both sinks remember a failed write and
 * send nothing after it. TerminalStrip holds each label back until a different one or Finish
 * arrives, so Finish has to be called last.
 */
#include "render/DotOutput.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "render/TerminalDrawing.h"

namespace tagsmith::render {
namespace {

const std::string RulePiece = "\u2500";

std::string Rule(int columns) {
  std::string rule;
  for (int i = 0; i < columns; ++i) rule += RulePiece;
  return rule + "\n";
}

}  // namespace

DotGrid LabelOnly(const DotGrid& label) {
  DotGrid cut(LabelGridColumns, LabelGridRows);
  const std::size_t bytes = std::min(cut.rowBytes, label.rowBytes);
  for (int row = 0; row < std::min(LabelGridRows, label.height); ++row) {
    std::memcpy(cut.Row(row), label.Row(row), bytes);
    // The copy works in whole bytes, so bits right of the cut can come along in the last one. With
    // 540 columns, 540 % 8 is 4 and the mask is 0xF0, which keeps the 4 leftmost dots.
    if (LabelGridColumns % 8 != 0)
      cut.Row(row)[cut.rowBytes - 1] &= static_cast<std::uint8_t>(0xFF00u >> (LabelGridColumns % 8));
  }
  return cut;
}

namespace {

class Keeper : public LabelSink {
 public:
  void Label(const PrintedLabel& label) override {
    labels.push_back(label.dots);
    widest = std::max(widest, label.printedColumns);
    // Taken after the push, so it is a count and not an index: dots, blank, dots, blank gives 3,
    // and a blank label between printed ones stays in the strip.
    if (label.printedColumns > 0) printed = labels.size();
  }
  std::vector<DotGrid> labels;
  int widest = 0;
  std::size_t printed = 0;  // labels up to the last one with a dot
};

Keeper ReadWhole(std::span<const std::uint8_t> bytes, std::optional<PrinterKind> family) {
  Keeper keeper;
  StreamReader reader(family, keeper);
  reader.Feed(bytes);
  reader.Finish();
  return keeper;
}

}  // namespace

std::vector<DotGrid> LabelGridsOf(std::span<const std::uint8_t> bytes, std::optional<PrinterKind> family) {
  std::vector<DotGrid> labels;
  for (const DotGrid& label : ReadWhole(bytes, family).labels) labels.push_back(LabelOnly(label));
  return labels;
}

DotGrid StripGridOf(std::span<const std::uint8_t> bytes, std::optional<PrinterKind> family) {
  const Keeper keeper = ReadWhole(bytes, family);
  if (keeper.printed == 0) return {};
  const int width = StripWidth(keeper.widest);
  DotGrid strip(width, static_cast<int>(keeper.printed) * LabelGridRows);
  for (std::size_t k = 0; k < keeper.printed; ++k)
    for (int row = 0; row < LabelGridRows; ++row)
      std::memcpy(strip.Row(static_cast<int>(k) * LabelGridRows + row), keeper.labels[k].Row(row), strip.rowBytes);
  return strip;
}

PbmStrip::PbmStrip(ByteSink& out, std::size_t labels, int width) : out_(out), width_(width), left_(labels) {
  const std::string header = "P4\n" + std::to_string(width) + " " + std::to_string(labels * LabelGridRows) + "\n";
  written_ = out_.Write(reinterpret_cast<const unsigned char*>(header.data()), header.size());
}

void PbmStrip::Label(const PrintedLabel& label) {
  if (left_ == 0) return;  // more labels than announced: the file stays as its header says
  --left_;
  const std::size_t rowBytes = static_cast<std::size_t>(width_ + 7) / 8;
  std::vector<unsigned char> rows(rowBytes * LabelGridRows, 0);
  // A narrower label leaves zeros, that is white, to its right; a wider one is cut at width_.
  const std::size_t copied = std::min(rowBytes, label.dots.rowBytes);
  for (int row = 0; row < LabelGridRows; ++row) {
    unsigned char* to = rows.data() + static_cast<std::size_t>(row) * rowBytes;
    std::memcpy(to, label.dots.Row(row), copied);
    if (width_ % 8 != 0) to[rowBytes - 1] &= static_cast<unsigned char>(0xFF00u >> (width_ % 8));
  }
  if (written_) written_ = out_.Write(rows.data(), rows.size());
}

TerminalStrip::TerminalStrip(int maxColumns, bool outline, Writer write)
    : maxColumns_(maxColumns), outline_(outline), write_(std::move(write)) {}

void TerminalStrip::Label(const PrintedLabel& label) {
  // Only the dots are compared, and only with the label just before, so A A B A is drawn as A with
  // one repeat, then B, then A.
  if (any_ && label.dots == previous_) {
    ++repeats_;
    return;
  }
  if (any_) Flush();
  else if (outline_) {
    // No label has been drawn yet, so the top rule takes its length from a blank grid of label
    // size.
    const int columns = HalfBlockSizeFor(DotGrid(LabelGridColumns, LabelGridRows), maxColumns_).columns;
    if (written_) written_ = write_(Rule(columns));
  }
  previous_ = label.dots;
  previousWidth_ = StripWidth(label.printedColumns);
  repeats_ = 0;
  any_ = true;
}

void TerminalStrip::Flush() {
  // Drawn as wide as the label, or as the longer line printed on it.
  DotGrid shown(previousWidth_, LabelGridRows);
  for (int row = 0; row < LabelGridRows; ++row) std::memcpy(shown.Row(row), previous_.Row(row), shown.rowBytes);
  if (previousWidth_ % 8 != 0)
    for (int row = 0; row < LabelGridRows; ++row)
      shown.Row(row)[shown.rowBytes - 1] &= static_cast<std::uint8_t>(0xFF00u >> (previousWidth_ % 8));
  std::string text = DrawHalfBlocks(shown, maxColumns_);
  if (repeats_ > 0) text += "(and " + std::to_string(repeats_) + " more the same)\n";
  if (outline_) text += Rule(HalfBlockSizeFor(shown, maxColumns_).columns);
  if (written_) written_ = write_(text);
}

bool TerminalStrip::Finish() {
  if (any_) Flush();
  // Clearing any_ after the flush keeps a second Finish from drawing the last label again.
  any_ = false;
  return written_;
}

}  // namespace tagsmith::render
