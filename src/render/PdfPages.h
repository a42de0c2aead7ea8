#pragma once
// A PDF written page by page: each page is one 1-bit image mask of its dots (a cell for
// each dot position, never smoothed, Flate-compressed), for a preview under the faint
// outlines of its labels. Nothing of a page is kept once it is written.
#include <cstddef>
#include <cstdint>
#include <functional>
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
  // A page of widthPoints x heightPoints holding a width x height pixel image at its top
  // left, each pixel pixelWidth x pixelHeight points; row(y, out) gives row y, packed 8
  // pixels a byte, leftmost in bit 7, 1 = ink. Rows are compressed as they come.
  using RowSource = std::function<void(int y, std::uint8_t* out)>;
  bool AddImagePage(int width, int height, double pixelWidthPoints, double pixelHeightPoints, double widthPoints,
                    double heightPoints, const RowSource& row);
  bool Finish();

 private:
  bool WritePage(int width, int height, const std::vector<unsigned char>& image, double widthPoints,
                 double heightPoints, const std::string& content);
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
