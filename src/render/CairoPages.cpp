/*
 * Draws the labels of a dot strip with cairo and writes them as one PDF or as a PNG or SVG per
 * page. WritePageFiles picks the names and the writer; each writer makes a surface of the page's
 * size and has DrawPage stack the labels on it, one inch apart. LabelDrawings holds the finished
 * drawing of each distinct label, so it must live as long as the pages that share it. Output goes
 * to a temporary file that is committed only after cairo's status has been checked.
 */
#include "render/CairoPages.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "render/PendingFile.h"

namespace tagsmith::render {
namespace {

namespace fs = std::filesystem;

// Drawing is done in points, 72 to the inch, whatever the surface.
constexpr double PointsPerInch = 72.0;
// The double comes first, so nothing is cut off by integer division; a strip 4 1/2 in wide gives
// 324 points.
constexpr double PageWidthPoints = PointsPerInch * LabelWidthUnits / UnitsPerInchAcross;
constexpr double LabelHeightPoints = PointsPerInch;
// A touch wider than the 1/72 in between pins, as ink spreads: rows of dots close up.
constexpr double DotDiameterPoints = 1.2;
constexpr double OutlineWidthPoints = 0.5;
constexpr double OutlineGrey = 0.75;
constexpr double OutlineCornerPoints = 6.0;
// Dots of a label's last row reach a little below it; its drawing keeps that margin.
constexpr double MarginPoints = 2.0;

// Cairo counts references: this drops ours, while a context or pattern still using the surface
// keeps its own.
struct SurfaceRelease {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextRelease {
  void operator()(cairo_t* context) const { cairo_destroy(context); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceRelease>;
using Context = std::unique_ptr<cairo_t, ContextRelease>;

Context ContextFor(cairo_surface_t* surface) { return Context(cairo_create(surface)); }

// Callers pass the final name, not the temporary one, so the message names the file that was asked
// for.
void Check(cairo_status_t status, const fs::path& file) {
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(file.string() + ": " + cairo_status_to_string(status));
}

// A dot's centre is half a grid step right of and below where its pin struck.
void DrawDots(cairo_t* cr, const LabelDots& dots) {
  constexpr double PointsPerUnitAcross = PointsPerInch / UnitsPerInchAcross;
  constexpr double PointsPerUnitDown = PointsPerInch / UnitsPerInchDown;
  cairo_new_path(cr);
  for (const Dot& dot : dots) {
    const double cx = (dot.x + UnitsPerDotColumn / 2.0) * PointsPerUnitAcross;
    const double cy = (dot.y + UnitsPerDotRow / 2.0) * PointsPerUnitDown;
    // Without a new sub-path, cairo_arc would join each dot to the one before with a straight
    // line.
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, DotDiameterPoints / 2, 0, 2 * M_PI);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_fill(cr);
}

void DrawOutline(cairo_t* cr, double top) {
  // A stroke lies half on each side of its path. Moved in by 0.25, the outline of the label at top
  // 72 runs from 72.25 to 143.75 and its ink stays within 72 to 144.
  const double inset = OutlineWidthPoints / 2;
  const double x0 = inset, y0 = top + inset;
  const double x1 = PageWidthPoints - inset, y1 = top + LabelHeightPoints - inset;
  const double r = OutlineCornerPoints;
  cairo_new_sub_path(cr);
  // Clockwise from the top right corner: each arc also draws the straight side leading to it, and
  // closing the path adds the top side.
  cairo_arc(cr, x1 - r, y0 + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x1 - r, y1 - r, r, 0, M_PI / 2);
  cairo_arc(cr, x0 + r, y1 - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x0 + r, y0 + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, OutlineGrey, OutlineGrey, OutlineGrey);
  cairo_set_line_width(cr, OutlineWidthPoints);
  cairo_stroke(cr);
}

// Each distinct label is drawn once and then painted wherever it occurs, so a PDF holds
// one drawing of a label that repeats a thousand times.
class LabelDrawings {
 public:
  // Keeps a reference to the strip, which must outlive this object. At 200 dpi the scale is 2.78
  // pixels a point, so a raster margin of 2 points (5.6 pixels) grows to 6 pixels, or 2.16 points.
  LabelDrawings(const DotStrip& strip, bool raster, int dotsPerInch)
      : strip_(strip),
        raster_(raster),
        scale_(dotsPerInch / PointsPerInch),
        // Whole pixels, so that a drawing lands on the page's pixels without resampling.
        margin_(raster ? std::ceil(MarginPoints * scale_) / scale_ : MarginPoints),
        drawings_(strip.contents.size()) {}

  // Paints the label onto cr (in points) with its top at top.
  void Paint(cairo_t* cr, std::uint32_t content, double top) {
    Surface& drawing = drawings_[content];
    // Drawn when first needed; content is an index into strip.contents.
    if (!drawing) drawing = Draw(strip_.contents[content]);
    cairo_save(cr);
    // Moves up by the margin, so that the label itself and not its margin starts at top. At 200
    // dpi the page's fourth label starts at pixel 600 and its drawing at 594.
    cairo_translate(cr, 0, top - margin_);
    // A raster drawing is already at the page's resolution: it is painted pixel for pixel.
    if (raster_) cairo_scale(cr, 1 / scale_, 1 / scale_);
    // The source is fixed to the coordinates in force at this call, so the move and the scaling
    // have to come before it.
    cairo_set_source_surface(cr, drawing.get(), 0, 0);
    // Applies to the source just set; setting a source again would bring back the default filter.
    if (raster_) cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
  }

 private:
  Surface Draw(const LabelDots& dots) const {
    Surface surface;
    if (raster_) {
      const int width = static_cast<int>(std::ceil(PageWidthPoints * scale_));
      // At 200 dpi this is 200 + 2 * 6 = 212 pixels.
      const int height = static_cast<int>(std::lround((LabelHeightPoints + 2 * margin_) * scale_));
      // Needs an alpha channel: the margins of neighbouring labels overlap, and an opaque ground
      // would cover the outlines and the dots next door.
      surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    } else {
      // A recording surface keeps the drawing operations, so the dots remain vectors in the PDF or
      // SVG.
      const cairo_rectangle_t extents{0, 0, PageWidthPoints, LabelHeightPoints + 2 * margin_};
      surface.reset(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents));
    }
    const Context cr = ContextFor(surface.get());
    if (raster_) cairo_scale(cr.get(), scale_, scale_);
    cairo_translate(cr.get(), 0, margin_);
    DrawDots(cr.get(), dots);
    return surface;
  }

  const DotStrip& strip_;
  bool raster_;
  double scale_;
  double margin_;
  std::vector<Surface> drawings_;
};

void DrawPage(cairo_t* cr, const DotStrip& strip, const PageSpan& page, const PageLook& look, LabelDrawings& drawings,
              bool whiteGround) {
  // An RGB24 image starts out black, and black dots would not show on it.
  if (whiteGround) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
  }
  if (look.outline)
    for (std::size_t i = 0; i < page.labelCount; ++i) DrawOutline(cr, static_cast<double>(i) * LabelHeightPoints);
  // Painted after the outlines, so that dots lie on top of them. Positions count from the page's
  // own top: with firstLabel 10, i = 2 paints strip.labels[12] at 144 points.
  for (std::size_t i = 0; i < page.labelCount; ++i)
    drawings.Paint(cr, strip.labels[page.firstLabel + i], static_cast<double>(i) * LabelHeightPoints);
}

double PageHeightPoints(const PageSpan& page) { return static_cast<double>(page.labelCount) * LabelHeightPoints; }

// Pre: pages is not empty, as the first page sizes the surface.
void WritePdf(const DotStrip& strip, std::span<const PageSpan> pages, const fs::path& out, const PageLook& look) {
  PendingFile file(out);
  LabelDrawings drawings(strip, false, look.dotsPerInch);
  {
    Surface pdf(cairo_pdf_surface_create(file.Temporary().c_str(), PageWidthPoints, PageHeightPoints(pages[0])));
    Check(cairo_surface_status(pdf.get()), out);
    const Context cr = ContextFor(pdf.get());
    for (const PageSpan& page : pages) {
      // Cairo takes a new page size only before anything is drawn on that page.
      cairo_pdf_surface_set_size(pdf.get(), PageWidthPoints, PageHeightPoints(page));
      DrawPage(cr.get(), strip, page, look, drawings, false);
      cairo_show_page(cr.get());
    }
    // Finishing writes out the rest of the file, so only the status read after it covers the whole
    // output.
    cairo_surface_finish(pdf.get());
    Check(cairo_surface_status(pdf.get()), out);
  }
  file.Commit();
}

void WriteSvg(const DotStrip& strip, const PageSpan& page, const fs::path& out, const PageLook& look,
              LabelDrawings& drawings) {
  PendingFile file(out);
  {
    Surface svg(cairo_svg_surface_create(file.Temporary().c_str(), PageWidthPoints, PageHeightPoints(page)));
    Check(cairo_surface_status(svg.get()), out);
    const Context cr = ContextFor(svg.get());
    DrawPage(cr.get(), strip, page, look, drawings, true);
    cairo_surface_finish(svg.get());
    Check(cairo_surface_status(svg.get()), out);
  }
  file.Commit();
}

void WritePng(const DotStrip& strip, const PageSpan& page, const fs::path& out, const PageLook& look,
              LabelDrawings& drawings) {
  const double scale = look.dotsPerInch / PointsPerInch;
  const int width = static_cast<int>(std::lround(PageWidthPoints * scale));
  // Rounded, not cut, so that a product just under a whole number loses no pixel row: three labels
  // at 200 dpi give 600.
  const int height = static_cast<int>(std::lround(PageHeightPoints(page) * scale));
  Surface image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  Check(cairo_surface_status(image.get()), out);
  {
    const Context cr = ContextFor(image.get());
    cairo_scale(cr.get(), scale, scale);
    DrawPage(cr.get(), strip, page, look, drawings, true);
  }
  cairo_surface_flush(image.get());
  // Made only after the drawing, as the image is built in memory and needs no file until now.
  PendingFile file(out);
  Check(cairo_surface_write_to_png(image.get(), file.Temporary().c_str()), out);
  file.Commit();
}

}  // namespace

std::vector<fs::path> PageFileNames(PageFileFormat format, const fs::path& out, std::size_t pageCount) {
  if (format == PageFileFormat::Pdf || pageCount <= 1) return {out};
  // Padded to the digits of the last number, so that names sort in page order: page 3 of 12 of
  // labels.png is labels-03.png.
  const std::size_t width = std::to_string(pageCount).size();
  std::vector<fs::path> names;
  for (std::size_t page = 1; page <= pageCount; ++page) {
    std::string number = std::to_string(page);
    number.insert(0, width - number.size(), '0');
    fs::path name = out;
    name.replace_filename(out.stem().string() + "-" + number + out.extension().string());
    names.push_back(name);
  }
  return names;
}

std::vector<fs::path> WritePageFiles(const DotStrip& strip, std::span<const PageSpan> pages, PageFileFormat format,
                                     const fs::path& out, const PageLook& look) {
  if (pages.empty()) return {};
  const std::vector<fs::path> names = PageFileNames(format, out, pages.size());
  if (format == PageFileFormat::Pdf) {
    WritePdf(strip, pages, out, look);
    return names;
  }
  // Shared by all pages, so a label that comes back on a later page is not drawn again. If a page
  // fails, the files committed before it remain.
  LabelDrawings drawings(strip, format == PageFileFormat::Png, look.dotsPerInch);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (format == PageFileFormat::Png) WritePng(strip, pages[i], names[i], look, drawings);
    else WriteSvg(strip, pages[i], names[i], look, drawings);
  }
  return names;
}

}  // namespace tagsmith::render
