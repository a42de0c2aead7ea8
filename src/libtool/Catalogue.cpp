#include "libtool/Catalogue.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "core/StringTools.h"
#include "libtool/LibraryNames.h"
#include "render/DotGrid.h"

namespace fs = std::filesystem;

namespace tagsmith::libtool {
namespace {

// Lengths in points (1/72 in).
constexpr double PointsPerInch = 72;
constexpr double LetterWidth = 612, LetterHeight = 792;
constexpr double A4Width = 595.28, A4Height = 841.89;
constexpr double Margin = 36;
constexpr double HeaderHeight = 28;
constexpr double HeaderFontSize = 10;
constexpr double LabelFontSize = 6.5;
constexpr double LabelLineHeight = 8;
constexpr double LabelGap = 4;
constexpr double CellBottomGap = 10;
constexpr int Columns = 6;
constexpr int BitmapWidth = 88;
constexpr int BitmapHeight = 52;
constexpr double DotWidth = PointsPerInch / DotsPerInchAcross;
constexpr double DotHeight = PointsPerInch / DotsPerInchDown;
constexpr double GraphicWidth = BitmapWidth * DotWidth;
constexpr double GraphicHeight = BitmapHeight * DotHeight;
constexpr double CellHeight = GraphicHeight + LabelGap + 2 * LabelLineHeight + CellBottomGap;
constexpr double FrameGrey = 0.75;
constexpr double FrameWidth = 0.3;
constexpr std::uint32_t WhitePixel = 0xFFFFFF;
constexpr std::uint32_t BlackPixel = 0x000000;
constexpr const char* FontFamily = "sans-serif";
constexpr std::string_view PngEnding = ".png";
constexpr std::string_view PdfEnding = ".pdf";
constexpr std::string_view TemporarySuffix = ".part-";

struct CairoDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Context = std::unique_ptr<cairo_t, CairoDeleter>;
using Surface = std::unique_ptr<cairo_surface_t, CairoDeleter>;

struct PaperSize {
  double width;
  double height;
};
PaperSize SizeOf(Paper paper) { return paper == Paper::A4 ? PaperSize{A4Width, A4Height} : PaperSize{LetterWidth, LetterHeight}; }

std::string LowerEnding(const fs::path& path) {
  std::string ending = path.extension().string();
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ending;
}

fs::path TemporaryFor(const fs::path& target) {
  return target.parent_path() /
         ("." + target.filename().string() + std::string(TemporarySuffix) + std::to_string(static_cast<long>(::getpid())));
}

// A finished file takes its place; one that failed is dropped.
void PutInPlace(cairo_status_t status, const fs::path& temporary, const fs::path& target) {
  std::error_code error;
  if (status == CAIRO_STATUS_SUCCESS) fs::rename(temporary, target, error);
  if (status != CAIRO_STATUS_SUCCESS || error) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw LibraryError(target, "cannot be written: " +
                                   (error ? error.message() : std::string(cairo_status_to_string(status))));
  }
}

// A graphic as an image of 88 x 52 pixels, one a dot, drawn stretched to the dot's shape.
Surface GraphicImage(const GraphicBitmap& bitmap) {
  Surface image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, BitmapWidth, BitmapHeight));
  cairo_surface_flush(image.get());
  unsigned char* data = cairo_image_surface_get_data(image.get());
  const int stride = cairo_image_surface_get_stride(image.get());
  const DotGrid dots = GridFromBitmap(bitmap.data());
  for (int y = 0; y < BitmapHeight; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < BitmapWidth; ++x) row[x] = dots.At(x, y) ? BlackPixel : WhitePixel;
  }
  cairo_surface_mark_dirty(image.get());
  return image;
}

class PagePainter {
 public:
  PagePainter(const LibraryPaths& paths, const LibraryContents& contents, Paper paper)
      : paths_(paths), contents_(contents), records_(SplitNameRecords(contents.names)), size_(SizeOf(paper)),
        layout_(LayoutFor(paper)) {}

  int Pages() const {
    const int count = static_cast<int>(records_.size());
    return std::max(1, (count + layout_.PerPage() - 1) / layout_.PerPage());
  }
  PaperSize Size() const { return size_; }

  void Paint(cairo_t* cr, int page) const {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    PaintHeader(cr, page);
    const std::size_t first = static_cast<std::size_t>(page) * static_cast<std::size_t>(layout_.PerPage());
    const std::size_t end = std::min(records_.size(), first + static_cast<std::size_t>(layout_.PerPage()));
    const double cellWidth = (size_.width - 2 * Margin) / Columns;
    for (std::size_t k = first; k < end; ++k) {
      const int slot = static_cast<int>(k - first);
      const double x = Margin + (slot % Columns) * cellWidth;
      const double y = Margin + HeaderHeight + (slot / Columns) * CellHeight;
      PaintGraphic(cr, k, x + (cellWidth - GraphicWidth) / 2, y, cellWidth);
    }
  }

