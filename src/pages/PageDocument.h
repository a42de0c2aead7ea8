#pragma once
// A page printer's document, in whichever format the printer takes: PWG raster and PDF
// hold every page of a job in one document; PNG is one picture, so each page is a
// document of its own. Pages are written as they are made, nothing of a page kept once
// it is written. The job logic (IppConnection) and the preview talk only to this.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pages/MediaChoice.h"
#include "pages/PageRaster.h"
#include "render/DrawingModule.h"

namespace tagsmith::pages {

// In the order they are preferred.
enum class PageFormat { PwgRaster, Pdf, Png };

inline constexpr const char* PwgRasterMimeType = "image/pwg-raster";
inline constexpr const char* PdfMimeType = "application/pdf";
inline constexpr const char* PngMimeType = "image/png";

const char* MimeTypeOf(PageFormat format);
// As `tagsmith doctor` says it: "PWG raster black_1", "PDF", "PNG".
std::string FormatName(PageFormat format, const std::string& rasterType);
// PNG: each page its own document.
bool OnePagePerDocument(PageFormat format);

// What the pages of a document are: the format, the PWG raster type (black_1 or
// sgray_8), the resolution and the media (its name and size give the page size).
struct DocumentSetup {
  PageFormat format = PageFormat::PwgRaster;
  std::string rasterType = "black_1";
  int xDpi = 300, yDpi = 300;
  Media media;
};

// The page's size in pixels, the same in every format: as PWG raster sizes it.
PageSize DocumentPageSize(const DocumentSetup& setup);

// A page as its rows: Size() and Line(y, out), 1 bit a pixel, 1 = ink.
struct PageLines {
  PageSize size;
  std::function<void(int y, std::uint8_t* out)> line;
};
template <class Page>
PageLines LinesOf(const Page& page) {
  return {page.Size(), [&page](int y, std::uint8_t* out) { page.Line(y, out); }};
}

class PageDocumentWriter {
 public:
  virtual ~PageDocumentWriter() = default;
  // False once a write to the sink failed (or the encoder did).
  virtual bool AddPage(const PageLines& page) = 0;
  // Ends the document; false when a write failed. Nothing more is added after it.
  virtual bool Finish() = 0;
};

// A writer of one document to `out`, which must outlive it. Throws std::runtime_error
// when the setup cannot be written (no such raster type, a media libcups cannot size).
std::unique_ptr<PageDocumentWriter> MakePageWriter(const DocumentSetup& setup, render::ByteSink& out);

}  // namespace tagsmith::pages
