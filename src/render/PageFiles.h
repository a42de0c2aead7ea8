#pragma once
// The printed pages as files to look at or print elsewhere: PDF (all pages in one file,
// each page a sharp 1-bit image of its dots), PNG (one 1-bit file a page, round dots at
// the chosen resolution) or SVG (one file a page, the dots as runs of round dots), each
// with a faint outline of every 4 1/2 x 1 in label. Pages are written as they come.
#include <filesystem>
#include <memory>
#include <vector>

#include "render/DrawingModule.h"
#include "render/PageLayout.h"

namespace tagsmith::render {

enum class PageFileFormat { Pdf, Png, Svg };

struct PageLook {
  bool outline = true;    // a faint outline of each 4 1/2 x 1 in label
  int dotsPerInch = 200;  // PNG only
};

// PDF: all pages in out. PNG and SVG: one file per page; a single page is out itself,
// several are numbered beside it (labels-01.png, labels-02.png, ...).
std::vector<std::filesystem::path> PageFileNames(PageFileFormat format, const std::filesystem::path& out,
                                                 std::size_t pageCount);

// The page files of a stream whose page count is known (the names depend on it). With
// out "-" a PDF or a single SVG page goes to standardOutput. Each file appears only
// once complete. PNG needs the drawing module; PDF and SVG do not (module may be null).
// Page and Finish throw std::runtime_error naming the file on failure.
class PageFiles : public PageSink {
 public:
  PageFiles(PageFileFormat format, std::filesystem::path out, std::size_t pageCount, const PageLook& look,
            const DrawingModule* module, ByteSink* standardOutput = nullptr);
  ~PageFiles() override;
  void Page(const PrintedPage& page) override;
  // The files written (none for standard output).
  std::vector<std::filesystem::path> Finish();

 private:
  class Writer;
  std::unique_ptr<Writer> writer_;
};

// The SVG of one page, as PageFiles writes it.
std::string PageSvg(const DotGrid& dots, std::size_t labels, bool outline);

}  // namespace tagsmith::render
