// The drawing module: everything that needs cairo or libpng, opened by the program only
// when it draws. See render/DrawingModule.h.
#include "render/DrawingModule.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <memory>

#include "libtool/SheetGeometry.h"

namespace tagsmith::render {
namespace {

struct CairoRelease {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
  void operator()(cairo_pattern_t* pattern) const { cairo_pattern_destroy(pattern); }
};
using Context = std::unique_ptr<cairo_t, CairoRelease>;
using Surface = std::unique_ptr<cairo_surface_t, CairoRelease>;
using Pattern = std::unique_ptr<cairo_pattern_t, CairoRelease>;

cairo_status_t WriteToSink(void* closure, const unsigned char* data, unsigned int length) {
  return static_cast<ByteSink*>(closure)->Write(data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// No exception leaves the module: the program has a C++ runtime of its own.
template <typename Work>
std::string Guarded(Work work) noexcept {
  try {
    return work();
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "the drawing failed";
  }
}

std::string StatusText(cairo_status_t status) {
  return status == CAIRO_STATUS_SUCCESS ? std::string() : std::string(cairo_status_to_string(status));
}

struct PngWrite {
  ByteSink* out;
  bool failed = false;
};

void PngData(png_structp png, png_bytep data, png_size_t length) {
  auto* write = static_cast<PngWrite*>(png_get_io_ptr(png));
  if (!write->failed && !write->out->Write(data, length)) write->failed = true;
}
void PngFlush(png_structp) {}

std::string EncodePng(const Raster& raster, double xDpi, double yDpi, ByteSink& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return "out of memory";
  png_infop info = png_create_info_struct(png);
  PngWrite write{&out};
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return "the PNG encoder failed";
  }
  png_set_write_fn(png, &write, PngData, PngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(raster.width), static_cast<png_uint_32>(raster.height), 1,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_pHYs(png, info, static_cast<png_uint_32>(std::lround(xDpi / 0.0254)),
               static_cast<png_uint_32>(std::lround(yDpi / 0.0254)), PNG_RESOLUTION_METER);
  // Sparse black on white compresses best unfiltered.
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_write_info(png, info);
  png_set_invert_mono(png);  // grey 0 is black; the raster's 1 is ink
  for (int y = 0; y < raster.height && !write.failed; ++y)
    png_write_row(png, const_cast<png_bytep>(raster.bits.data() + static_cast<std::size_t>(y) * raster.rowBytes));
  if (!write.failed) png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return write.failed ? "cannot be written" : "";
}

// The catalogue sheet.
namespace sheet = libtool::sheet;
constexpr double FrameGrey = 0.75;
constexpr double FrameWidth = 0.3;
constexpr std::uint32_t WhitePixel = 0xFFFFFF;
constexpr std::uint32_t BlackPixel = 0x000000;
constexpr const char* FontFamily = "sans-serif";

// A graphic as an image of 88 x 52 pixels, one a dot, drawn stretched to the dot's shape.
Surface GraphicImage(const std::uint8_t* bitmap) {
  Surface image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, sheet::BitmapWidth, sheet::BitmapHeight));
  unsigned char* data = cairo_image_surface_get_data(image.get());
  const int stride = cairo_image_surface_get_stride(image.get());
  constexpr int RowBytes = (sheet::BitmapWidth + 7) / 8;
  for (int y = 0; y < sheet::BitmapHeight; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < sheet::BitmapWidth; ++x)
      row[x] = (bitmap[y * RowBytes + x / 8] & (0x80 >> (x % 8))) ? BlackPixel : WhitePixel;
  }
  cairo_surface_mark_dirty(image.get());
  return image;
}

void PaintHeader(cairo_t* cr, const SheetLayout& layout, const SheetPage& page) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_select_font_face(cr, FontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, sheet::HeaderFontSize);
  cairo_move_to(cr, sheet::Margin, sheet::Margin + sheet::HeaderFontSize);
  cairo_show_text(cr, page.title.c_str());
  cairo_text_extents_t extents;
  cairo_text_extents(cr, page.pageNumber.c_str(), &extents);
  cairo_move_to(cr, layout.widthPoints - sheet::Margin - extents.x_advance, sheet::Margin + sheet::HeaderFontSize);
  cairo_show_text(cr, page.pageNumber.c_str());
  cairo_set_line_width(cr, FrameWidth * 2);
  cairo_move_to(cr, sheet::Margin, sheet::Margin + sheet::HeaderFontSize + 6);
  cairo_line_to(cr, layout.widthPoints - sheet::Margin, sheet::Margin + sheet::HeaderFontSize + 6);
  cairo_stroke(cr);
  cairo_select_font_face(cr, FontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
}

// A text centred under the graphic, made smaller when it would not fit its cell.
void PaintText(cairo_t* cr, const std::string& text, double centre, double baseline, double width) {
  cairo_set_font_size(cr, sheet::LabelFontSize);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  double advance = extents.x_advance;
  if (advance > width) {
    cairo_set_font_size(cr, sheet::LabelFontSize * width / advance);
    advance = width;
  }
  cairo_move_to(cr, centre - advance / 2, baseline);
  cairo_show_text(cr, text.c_str());
}

void PaintGraphic(cairo_t* cr, const SheetGraphic& graphic, double x, double y, double cellWidth) {
  const Surface image = GraphicImage(graphic.bitmap);
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, sheet::DotWidth, sheet::DotHeight);
  cairo_set_source_surface(cr, image.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, 0, 0, sheet::BitmapWidth, sheet::BitmapHeight);
  cairo_fill(cr);
  cairo_restore(cr);

