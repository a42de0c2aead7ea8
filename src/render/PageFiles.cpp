/*
 * Writes printed pages as SVG, PNG or PDF, to files or, for SVG and PDF, to standard output.
 * PageFiles passes its calls on to a Writer, whose constructor turns down impossible combinations
 * before it touches a file. Page is then called for each page and Finish once at the end. SVG and
 * PNG pages go to files of their own, while a PDF grows in one output that Finish closes. Errors
 * detected here are thrown as std::runtime_error, and Finish returns the names of the files
 * written, leaving out standard output.
 */
#include "render/PageFiles.h"

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include "render/PdfPages.h"
#include "render/PendingFile.h"
#include "render/Rasterize.h"
#include "render/StreamInterpreter.h"

namespace tagsmith::render {
namespace {

namespace fs = std::filesystem;

const std::string StandardOutputName = "-";
const std::string StandardOutputText = "standard output";
constexpr double PointsPerInch = 72.0;
// At 120 by 72 dots per inch a dot is 0.6 points wide and 1 point high, so a label of 540 by 72
// dots measures 324 by 72 points.
constexpr double DotWidthPoints = PointsPerInch / DotsPerInchAcross;
constexpr double DotHeightPoints = PointsPerInch / DotsPerInchDown;
constexpr double LabelWidthPoints = LabelGridColumns * DotWidthPoints;
constexpr double LabelHeightPoints = PointsPerInch;

// Compares the path as given, so only a bare - means standard output; ./- is a file of that name.
bool ToStandardOutput(const fs::path& out) { return out == StandardOutputName; }

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// A 1-bit outline: every other pixel of a rectangle one pixel in from the label's edge,
// which reads as a faint grey line.
void DrawDottedOutline(Raster& raster, int top, int width, int height) {
  auto set = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= raster.width || y >= raster.height) return;
    raster.bits[static_cast<std::size_t>(y) * raster.rowBytes + static_cast<std::size_t>(x) / 8] |=
        static_cast<std::uint8_t>(0x80u >> (x % 8));
  };
  const int left = 0, right = width - 1, upper = top, lower = top + height - 1;
  for (int x = left; x <= right; x += 2) set(x, upper), set(x, lower);
  for (int y = upper; y <= lower; y += 2) set(left, y), set(right, y);
}

}  // namespace

