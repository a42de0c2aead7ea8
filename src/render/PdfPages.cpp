/*
 * Writes a PDF in one forward pass, with offset_ counting the bytes so that NewObject can note
 * where each object starts. AddPage and AddImagePage each compress an image, compose a short
 * drawing program and leave both to WritePage, which writes the image, content and page objects.
 * Finish must come last, because only then are all the page numbers known: it writes the catalogue
 * and the page tree under the numbers the constructor set aside, then the table of offsets. Once a
 * write fails, later ones are dropped and the calls return false.
 */
#include "render/PdfPages.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

namespace tagsmith::render {
namespace {

constexpr int CatalogObject = 1;
constexpr int PagesObject = 2;
// Fast compression: the dots of a page of labels shrink some 20 times at level 3, nearly
// as well as at the default, in a third of the time.
constexpr int CompressionLevel = 3;
constexpr double OutlineGrey = 0.75;
constexpr double OutlineWidthPoints = 0.5;
constexpr double OutlineCornerPoints = 6.0;
constexpr double Kappa = 0.5523;  // a quarter circle as one Bezier curve

// PDF has no exponent notation, hence the fixed format with trailing zeros cut: 324.0000 becomes
// 324 and 0.6000 becomes 0.6. A tiny negative value would end as -0, which is turned into 0.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value);
  std::string number = text;
  number.erase(number.find_last_not_of('0') + 1);
  if (number.back() == '.') number.pop_back();
  return number == "-0" ? "0" : number;
}

// A rounded rectangle from (x0, y0) to (x1, y1), in PDF's upward coordinates.
std::string RoundedRectangle(double x0, double y0, double x1, double y1, double r) {
  // Distance of a curve's control points from the corner: with a radius of 6 it is 6 x 0.4477,
  // about 2.69 points.
  const double k = r * (1 - Kappa);
  auto point = [](double x, double y) { return Number(x) + " " + Number(y) + " "; };
  std::string path = point(x0 + r, y0) + "m ";
  path += point(x1 - r, y0) + "l " + point(x1 - k, y0) + point(x1, y0 + k) + point(x1, y0 + r) + "c ";
  path += point(x1, y1 - r) + "l " + point(x1, y1 - k) + point(x1 - k, y1) + point(x1 - r, y1) + "c ";
  path += point(x0 + r, y1) + "l " + point(x0 + k, y1) + point(x0, y1 - k) + point(x0, y1 - r) + "c ";
  path += point(x0, y0 + r) + "l " + point(x0, y0 + k) + point(x0 + k, y0) + point(x0 + r, y0) + "c h\n";
  return path;
}

// The buffer starts at zlib's worst case, so the output fits, and is then cut to the real length.
// An empty result means failure, since even empty input packs to a few bytes.
std::vector<unsigned char> Compressed(const unsigned char* data, std::size_t length) {
  uLongf size = compressBound(static_cast<uLong>(length));
  std::vector<unsigned char> packed(size);
  if (compress2(packed.data(), &size, data, static_cast<uLong>(length), CompressionLevel) != Z_OK) return {};
  packed.resize(size);
  return packed;
}

}  // namespace

