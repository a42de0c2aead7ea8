#pragma once
// A PDF of preview pages, written page by page: each page is one 1-bit image mask of its
// dots (a cell for each dot position, never smoothed, Flate-compressed) under the faint
// outlines of its labels. Nothing of a page is kept once it is written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render/DotGrid.h"
#include "render/DrawingModule.h"

namespace tagsmith::render {

struct PdfPageFrame {
  double dotWidthPoints = 0.6;   // 1/120 in
  double dotHeightPoints = 1.0;  // 1/72 in
  std::size_t labels = 0;        // outlined, each labelWidth x labelHeight, from the top
  double labelWidthPoints = 324;
  double labelHeightPoints = 72;
  bool outline = true;
};

class PdfPages {
 public:
  explicit PdfPages(ByteSink& out);
  // Each returns false once a write to `out` failed.
  bool AddPage(const DotGrid& dots, const PdfPageFrame& frame);
  bool Finish();

 private:
  int NewObject();
  void Write(const std::string& text);
  void Write(const unsigned char* data, std::size_t size);

  ByteSink& out_;
  std::size_t offset_ = 0;
  bool failed_ = false;
  std::vector<std::size_t> objects_;  // offset of object n + 1
  std::vector<int> pages_;            // object numbers of the pages
};

}  // namespace tagsmith::render