std::vector<fs::path> PageFileNames(PageFileFormat format, const fs::path& out, std::size_t pageCount) {
  if (format == PageFileFormat::Pdf || pageCount <= 1) return {out};
  // The leading zeros make the names sort in page order: with 12 pages, labels.svg gives
  // labels-01.svg to labels-12.svg.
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

std::string PageSvg(const DotGrid& dots, std::size_t labels, bool outline) {
  // Drawn in tenths of a point: a dot's centre is at whole numbers, 6 across and 10 down.
  const double width = dots.width * DotWidthPoints;
  const double height = dots.height * DotHeightPoints;
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    Number(width) + "pt\" height=\"" + Number(height) + "pt\" viewBox=\"0 0 " +
                    Number(width * 10) + " " + Number(height * 10) + "\">\n<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  // Each rectangle is set in by half its stroke width, so the grey line stays inside the label. In
  // tenths of a point the second label's starts at y = 722.5 and is 3235 by 715.
  if (outline && labels > 0) {
    svg += "<g fill=\"none\" stroke=\"#bfbfbf\" stroke-width=\"5\">";
    for (std::size_t i = 0; i < labels; ++i)
      svg += "<rect x=\"2.5\" y=\"" + Number(static_cast<double>(i) * LabelHeightPoints * 10 + 2.5) + "\" width=\"" +
             Number(LabelWidthPoints * 10 - 5) + "\" height=\"" + Number(LabelHeightPoints * 10 - 5) +
             "\" rx=\"60\"/>";
    svg += "</g>\n";
  }
  // Each row's runs of touching dots as one stroke with round ends: a lone dot is a round
  // spot of 1/60 in, a run the union of its spots.
  svg += "<path fill=\"none\" stroke=\"#000\" stroke-width=\"12\" stroke-linecap=\"round\" d=\"";
  for (int y = 0; y < dots.height; ++y) {
    const std::uint8_t* row = dots.Row(y);
    int x = 0;
    bool first = true;
    int lastX = 0;
    while (x < dots.width) {
      // Eight empty columns are passed in one step, but only from a byte boundary; from inside a
      // byte, adding 8 would jump over dots in the next one.
      if (row[x / 8] == 0 && x % 8 == 0) {
        x += 8;
        continue;
      }
      if (!(row[x / 8] & (0x80u >> (x % 8)))) {
        ++x;
        continue;
      }
      int end = x;
      while (end + 1 < dots.width && (row[(end + 1) / 8] & (0x80u >> ((end + 1) % 8)))) ++end;
      // After a run the pen is at the centre of its last dot, so later moves count from lastX.
      // Dots in columns 2, 3 and 7 of row 0 give M15 5h6m24 0h0, where h0 leaves the round ends to
      // draw the lone dot.
      if (first) svg += "M" + std::to_string(6 * x + 3) + " " + std::to_string(10 * y + 5);
      else svg += "m" + std::to_string(6 * (x - lastX)) + " 0";
      svg += "h" + std::to_string(6 * (end - x));
      first = false;
      lastX = end;
      x = end + 1;
    }
  }
  svg += "\"/>\n</svg>\n";
  return svg;
}

class PageFiles::Writer {
 public:
  Writer(PageFileFormat format, fs::path out, std::size_t pageCount, const PageLook& look, const DrawingModule* module,
         ByteSink* standardOutput)
      : format_(format), out_(std::move(out)), look_(look), module_(module),
        names_(PageFileNames(format, out_, pageCount)), stdout_(standardOutput) {
    if (ToStandardOutput(out_) && stdout_ == nullptr) throw std::runtime_error("no standard output to write to");
    if (format_ == PageFileFormat::Png && module_ == nullptr) throw std::runtime_error(Name() + ": cannot be drawn");
    if (ToStandardOutput(out_) && format_ == PageFileFormat::Png)
      throw std::runtime_error("PNG pages cannot go to standard output");
    if (ToStandardOutput(out_) && format_ == PageFileFormat::Svg && pageCount > 1)
      throw std::runtime_error("standard output takes one SVG page; this stream has " + std::to_string(pageCount));
    // A killed run of another page count left pages under names this run does not write.
    if (format_ != PageFileFormat::Pdf && !ToStandardOutput(out_)) RemoveStalePageFiles(out_);
    if (format_ == PageFileFormat::Pdf) {
      ByteSink* sink = stdout_;
      if (!ToStandardOutput(out_)) {
        file_.emplace(out_);
        sink = &*file_;
      }
      pdf_.emplace(*sink);
    }
  }

  void Page(const PrintedPage& page) {
    if (format_ == PageFileFormat::Pdf) {
      PdfPageFrame frame;
      frame.dotWidthPoints = DotWidthPoints;
      frame.dotHeightPoints = DotHeightPoints;
      frame.labels = page.labelCount;
      frame.labelWidthPoints = LabelWidthPoints;
      frame.labelHeightPoints = LabelHeightPoints;
      frame.outline = look_.outline;
      if (!pdf_->AddPage(page.dots, frame)) throw std::runtime_error(Name() + ": cannot be written");
      return;
    }
    // page.number counts from 0, so page 0 gets the name ending in 1; a number beyond the list
    // falls back to the last name.
    const fs::path name = page.number < names_.size() ? names_[page.number] : names_.back();
    if (ToStandardOutput(out_)) {
      const std::string svg = PageSvg(page.dots, page.labelCount, look_.outline);
      if (!stdout_->Write(reinterpret_cast<const unsigned char*>(svg.data()), svg.size()))
        throw std::runtime_error(StandardOutputText + ": cannot be written");
      return;
    }
    PendingFile file(name);
    if (format_ == PageFileFormat::Svg) {
      const std::string svg = PageSvg(page.dots, page.labelCount, look_.outline);
      file.Write(reinterpret_cast<const unsigned char*>(svg.data()), svg.size());
    } else {
      const double dpi = look_.dotsPerInch;
      // At 300 dots per inch a label of 540 by 72 dots becomes 1350 by 300 pixels; the two
      // directions scale differently because the dot spacing differs.
      const int width = static_cast<int>(std::lround(page.dots.width * dpi / DotsPerInchAcross));
      const int height = static_cast<int>(std::lround(page.dots.height * dpi / DotsPerInchDown));
      Raster raster = RasterizeGrid(page.dots, {0, 0, page.dots.width, page.dots.height}, width, height, dpi, dpi);
      if (look_.outline) {
        const int labelWidth = static_cast<int>(std::lround(LabelGridColumns * dpi / DotsPerInchAcross));
        for (std::size_t i = 0; i < page.labelCount; ++i) {
          // Each edge is rounded from its own inch mark, so one label's bottom equals the next
          // one's top and rounding errors do not add up.
          const int top = static_cast<int>(std::lround(static_cast<double>(i) * dpi));
          const int bottom = static_cast<int>(std::lround(static_cast<double>(i + 1) * dpi));
          DrawDottedOutline(raster, top, labelWidth, bottom - top);
        }
      }
      const std::string error = module_->writePng(raster, dpi, dpi, file);
      if (!error.empty()) throw std::runtime_error(name.string() + ": " + error);
    }
    // Comes after the last byte; an exception above skips both the commit and the entry in
    // written_.
    file.Commit();
    written_.push_back(name);
  }

  std::vector<fs::path> Finish() {
    if (format_ == PageFileFormat::Pdf) {
      // The order matters: the end of the PDF must be in the file before Commit, and pdf_ is
      // dropped first because it writes to file_. A second call would find pdf_ gone.
      const bool written = pdf_->Finish();
      pdf_.reset();
      if (!written) throw std::runtime_error(Name() + ": cannot be written");
      if (file_) {
        file_->Commit();
        written_.push_back(out_);
      }
    }
    return written_;
  }

 private:
  std::string Name() const { return ToStandardOutput(out_) ? StandardOutputText : out_.string(); }

  PageFileFormat format_;
  fs::path out_;
  PageLook look_;
  const DrawingModule* module_;
  // Initialised from out_, which must stay declared before it because members are set up in that
  // order.
  std::vector<fs::path> names_;
  std::optional<PendingFile> file_;
  ByteSink* stdout_;
  // Declared after file_ so that it is destroyed first, while the sink it was given still exists.
  std::optional<PdfPages> pdf_;
  std::vector<fs::path> written_;
};

PageFiles::PageFiles(PageFileFormat format, fs::path out, std::size_t pageCount, const PageLook& look,
                     const DrawingModule* module, ByteSink* standardOutput)
    : writer_(std::make_unique<Writer>(format, std::move(out), pageCount, look, module, standardOutput)) {}
// Defined here because unique_ptr needs the complete Writer to delete it.
PageFiles::~PageFiles() = default;
void PageFiles::Page(const PrintedPage& page) { writer_->Page(page); }
std::vector<fs::path> PageFiles::Finish() { return writer_->Finish(); }

}  // namespace tagsmith::render
