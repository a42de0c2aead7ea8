/*
 * Encodes pages of 1-bit rows into PWG raster, PDF or PNG, passing the encoded bytes to the
 * caller's sink. MakePageWriter picks one of three writers by format; the caller then adds pages
 * and calls Finish once. Each page hands over a callback, which the PWG and PNG writers call row
 * by row from the top, so that they hold one row at a time. DocumentPageSize asks CUPS for the
 * pixel size through the same PwgHeader that the PWG writer uses, so pages drawn to that size
 * agree with the header written before them.
 */
#include "pages/PageDocument.h"

#include <cups/raster.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <optional>
#include <stdexcept>

#include "render/PdfPages.h"

namespace tagsmith::pages {
namespace {

constexpr double PointsPerInch = 72;

// The media struct only borrows the name's characters, so setup must live through the call. CUPS
// refuses a raster type it does not know, which becomes the exception here.
cups_page_header2_t PwgHeader(const DocumentSetup& setup, const std::string& rasterType) {
  pwg_media_t media{setup.media.name.c_str(), nullptr, nullptr, setup.media.width, setup.media.length};
  cups_page_header2_t header;
  if (!cupsRasterInitPWGHeader(&header, &media, rasterType.c_str(), setup.xDpi, setup.yDpi, "one-sided", nullptr)) {
    const char* why = cupsLastErrorString();
    throw std::runtime_error(why ? why : "the page cannot be described as PWG raster");
  }
  return header;
}

class PwgWriter final : public PageDocumentWriter {
 public:
  PwgWriter(const DocumentSetup& setup, render::ByteSink& out)
      : header_(PwgHeader(setup, setup.rasterType)), out_(out), gray_(setup.rasterType == "sgray_8") {
    // Opened in the body, not the initializer list: CUPS may call Out at once to write the sync
    // word, and Out reads failed_ and out_. It keeps this pointer, so the writer must stay at one
    // address.
    raster_ = cupsRasterOpenIO(&PwgWriter::Out, this, CUPS_RASTER_WRITE_PWG);
    if (!raster_) throw std::runtime_error("the PWG raster cannot be started");
  }
  ~PwgWriter() override {
    if (raster_) cupsRasterClose(raster_);
  }

  bool AddPage(const PageLines& page) override {
    if (!raster_ || failed_) return false;
    cups_page_header2_t header = header_;
    if (!cupsRasterWriteHeader2(raster_, &header)) return false;
    const PageSize& size = page.size;
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(size.BytesPerLine()));
    std::vector<std::uint8_t> line(gray_ ? header.cupsBytesPerLine : bits.size());
    // The rows written must match the header in number and length, so page.size has to come from
    // DocumentPageSize for the same setup.
    for (int y = 0; y < size.height; ++y) {
      page.line(y, bits.data());
      if (gray_) {
        // Ink changes sense here: a 1 bit becomes gray 0 and a 0 bit 255. In black_1 a 1 is
        // already black, so those rows are copied as they are.
        GrayLine(bits.data(), size.width, line.data());
      } else {
        std::copy(bits.begin(), bits.end(), line.begin());
      }
      if (cupsRasterWritePixels(raster_, line.data(), static_cast<unsigned>(line.size())) == 0) return false;
    }
    return !failed_;
  }

  bool Finish() override {
    if (raster_) {
      cupsRasterClose(raster_);
      // Null keeps the destructor from closing the raster twice and makes a later AddPage return
      // false.
      raster_ = nullptr;
    }
    return !failed_;
  }

 private:
  static ssize_t Out(void* context, unsigned char* data, size_t length) {
    auto* self = static_cast<PwgWriter*>(context);
    // The first failure sticks: the sink is not written to again, and -1 tells CUPS to give up.
    if (self->failed_ || !self->out_.Write(data, length)) {
      self->failed_ = true;
      return -1;
    }
    return static_cast<ssize_t>(length);
  }

  cups_page_header2_t header_;
  render::ByteSink& out_;
  bool gray_ = false;
  bool failed_ = false;
  cups_raster_t* raster_ = nullptr;
};

class PdfWriter final : public PageDocumentWriter {
 public:
  PdfWriter(const DocumentSetup& setup, render::ByteSink& out) : setup_(setup), pdf_(out) {}

