#pragma once
// What the drawing module does with cairo and libpng: page files and the catalogue. The
// module is a shared object opened on first use, so that the program (and the wizard)
// loads no drawing library until something is drawn; this header is all the two sides
// share: plain data and abstract classes, nothing to link.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/DotGrid.h"
#include "render/Rasterize.h"

namespace tagsmith::render {

// Raised when the module and the program were built from different versions of this header.
inline constexpr int DrawingModuleVersion = 1;
inline constexpr const char* DrawingModuleName = "tagsmith-drawing";
inline constexpr const char* DrawingModuleEntry = "TagsmithDrawingModule";

// Where a drawing's bytes go. Write returns false when they could not be written.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Write(const unsigned char* data, std::size_t size) = 0;
};

// A page of the preview: its dots, one bit a dot, and the label outlines over them.
struct PdfPageFrame {
  double dotWidthPoints = 0.6;   // 1/120 in
  double dotHeightPoints = 1.0;  // 1/72 in
  std::size_t labels = 0;        // outlined, each labelWidth x labelHeight, from the top
  double labelWidthPoints = 324;
  double labelHeightPoints = 72;
  bool outline = true;
};

class PdfDocument {
 public:
  virtual ~PdfDocument() = default;
  // Return an error text, or an empty one.
  virtual std::string AddPage(const DotGrid& dots, const PdfPageFrame& frame) = 0;
  virtual std::string Finish() = 0;
};

// One graphic of the catalogue: its library bitmap (52 rows of 11 bytes) and two lines.
struct SheetGraphic {
  const std::uint8_t* bitmap = nullptr;
  std::string name;
  std::string number;
};

struct SheetPage {
  std::string title;
  std::string pageNumber;
  std::vector<SheetGraphic> graphics;  // in reading order, `columns` to a row
};

struct SheetLayout {
  double widthPoints = 612;
  double heightPoints = 792;
  int columns = 6;
};

struct DrawingModule {
  int version = DrawingModuleVersion;
  // A PDF written to out page by page; nullptr with error set when it cannot be begun.
  std::unique_ptr<PdfDocument> (*openPdf)(ByteSink& out, std::string& error) = nullptr;
  // A 1-bit grey PNG of the raster (1 = black), with its resolution recorded.
  std::string (*writePng)(const Raster& raster, double xDpi, double yDpi, ByteSink& out) = nullptr;
  // The catalogue: all pages into one PDF, or one page as an RGB PNG at pixelsPerInch.
  std::string (*writeSheetPdf)(const SheetLayout& layout, const std::vector<SheetPage>& pages, ByteSink& out) = nullptr;
  std::string (*writeSheetPng)(const SheetLayout& layout, const SheetPage& page, double pixelsPerInch,
                               ByteSink& out) = nullptr;
};

}  // namespace tagsmith::render

extern "C" {
using TagsmithDrawingModuleEntry = const tagsmith::render::DrawingModule* (*)();
}
