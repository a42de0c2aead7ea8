/*
 * Takes pages as rows of packed 1-bit pixels and writes them through cairo, as one PDF or as a PNG
 * for each page. A page is Begin, then Row for its rows, then End; Finish follows the last page.
 * Cairo writes by name into the temporary files that the PendingFile objects own, so no target is
 * replaced before Finish commits them.
 */
#include "render/RasterPages.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "render/PendingFile.h"

namespace tagsmith::render {
namespace {

namespace fs = std::filesystem;
constexpr double PointsPerInch = 72;

void Check(cairo_status_t status, const fs::path& file) {
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(file.string() + ": " + cairo_status_to_string(status));
}

// Swaps the halves of the byte, then the pairs, then the neighbours: 0x80 becomes 0x08, 0x02 and
// at last 0x01.
std::uint8_t Reversed(std::uint8_t byte) {
  byte = static_cast<std::uint8_t>((byte & 0xF0) >> 4 | (byte & 0x0F) << 4);
  byte = static_cast<std::uint8_t>((byte & 0xCC) >> 2 | (byte & 0x33) << 2);
  return static_cast<std::uint8_t>((byte & 0xAA) >> 1 | (byte & 0x55) << 1);
}

}  // namespace

struct RasterPageWriter::State {
  PageFileFormat format;
  fs::path out;
  std::vector<fs::path> names;
  std::vector<std::unique_ptr<PendingFile>> files;
  std::size_t page = 0;
  cairo_surface_t* pdf = nullptr;
  cairo_surface_t* image = nullptr;  // the page being drawn, 1 bit a pixel
  int width = 0, height = 0, xDpi = 0, yDpi = 0;
  // This body runs before the members are destroyed, so cairo is done with the PDF before
  // PendingFile removes its temporary file.
  ~State() {
    if (image) cairo_surface_destroy(image);
    if (pdf) cairo_surface_destroy(pdf);
  }
};

RasterPageWriter::RasterPageWriter(PageFileFormat format, const fs::path& out, std::size_t pageCount)
    : state_(std::make_unique<State>()) {
  if (format == PageFileFormat::Svg) throw std::runtime_error(out.string() + ": pages of a printer are PDF or PNG");
  state_->format = format;
  state_->out = out;
  state_->names = PageFileNames(format, out, pageCount);
  // All files are created up front, so a folder that cannot be written to fails before any page is
  // drawn.
  for (const fs::path& name : state_->names) state_->files.push_back(std::make_unique<PendingFile>(name));
}

RasterPageWriter::~RasterPageWriter() = default;

void RasterPageWriter::Begin(int width, int height, int xDpi, int yDpi) {
  State& s = *state_;
  // Only PNG needs a name for each page; a PDF takes further pages into its one file.
  if (s.page >= s.names.size() && s.format == PageFileFormat::Png)
    throw std::runtime_error(s.out.string() + ": more pages than were counted");
  s.width = width, s.height = height, s.xDpi = xDpi, s.yDpi = yDpi;
  s.image = cairo_image_surface_create(CAIRO_FORMAT_A1, width, height);
  Check(cairo_surface_status(s.image), s.out);
  // Cairo requires a flush before its pixels are written directly, and the mark_dirty in End
  // afterwards.
  cairo_surface_flush(s.image);
}

void RasterPageWriter::Row(int y, const std::uint8_t* bits) {
  State& s = *state_;
  // Cairo's one-bit pixels are alpha, the leftmost in the lowest bit. A PNG is written
  // from the paper (white where set), a PDF page paints the ink through it.
  unsigned char* row = cairo_image_surface_get_data(s.image) + static_cast<std::size_t>(y) *
                                                                   static_cast<std::size_t>(cairo_image_surface_get_stride(s.image));
  // Only the bytes that hold pixels are filled; cairo's stride may be longer, as it aligns its
  // rows.
  const std::size_t bytes = static_cast<std::size_t>(s.width + 7) / 8;
  const bool paper = s.format == PageFileFormat::Png;
  for (std::size_t k = 0; k < bytes; ++k) row[k] = Reversed(paper ? static_cast<std::uint8_t>(~bits[k]) : bits[k]);
}

void RasterPageWriter::End() {
  State& s = *state_;
  cairo_surface_mark_dirty(s.image);
  const fs::path& name = s.format == PageFileFormat::Pdf ? s.out : s.names[s.page];
  if (s.format == PageFileFormat::Png) {
    Check(cairo_surface_write_to_png(s.image, s.files[s.page]->Temporary().c_str()), name);
  } else {
    // Pixels become points: 2550 pixels at 300 dpi are 612 points. The PDF surface is created with
    // the first page because it needs a size.
    const double width = s.width * PointsPerInch / s.xDpi, height = s.height * PointsPerInch / s.yDpi;
    if (!s.pdf) {
      s.pdf = cairo_pdf_surface_create(s.files[0]->Temporary().c_str(), width, height);
      Check(cairo_surface_status(s.pdf), name);
    } else {
      // Pages may differ in size, and cairo takes the new one only before anything is drawn on the
      // page.
      cairo_pdf_surface_set_size(s.pdf, width, height);
    }
    cairo_t* cr = cairo_create(s.pdf);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // From here one unit is one pixel of the image, even where the two resolutions differ.
    cairo_scale(cr, PointsPerInch / s.xDpi, PointsPerInch / s.yDpi);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_pattern_t* mask = cairo_pattern_create_for_surface(s.image);
    // Nearest keeps the pixels hard-edged when a viewer scales the page.
    cairo_pattern_set_filter(mask, CAIRO_FILTER_NEAREST);
    cairo_mask(cr, mask);
    cairo_pattern_destroy(mask);
    cairo_show_page(cr);
    // Errors stick to the context, so one check covers all the drawing above; it is read before
    // the context is destroyed.
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    Check(status, name);
  }
  cairo_surface_destroy(s.image);
  s.image = nullptr;
  ++s.page;
}

std::vector<fs::path> RasterPageWriter::Finish() {
  State& s = *state_;
  if (s.pdf) {
    // The end of the PDF is written here, so this must precede the rename in Commit.
    cairo_surface_finish(s.pdf);
    Check(cairo_surface_status(s.pdf), s.out);
  }
  std::vector<fs::path> written;
  // A PDF is committed if it has at least one page, PNG files only as far as pages were drawn. The
  // others stay uncommitted and are deleted with the writer.
  for (std::size_t k = 0; k < s.files.size() && (s.format == PageFileFormat::Pdf ? s.page > 0 : k < s.page); ++k) {
    s.files[k]->Commit();
    written.push_back(s.names[k]);
  }
  return written;
}

}  // namespace tagsmith::render