  cairo_set_source_rgb(cr, FrameGrey, FrameGrey, FrameGrey);
  cairo_set_line_width(cr, FrameWidth);
  cairo_rectangle(cr, x - FrameWidth, y - FrameWidth, sheet::GraphicWidth + 2 * FrameWidth,
                  sheet::GraphicHeight + 2 * FrameWidth);
  cairo_stroke(cr);

  cairo_set_source_rgb(cr, 0, 0, 0);
  const double centre = x + sheet::GraphicWidth / 2;
  const double top = y + sheet::GraphicHeight + sheet::LabelGap;
  PaintText(cr, graphic.name, centre, top + sheet::LabelLineHeight - 1, cellWidth - 4);
  PaintText(cr, graphic.number, centre, top + 2 * sheet::LabelLineHeight - 1, cellWidth - 4);
}

void PaintSheet(cairo_t* cr, const SheetLayout& layout, const SheetPage& page) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  PaintHeader(cr, layout, page);
  const int columns = std::max(layout.columns, 1);
  const double cellWidth = (layout.widthPoints - 2 * sheet::Margin) / columns;
  for (std::size_t slot = 0; slot < page.graphics.size(); ++slot) {
    const double x = sheet::Margin + static_cast<double>(static_cast<int>(slot) % columns) * cellWidth;
    const double y = sheet::Margin + sheet::HeaderHeight + static_cast<double>(static_cast<int>(slot) / columns) * sheet::CellHeight;
    PaintGraphic(cr, page.graphics[slot], x + (cellWidth - sheet::GraphicWidth) / 2, y, cellWidth);
  }
}

std::string SheetPdf(const SheetLayout& layout, const std::vector<SheetPage>& pages, ByteSink& out) {
  const Surface pdf(cairo_pdf_surface_create_for_stream(WriteToSink, &out, layout.widthPoints, layout.heightPoints));
  {
    const Context cr(cairo_create(pdf.get()));
    for (const SheetPage& page : pages) {
      PaintSheet(cr.get(), layout, page);
      cairo_show_page(cr.get());
    }
  }
  cairo_surface_finish(pdf.get());
  return StatusText(cairo_surface_status(pdf.get()));
}

std::string SheetPng(const SheetLayout& layout, const SheetPage& page, double pixelsPerInch, ByteSink& out) {
  const double scale = pixelsPerInch / sheet::PointsPerInch;
  const Surface image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(layout.widthPoints * scale),
                                                 static_cast<int>(layout.heightPoints * scale)));
  if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) return "the page is too large";
  {
    const Context cr(cairo_create(image.get()));
    cairo_scale(cr.get(), scale, scale);
    PaintSheet(cr.get(), layout, page);
  }
  return StatusText(cairo_surface_write_to_png_stream(image.get(), WriteToSink, &out));
}

std::string WritePng(const Raster& raster, double xDpi, double yDpi, ByteSink& out) {
  return Guarded([&] { return EncodePng(raster, xDpi, yDpi, out); });
}
std::string WriteSheetPdf(const SheetLayout& layout, const std::vector<SheetPage>& pages, ByteSink& out) {
  return Guarded([&] { return SheetPdf(layout, pages, out); });
}
std::string WriteSheetPng(const SheetLayout& layout, const SheetPage& page, double pixelsPerInch, ByteSink& out) {
  return Guarded([&] { return SheetPng(layout, page, pixelsPerInch, out); });
}

const DrawingModule Module{DrawingModuleVersion, WritePng, WriteSheetPdf, WriteSheetPng};

}  // namespace
}  // namespace tagsmith::render

extern "C" __attribute__((visibility("default"))) const tagsmith::render::DrawingModule* TagsmithDrawingModule() {
  return &tagsmith::render::Module;
}