  bool AddPage(const PageLines& page) override {
    // The page is the media's own size; the pixels are laid on it from its top left
    // corner at the printer's resolution, so that each is one of the printer's.
    return pdf_.AddImagePage(page.size.width, page.size.height, PointsPerInch / setup_.xDpi, PointsPerInch / setup_.yDpi,
                             setup_.media.width * PointsPerInch / HundredthsPerInch,
                             setup_.media.length * PointsPerInch / HundredthsPerInch, page.line);
  }
  bool Finish() override { return pdf_.Finish(); }

 private:
  DocumentSetup setup_;
  render::PdfPages pdf_;
};

class PngWriter final : public PageDocumentWriter {
 public:
  PngWriter(const DocumentSetup& setup, render::ByteSink& out) : setup_(setup), out_(out) {}

  bool AddPage(const PageLines& page) override {
    if (written_) return false;  // one picture a document
    // Set before encoding, so even a failed attempt uses up the document.
    written_ = true;
    return Encode(page);
  }
  bool Finish() override { return !failed_; }

 private:
  static void Data(png_structp png, png_bytep data, png_size_t length) {
    auto* self = static_cast<PngWriter*>(png_get_io_ptr(png));
    // No libpng error is raised here; later bytes are dropped and the row loop in Encode sees the
    // flag.
    if (!self->failed_ && !self->out_.Write(data, length)) self->failed_ = true;
  }
  // Needed although empty: given null, libpng would use its own flush, which takes the io pointer
  // for a FILE.
  static void Flush(png_structp) {}

  bool Encode(const PageLines& page) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // Allocated before setjmp, because a libpng error jumps back there without running destructors
    // of anything made later.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(page.size.BytesPerLine()));
    if (!info || setjmp(png_jmpbuf(png))) {
      png_destroy_write_struct(&png, &info);
      return false;
    }
    png_set_write_fn(png, this, &PngWriter::Data, &PngWriter::Flush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(page.size.width), static_cast<png_uint_32>(page.size.height), 1,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // PNG counts pixels per metre: 300 / 0.0254 rounds to 11811.
    png_set_pHYs(png, info, static_cast<png_uint_32>(std::lround(setup_.xDpi / 0.0254)),
                 static_cast<png_uint_32>(std::lround(setup_.yDpi / 0.0254)), PNG_RESOLUTION_METER);
    png_set_compression_level(png, 3);
    // As for PDF pages: run-length matching, and no filter (a 1-bit row has none worth it).
    png_set_compression_strategy(png, Z_RLE);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_write_info(png, info);
    png_set_invert_mono(png);  // grey 0 is black; our 1 is ink
    for (int y = 0; y < page.size.height && !failed_; ++y) {
      page.line(y, row.data());
      png_write_row(png, row.data());
    }
    if (!failed_) png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return !failed_;
  }

  DocumentSetup setup_;
  render::ByteSink& out_;
  bool written_ = false;
  bool failed_ = false;
};

}  // namespace

const char* MimeTypeOf(PageFormat format) {
  switch (format) {
    case PageFormat::Pdf: return PdfMimeType;
    case PageFormat::Png: return PngMimeType;
    case PageFormat::PwgRaster: break;
  }
  return PwgRasterMimeType;
}

std::string FormatName(PageFormat format, const std::string& rasterType) {
  switch (format) {
    case PageFormat::Pdf: return "PDF";
    case PageFormat::Png: return "PNG";
    case PageFormat::PwgRaster: break;
  }
  return "PWG raster " + rasterType;
}

bool OnePagePerDocument(PageFormat format) { return format == PageFormat::Png; }

PageSize DocumentPageSize(const DocumentSetup& setup) {
  // The raster type does not alter the pixel size, so black_1 serves PDF and PNG too. Media 3175
  // by 8890 at 300 dpi gives 375 by 1050 pixels.
  const cups_page_header2_t header = PwgHeader(setup, "black_1");
  return {static_cast<int>(header.cupsWidth), static_cast<int>(header.cupsHeight), setup.xDpi, setup.yDpi};
}

std::unique_ptr<PageDocumentWriter> MakePageWriter(const DocumentSetup& setup, render::ByteSink& out) {
  switch (setup.format) {
    case PageFormat::Pdf: return std::make_unique<PdfWriter>(setup, out);
    case PageFormat::Png: return std::make_unique<PngWriter>(setup, out);
    case PageFormat::PwgRaster: break;
  }
  return std::make_unique<PwgWriter>(setup, out);
}

}  // namespace tagsmith::pages
