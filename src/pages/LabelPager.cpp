#include "pages/LabelPager.h"

#include "render/DotOutput.h"
#include "render/StreamInterpreter.h"

namespace tagsmith::pages {
namespace {

// A set-up that grows past this without printing is taken as part of a label.
constexpr std::size_t SetupLimit = 4096;

// Nothing printed yet, and the paper not past the first label.
class Printed : public render::LabelSink {
 public:
  void Label(const render::PrintedLabel& label) override {
    ++labels;
    any = any || label.printedColumns > 0;
  }
  std::size_t labels = 0;
  bool any = false;
};

}  // namespace

// Each label goes out as soon as the reader hands it over; blank ones wait for a label
// with dots after them, so that the labels the paper only moved through at the end are
// no pages.
class LabelPager::HandOver : public render::LabelSink {
 public:
  explicit HandOver(LabelPager::LabelSink sink) : sink_(std::move(sink)) {}
  void Label(const render::PrintedLabel& label) override {
    ++ended;
    if (label.printedColumns == 0) {
      ++blanks_;
      return;
    }
    const DotGrid blank(render::LabelGridColumns, render::LabelGridRows);
    for (; blanks_ > 0; --blanks_) Give(blank);
    Give(render::LabelOnly(label.dots));
  }

  std::size_t labels = 0;
  std::size_t ended = 0;

 private:
  void Give(const DotGrid& grid) {
    sink_(grid);
    ++labels;
  }
  LabelPager::LabelSink sink_;
  std::size_t blanks_ = 0;
};

LabelPager::LabelPager(LabelSink sink) : handOver_(std::make_unique<HandOver>(std::move(sink))) {}
LabelPager::~LabelPager() = default;
LabelPager::LabelPager(LabelPager&&) noexcept = default;
LabelPager& LabelPager::operator=(LabelPager&&) noexcept = default;

std::size_t LabelPager::Labels() const { return handOver_->labels; }
std::size_t LabelPager::LabelsEnded() const { return handOver_->ended; }

void LabelPager::Feed(std::span<const std::uint8_t> bytes) {
  if (reader_) {
    reader_->Feed(bytes);
    return;
  }
  setup_.insert(setup_.end(), bytes.begin(), bytes.end());
  // Until the first dot, everything is set-up (the reset and the spacing), which decides
  // the family.
  family_ = render::GuessRunFamily(setup_).family;
  if (setup_.size() <= SetupLimit) {
    Printed printed;
    render::StreamReader probe(family_, printed);
    probe.Feed(setup_);
    probe.Finish();
    if (!printed.any && printed.labels <= 1) return;
  }
  reader_ = std::make_unique<render::StreamReader>(family_, *handOver_);
  reader_->Feed(setup_);
  setup_.clear();
}

void LabelPager::Finish() {
  if (!reader_) {
    if (setup_.empty()) return;
    reader_ = std::make_unique<render::StreamReader>(family_, *handOver_);
    reader_->Feed(setup_);
    setup_.clear();
  }
  reader_->Finish();
  reader_.reset();
}

}  // namespace tagsmith::pages
