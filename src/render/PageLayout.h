#pragma once
// How the printed strip is cut into pages for viewing: labelsPerPage labels to a page, and
// a form feed starts a new page, so a page never holds the end of one form and the start
// of the next. A page on which nothing was printed is not a page. A page is as wide as
// the widest line printed on it, at least the 4 1/2 in of a label and at most the 8 in
// of the carriage. Only the page being filled is kept.
#include <cstddef>

#include "render/DotGrid.h"
#include "render/StreamReader.h"

namespace tagsmith::render {

struct PrintedPage {
  const DotGrid& dots;          // widthColumns x labelCount * LabelGridRows
  std::size_t number = 0;       // pages handed over before this one
  std::size_t firstLabel = 0;   // along the strip
  std::size_t labelCount = 0;
};

class PageSink {
 public:
  virtual ~PageSink() = default;
  virtual void Page(const PrintedPage& page) = 0;
};

class Pager : public LabelSink {
 public:
  // labelsPerPage is at least 1.
  Pager(std::size_t labelsPerPage, PageSink& sink);
  // One that only counts the pages (Pages()), from labels with or without their dots.
  explicit Pager(std::size_t labelsPerPage);
  void Label(const PrintedLabel& label) override;
  // Hands over the last page; call once, after the stream is read.
  void Finish();
  std::size_t Pages() const { return pages_; }

 private:
  void EndPage();

  std::size_t perPage_;
  PageSink* sink_;
  DotGrid filling_;
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  int widest_ = 0;  // 0: nothing printed on the page yet
  std::size_t pages_ = 0;
};

}  // namespace tagsmith::render