 private:
  void PaintHeader(cairo_t* cr, int page) const {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_select_font_face(cr, FontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, HeaderFontSize);
    const std::string title = CatalogueHeading(paths_, records_.size());
    cairo_move_to(cr, Margin, Margin + HeaderFontSize);
    cairo_show_text(cr, title.c_str());
    const std::string number = "page " + std::to_string(page + 1) + " of " + std::to_string(Pages());
    cairo_text_extents_t extents;
    cairo_text_extents(cr, number.c_str(), &extents);
    cairo_move_to(cr, size_.width - Margin - extents.x_advance, Margin + HeaderFontSize);
    cairo_show_text(cr, number.c_str());
    cairo_set_line_width(cr, FrameWidth * 2);
    cairo_move_to(cr, Margin, Margin + HeaderFontSize + 6);
    cairo_line_to(cr, size_.width - Margin, Margin + HeaderFontSize + 6);
    cairo_stroke(cr);
    cairo_select_font_face(cr, FontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  }

  // A text centred under the graphic, made smaller when it would not fit its cell.
  void PaintLabel(cairo_t* cr, const std::string& text, double centre, double baseline, double width) const {
    cairo_set_font_size(cr, LabelFontSize);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    double advance = extents.x_advance;
    if (advance > width) {
      cairo_set_font_size(cr, LabelFontSize * width / advance);
      advance = width;
    }
    cairo_move_to(cr, centre - advance / 2, baseline);
    cairo_show_text(cr, text.c_str());
  }

  void PaintGraphic(cairo_t* cr, std::size_t k, double x, double y, double cellWidth) const {
    const Surface image = GraphicImage(BitmapAt(contents_.graphics, paths_.kind, k));
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, DotWidth, DotHeight);
    cairo_set_source_surface(cr, image.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, 0, 0, BitmapWidth, BitmapHeight);
    cairo_fill(cr);
    cairo_restore(cr);

    cairo_set_source_rgb(cr, FrameGrey, FrameGrey, FrameGrey);
    cairo_set_line_width(cr, FrameWidth);
    cairo_rectangle(cr, x - FrameWidth, y - FrameWidth, GraphicWidth + 2 * FrameWidth, GraphicHeight + 2 * FrameWidth);
    cairo_stroke(cr);

    cairo_set_source_rgb(cr, 0, 0, 0);
    const double centre = x + GraphicWidth / 2;
    const double top = y + GraphicHeight + LabelGap;
    const std::string& record = records_[k];
    PaintLabel(cr, ShownName(record), centre, top + LabelLineHeight - 1, cellWidth - 4);
    const std::string number = "#" + std::to_string(k + 1) + (IsHiddenRecord(record) ? " (hidden)" : "");
    PaintLabel(cr, number, centre, top + 2 * LabelLineHeight - 1, cellWidth - 4);
  }

  const LibraryPaths& paths_;
  const LibraryContents& contents_;
  std::vector<std::string> records_;
  PaperSize size_;
  CatalogueLayout layout_;
};

fs::path PngPage(const fs::path& output, int page) {
  if (page == 0) return output;
  return output.parent_path() / (output.stem().string() + "-" + std::to_string(page + 1) + output.extension().string());
}

}  // namespace

CatalogueLayout LayoutFor(Paper paper) {
  const PaperSize size = SizeOf(paper);
  return {Columns, static_cast<int>((size.height - 2 * Margin - HeaderHeight) / CellHeight)};
}

bool IsCatalogueFile(const fs::path& output) {
  const std::string ending = LowerEnding(output);
  return ending == PdfEnding || ending == PngEnding;
}

std::vector<fs::path> WriteCatalogue(const LibraryPaths& paths, const LibraryContents& contents, const fs::path& output,
                                     const CatalogueOptions& options) {
  const PagePainter painter(paths, contents, options.paper);
  const PaperSize size = painter.Size();
  std::vector<fs::path> written;
  if (LowerEnding(output) == PdfEnding) {
    const fs::path temporary = TemporaryFor(output);
    cairo_status_t status = CAIRO_STATUS_SUCCESS;
    {
      const Surface pdf(cairo_pdf_surface_create(temporary.c_str(), size.width, size.height));
      const Context cr(cairo_create(pdf.get()));
      for (int page = 0; page < painter.Pages(); ++page) {
        painter.Paint(cr.get(), page);
        cairo_show_page(cr.get());
      }
      cairo_surface_finish(pdf.get());
      status = cairo_surface_status(pdf.get());
    }
    PutInPlace(status, temporary, output);
    written.push_back(output);
    return written;
  }
  const double scale = options.pixelsPerInch / PointsPerInch;
  for (int page = 0; page < painter.Pages(); ++page) {
    const fs::path target = PngPage(output, page);
    const fs::path temporary = TemporaryFor(target);
    const Surface image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(size.width * scale),
                                                   static_cast<int>(size.height * scale)));
    if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS)
      throw LibraryError(target, "cannot be made: the page is too large");
    const Context cr(cairo_create(image.get()));
    cairo_scale(cr.get(), scale, scale);
    painter.Paint(cr.get(), page);
    PutInPlace(cairo_surface_write_to_png(image.get(), temporary.c_str()), temporary, target);
    written.push_back(target);
  }
  return written;
}

std::string CatalogueHeading(const LibraryPaths& paths, std::size_t graphics) {
  // LayoutName already says "the free library".
  const std::string library = paths.freeLibrary ? LayoutName(paths) : LayoutName(paths) + " library";
  return paths.graphicFile.filename().string() + "  " + library + ", " + CountOf(graphics, "graphic", "graphics");
}

}  // namespace tagsmith::libtool
