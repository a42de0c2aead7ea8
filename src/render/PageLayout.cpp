/*
 * Labels are copied one under another into a strip as wide as the carriage. EndPage cuts that
 * strip to the widest line and hands it to the sink. Without a sink the same counting runs and no
 * dots are touched.
 */
#include "render/PageLayout.h"

#include <algorithm>
#include <cstring>

namespace tagsmith::render {

Pager::Pager(std::size_t labelsPerPage, PageSink& sink)
    : perPage_(std::max<std::size_t>(labelsPerPage, 1)),
      sink_(&sink),
      filling_(CarriageGridColumns, static_cast<int>(perPage_) * LabelGridRows) {}

Pager::Pager(std::size_t labelsPerPage) : perPage_(std::max<std::size_t>(labelsPerPage, 1)), sink_(nullptr) {}

void Pager::Label(const PrintedLabel& label) {
  // A full page is closed by the label after it: with three to a page, the fourth ends it, so the
  // last page waits for Finish.
  if (count_ == perPage_ || (label.startsForm && count_ > 0)) EndPage();
  if (count_ == 0) first_ = label.index;
  if (label.printedColumns > 0 && sink_ != nullptr) {
    const int top = static_cast<int>(count_) * LabelGridRows;
    const std::size_t bytes = std::min(label.dots.rowBytes, filling_.rowBytes);
    for (int row = 0; row < LabelGridRows; ++row) std::memcpy(filling_.Row(top + row), label.dots.Row(row), bytes);
  }
  widest_ = std::max(widest_, label.printedColumns);
  ++count_;
}

void Pager::Finish() {
  if (count_ > 0) EndPage();
}

void Pager::EndPage() {
  if (widest_ > 0 && sink_ == nullptr) {
    ++pages_;
  } else if (widest_ > 0) {
    const int width = std::clamp(widest_, LabelGridColumns, CarriageGridColumns);
    DotGrid page(width, static_cast<int>(count_) * LabelGridRows);
    for (int row = 0; row < page.height; ++row) std::memcpy(page.Row(row), filling_.Row(row), page.rowBytes);
    sink_->Page(PrintedPage{page, pages_, first_, count_});
    ++pages_;
    // Blank labels copy nothing, so dots left here would show on the next page.
    filling_.Clear();
  }
  count_ = 0;
  widest_ = 0;
}

}  // namespace tagsmith::render
