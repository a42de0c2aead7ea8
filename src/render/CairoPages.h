#pragma once
// The printed strip as pages to look at or print elsewhere: PDF, PNG or SVG, drawn with
// round dots on a strip 4 1/2 in wide.
#include <filesystem>
#include <span>
#include <vector>

#include "render/PageLayout.h"
#include "render/StreamInterpreter.h"

namespace tagsmith::render {

enum class PageFileFormat { Pdf, Png, Svg };

struct PageLook {
  bool outline = true;   // a faint outline of each 4 1/2 x 1 in label
  int dotsPerInch = 200; // PNG only; PDF and SVG are drawn in vectors
};

// PDF: all pages in out. PNG and SVG: one file per page; a single page is out itself,
// several are numbered beside it (labels-01.png, labels-02.png, ...).
std::vector<std::filesystem::path> PageFileNames(PageFileFormat format, const std::filesystem::path& out,
                                                 std::size_t pageCount);

// Writes the pages and returns the files written. Each file appears only once it is
// complete. Throws std::runtime_error naming the file on failure.
std::vector<std::filesystem::path> WritePageFiles(const DotStrip& strip, std::span<const PageSpan> pages,
                                                  PageFileFormat format, const std::filesystem::path& out,
                                                  const PageLook& look);

}  // namespace tagsmith::render
