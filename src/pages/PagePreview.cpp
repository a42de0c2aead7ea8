#include "pages/PagePreview.h"

#include <cups/raster.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <optional>

#include "pages/IppPrinter.h"
#include "pages/LabelPager.h"
#include "pages/PageRaster.h"
#include "pages/SheetLayout.h"
#include "render/PendingFile.h"
#include "render/PdfPages.h"

namespace tagsmith::pages {
namespace {

namespace fs = std::filesystem;
constexpr const char* PwgRasterFormat = "image/pwg-raster";
constexpr const char* RasterType = "black_1";

std::string Extension(const std::string& output) {
  std::string extension = fs::path(output).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// Where the pages go: a PDF to look at, or the raster a printer would be sent.
class PageOutput {
 public:
  explicit PageOutput(const std::string& output) : output_(output), file_(output) {
    if (Extension(output) == ".pwg") {
      raster_ = cupsRasterOpenIO(&PageOutput::RasterOut, this, CUPS_RASTER_WRITE_PWG);
      if (!raster_) throw std::runtime_error(output + ": cannot be written");
    } else {
      pdf_.emplace(file_);
    }
  }
  ~PageOutput() {
    if (raster_) cupsRasterClose(raster_);
  }
  PageOutput(const PageOutput&) = delete;
  PageOutput& operator=(const PageOutput&) = delete;

  template <class Page>
  void Add(cups_page_header2_t header, const Page& page) {
    const PageSize& size = page.Size();
    if (pdf_) {
      // The page's pixels as the cells of one 1-bit image, each a pixel's size.
      DotGrid pixels(size.width, size.height);
      for (int y = 0; y < size.height; ++y) page.Line(y, pixels.Row(y));
      render::PdfPageFrame frame;
      frame.dotWidthPoints = 72.0 / size.xDpi;
      frame.dotHeightPoints = 72.0 / size.yDpi;
      frame.outline = false;
      if (!pdf_->AddPage(pixels, frame)) throw std::runtime_error(output_ + ": cannot be written");
      return;
    }
    if (!cupsRasterWriteHeader2(raster_, &header)) throw std::runtime_error(output_ + ": cannot be written");
    std::vector<std::uint8_t> line(header.cupsBytesPerLine);
    for (int y = 0; y < size.height; ++y) {
      page.Line(y, line.data());
      if (cupsRasterWritePixels(raster_, line.data(), header.cupsBytesPerLine) == 0)
        throw std::runtime_error(output_ + ": cannot be written");
    }
  }

  std::vector<std::string> Finish() {
    if (pdf_ && !pdf_->Finish()) throw std::runtime_error(output_ + ": cannot be written");
    if (raster_) {
      cupsRasterClose(raster_);
      raster_ = nullptr;
    }
    file_.Commit();
    return {output_};
  }

 private:
  static ssize_t RasterOut(void* context, unsigned char* data, size_t length) {
    return static_cast<PageOutput*>(context)->file_.Write(data, length) ? static_cast<ssize_t>(length) : -1;
  }

  std::string output_;
  render::PendingFile file_;
  std::optional<render::PdfPages> pdf_;
  cups_raster_t* raster_ = nullptr;
};

}  // namespace

bool PreviewPages(const PagePreviewRequest& request, const std::vector<std::uint8_t>& stream,
                  std::vector<std::string>& written, std::string& why) {
  // A printer that has the media named ready and prints at the preview's resolution.
  PrinterFacts facts;
  facts.formats = {PwgRasterFormat};
  facts.rasterTypes = {RasterType};
  facts.resolutions = {{request.dotsPerInch, request.dotsPerInch}};
  if (request.media) {
    const auto media = MediaFromName(*request.media);
    if (!media) {
      why = *request.media + " is not a PWG size name (such as na_letter_8.5x11in or oe_address-label_1.25x3.5in)";
      return false;
    }
    facts.ready = {*media};
  }
  const auto plan = PlanSheetPages(facts, request.media, request.sheet, why);
  if (!plan) return false;

  // The pages are counted first (a run that prints nothing leaves OUT as it was), then
  // made one at a time, as a printer is sent them.
  std::size_t labels = 0;
  {
    LabelPager counter([&](const DotGrid&) { ++labels; });
    counter.Feed(stream);
    counter.Finish();
  }
  const std::size_t pages = plan->sheet ? plan->sheet->Pages(labels) : labels;
  if (pages == 0) return true;

  pwg_media_t media{plan->pages.placement.media.name.c_str(), nullptr, nullptr, plan->pages.placement.media.width,
                    plan->pages.placement.media.length};
  cups_page_header2_t header;
  if (!cupsRasterInitPWGHeader(&header, &media, RasterType, plan->pages.xDpi, plan->pages.yDpi, "one-sided", nullptr)) {
    why = cupsLastErrorString();
    return false;
  }
  const PageSize size{static_cast<int>(header.cupsWidth), static_cast<int>(header.cupsHeight), plan->pages.xDpi,
                      plan->pages.yDpi};
  try {
    PageOutput output(request.output);
    std::optional<SheetPage> sheet;
    if (plan->sheet) sheet.emplace(size, *plan->sheet);
    LabelPager pager([&](const DotGrid& label) {
      if (sheet) {
        if (sheet->Add(label)) {
          output.Add(header, *sheet);
          sheet->Next();
        }
        return;
      }
      PageRaster page(size, plan->pages.placement);
      page.Draw(label);
      output.Add(header, page);
    });
    pager.Feed(stream);
    pager.Finish();
    if (sheet && !sheet->Empty()) output.Add(header, *sheet);
    written = output.Finish();
  } catch (const std::exception& error) {
    why = error.what();
    return false;
  }
  return true;
}

}  // namespace tagsmith::pages