PdfPages::PdfPages(ByteSink& out) : out_(out) {
  // The bytes above 127 in the second line mark the file as binary for programs that would
  // otherwise treat it as text.
  Write("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
  objects_.resize(2);  // the catalogue and the page tree, written at the end
}

// Call this right before writing the object, as it records the current offset as the object's
// start. Numbers begin at 3 after the two reserved ones; the first is noted at offset 15, the
// length of the header.
int PdfPages::NewObject() {
  objects_.push_back(offset_);
  return static_cast<int>(objects_.size());
}

void PdfPages::Write(const std::string& text) {
  Write(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

void PdfPages::Write(const unsigned char* data, std::size_t size) {
  if (failed_) return;
  if (!out_.Write(data, size)) failed_ = true;
  offset_ += size;
}

bool PdfPages::AddPage(const DotGrid& dots, const PdfPageFrame& frame) {
  const double width = dots.width * frame.dotWidthPoints;
  const double height = dots.height * frame.dotHeightPoints;
  const std::vector<unsigned char> image = Compressed(dots.bits.data(), dots.bits.size());
  if (image.empty()) return false;
  std::string content;
  if (frame.outline && frame.labels > 0) {
    const double inset = OutlineWidthPoints / 2;
    content += Number(OutlineGrey) + " G " + Number(OutlineWidthPoints) + " w\n";
    for (std::size_t i = 0; i < frame.labels; ++i) {
      // PDF counts upward from the bottom, so labels are measured down from the page height. On a
      // page 216 points high with labels of 72, label 1 has its top at 144 and its outline runs
      // from 72.25 to 143.75. The inset of half a line width keeps the stroke inside the label.
      const double top = height - static_cast<double>(i) * frame.labelHeightPoints;
      content += RoundedRectangle(inset, top - frame.labelHeightPoints + inset, frame.labelWidthPoints - inset,
                                  top - inset, OutlineCornerPoints);
    }
    content += "S\n";
  }
  // An image fills the unit square, which this matrix stretches over the whole page. It comes
  // after the outlines so that ink covers them.
  content += "0 g q " + Number(width) + " 0 0 " + Number(height) + " 0 0 cm /Dots Do Q\n";
  return WritePage(dots.width, dots.height, image, width, height, content);
}

bool PdfPages::AddImagePage(int width, int height, double pixelWidthPoints, double pixelHeightPoints,
                            double widthPoints, double heightPoints, const RowSource& row) {
  z_stream zs{};
  // A page of dots is runs of blank and of ink bytes: run-length matching packs them
  // nearly as tight as a full search, in a fraction of the time.
  if (width <= 0 || height <= 0 ||
      deflateInit2(&zs, CompressionLevel, Z_DEFLATED, MAX_WBITS, MAX_MEM_LEVEL, Z_RLE) != Z_OK)
    return false;
  const std::size_t rowBytes = static_cast<std::size_t>(width + 7) / 8;
  // Rows are handed to zlib some 64 kB at a time: one call a row costs more than the packing.
  const int rowsAtOnce = std::max(1, static_cast<int>((std::size_t{1} << 16) / rowBytes));
  std::vector<std::uint8_t> rows(rowBytes * static_cast<std::size_t>(rowsAtOnce));
  std::vector<unsigned char> image;
  unsigned char chunk[16384];
  bool ok = true;
  for (int y = 0; y < height && ok;) {
    const int count = std::min(rowsAtOnce, height - y);
    for (int k = 0; k < count; ++k) row(y + k, rows.data() + static_cast<std::size_t>(k) * rowBytes);
    y += count;
    // Only the last batch may ask zlib to finish, as nothing can be added to the stream after
    // that.
    const bool last = y == height;
    zs.next_in = rows.data();
    zs.avail_in = static_cast<uInt>(rowBytes * static_cast<std::size_t>(count));
    int result = Z_OK;
    // A full chunk may mean that more output is waiting, so deflate is called again; room left
    // over means the batch is used up and its buffer can be refilled. The last batch goes on until
    // the stream's end is written. Z_BUF_ERROR is no failure here: it only says that a further
    // call had nothing to do.
    do {
      zs.next_out = chunk;
      zs.avail_out = sizeof chunk;
      result = deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
      if (result == Z_STREAM_ERROR) ok = false;
      image.insert(image.end(), chunk, chunk + (sizeof chunk - zs.avail_out));
    } while (ok && (zs.avail_out == 0 || (last && result != Z_STREAM_END)));
  }
  deflateEnd(&zs);
  if (!ok) return false;
  // An image 720 points high on a page of 792 is raised by 72 points to meet the top edge.
  const double imageWidth = width * pixelWidthPoints, imageHeight = height * pixelHeightPoints;
  // Hung from the page's top edge: the first row starts at the top, as on the printer.
  const std::string content = "0 g q " + Number(imageWidth) + " 0 0 " + Number(imageHeight) + " 0 " +
                              Number(heightPoints - imageHeight) + " cm /Dots Do Q\n";
  return WritePage(width, height, image, widthPoints, heightPoints, content);
}

bool PdfPages::WritePage(int width, int height, const std::vector<unsigned char>& image, double widthPoints,
                         double heightPoints, const std::string& content) {
  const int imageObject = NewObject();
  // A mask paints the current colour through its marked bits and leaves the rest untouched, so
  // outlines show between the dots. Decode [1 0] makes the 1 bits the painted ones; by default it
  // would be the 0 bits.
  Write(std::to_string(imageObject) + " 0 obj\n<< /Type /XObject /Subtype /Image /ImageMask true /Width " +
        std::to_string(width) + " /Height " + std::to_string(height) +
        " /BitsPerComponent 1 /Decode [1 0] /Interpolate false /Filter /FlateDecode /Length " +
        std::to_string(image.size()) + " >>\nstream\n");
  Write(image.data(), image.size());
  Write("\nendstream\nendobj\n");

  const std::vector<unsigned char> packed =
      Compressed(reinterpret_cast<const unsigned char*>(content.data()), content.size());
  if (packed.empty()) return false;
  const int contentObject = NewObject();
  Write(std::to_string(contentObject) + " 0 obj\n<< /Filter /FlateDecode /Length " + std::to_string(packed.size()) +
        " >>\nstream\n");
  Write(packed.data(), packed.size());
  Write("\nendstream\nendobj\n");

  // The page comes after its image and content because it refers to both by number.
  const int pageObject = NewObject();
  Write(std::to_string(pageObject) + " 0 obj\n<< /Type /Page /Parent " + std::to_string(PagesObject) +
        " 0 R /MediaBox [ 0 0 " + Number(widthPoints) + " " + Number(heightPoints) +
        " ] /Resources << /XObject << /Dots " + std::to_string(imageObject) + " 0 R >> >> /Contents " +
        std::to_string(contentObject) + " 0 R >>\nendobj\n");
  pages_.push_back(pageObject);
  return !failed_;
}

bool PdfPages::Finish() {
  // The pages already name object 2 as their parent, so these two numbers are fixed although the
  // objects are written only now.
  objects_[CatalogObject - 1] = offset_;
  Write(std::to_string(CatalogObject) + " 0 obj\n<< /Type /Catalog /Pages " + std::to_string(PagesObject) +
        " 0 R >>\nendobj\n");
  objects_[PagesObject - 1] = offset_;
  std::string kids;
  for (int page : pages_) kids += std::to_string(page) + " 0 R ";
  Write(std::to_string(PagesObject) + " 0 obj\n<< /Type /Pages /Kids [ " + kids + "] /Count " +
        std::to_string(pages_.size()) + " >>\nendobj\n");
  const std::size_t xref = offset_;
  // The count is one more than the objects because entry 0, the head of the free list, is part of
  // the table.
  std::string table = "xref\n0 " + std::to_string(objects_.size() + 1) + "\n0000000000 65535 f \n";
  char entry[32];
  for (std::size_t at : objects_) {
    // Each entry must be exactly 20 bytes, the space before the newline included, since readers
    // find an object's entry by multiplying.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
    table += entry;
  }
  Write(table + "trailer\n<< /Size " + std::to_string(objects_.size() + 1) + " /Root " +
        std::to_string(CatalogObject) + " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
  return !failed_;
}

}  // namespace tagsmith::render
