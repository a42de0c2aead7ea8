#include "render/PageLayout.h"

#include <algorithm>

namespace tagsmith::render {

std::vector<PageSpan> PlanPages(std::size_t labelCount, std::span<const std::size_t> formStarts,
                                std::size_t labelsPerPage) {
  labelsPerPage = std::max<std::size_t>(labelsPerPage, 1);
  std::vector<std::size_t> breaks(formStarts.begin(), formStarts.end());
  std::sort(breaks.begin(), breaks.end());
  breaks.push_back(labelCount);
  std::vector<PageSpan> pages;
  std::size_t first = 0;
  for (std::size_t end : breaks) {
    end = std::min(end, labelCount);
    while (first < end) {
      const std::size_t count = std::min(labelsPerPage, end - first);
      pages.push_back({first, count});
      first += count;
    }
  }
  return pages;
}

}  // namespace tagsmith::render
