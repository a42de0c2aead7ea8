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

PbmStrip::PbmStrip(ByteSink& out, std::size_t labels, int width) : out_(out), width_(width), left_(labels) {
  const std::string header = "P4\n" + std::to_string(width) + " " + std::to_string(labels * LabelGridRows) + "\n";
  written_ = out_.Write(reinterpret_cast<const unsigned char*>(header.data()), header.size());
}

void PbmStrip::Label(const PrintedLabel& label) {
  if (left_ == 0) return;  // more labels than announced: the file stays as its header says
  --left_;
  const std::size_t rowBytes = static_cast<std::size_t>(width_ + 7) / 8;
  std::vector<unsigned char> rows(rowBytes * LabelGridRows, 0);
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
  if (any_ && label.dots == previous_) {
    ++repeats_;
    return;
  }
  if (any_) Flush();
  else if (outline_) {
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
  any_ = false;
  return written_;
}

}  // namespace tagsmith::render
