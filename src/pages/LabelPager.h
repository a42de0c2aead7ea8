#pragma once
// Cuts the printer stream of a run into labels as it is written, one output step at a
// time, so that a page printer can send each label as a page the moment the print head
// has left it. Only the bytes since the last finished label are kept.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/LabelStream.h"
#include "render/DotGrid.h"
#include "render/StreamReader.h"

namespace tagsmith::pages {

class LabelPager {
 public:
  using LabelSink = std::function<void(const DotGrid& label)>;
  explicit LabelPager(LabelSink sink);
  ~LabelPager();
  LabelPager(LabelPager&&) noexcept;
  LabelPager& operator=(LabelPager&&) noexcept;

  // One output step. Every label the step finishes goes to the sink before it returns.
  void Feed(std::span<const std::uint8_t> bytes);
  // The end of the run: the label still under the head goes out too, if it holds dots.
  void Finish();

  // Labels given to the sink so far.
  std::size_t Labels() const;
  // Labels the stream has ended so far, blank ones the sink has not got yet included.
  std::size_t LabelsEnded() const;
  PrinterKind Family() const { return family_; }

 private:
  class HandOver;

  std::unique_ptr<HandOver> handOver_;  // the sink, and the labels given to it
  std::vector<std::uint8_t> setup_;     // the run's commands before its first dot
  PrinterKind family_ = PrinterKind::Epson;
  std::unique_ptr<render::StreamReader> reader_;  // from the first dot on
};

}  // namespace tagsmith::pages
