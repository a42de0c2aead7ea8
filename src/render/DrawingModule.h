#pragma once
// What the drawing module does with cairo and libpng: PNG pages and the catalogue. The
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
inline constexpr int DrawingModuleVersion = 2;
inline constexpr const char* DrawingModuleName = "tagsmith-drawing";
inline constexpr const char* DrawingModuleEntry = "TagsmithDrawingModule";

// Where a drawing's bytes go. Write returns false when they could not be written.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Write(const unsigned char* data, std::size_t size) = 0;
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
