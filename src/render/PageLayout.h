#pragma once
// How the printed strip is cut into pages for viewing.
#include <cstddef>
#include <span>
#include <vector>

namespace tagsmith::render {

struct PageSpan {
  std::size_t firstLabel = 0;
  std::size_t labelCount = 0;
  bool operator==(const PageSpan&) const = default;
};

// labelsPerPage labels to a page; a form feed starts a new page, so a page never holds
// the end of one form and the start of the next. labelsPerPage must be at least 1.
std::vector<PageSpan> PlanPages(std::size_t labelCount, std::span<const std::size_t> formStarts,
                                std::size_t labelsPerPage);

}  // namespace tagsmith::render
