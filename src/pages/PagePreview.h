#pragma once
// The pages a page printer would get for a printer stream, made as the printer's
// connection makes them (the same plan, labels, sheets and pixels), written to files.
#include <cstdint>
#include <string>
#include <vector>

#include "ports/PagePrinter.h"

namespace tagsmith::pages {

bool PreviewPages(const PagePreviewRequest& request, const std::vector<std::uint8_t>& stream,
                  std::vector<std::string>& written, std::string& why);

}  // namespace tagsmith::pages
