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
#include "render/RasterPages.h"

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

// Where the pages go: the picture files, or the raster a printer would be sent.
class PageOutput {
 public:
  PageOutput(const std::string& output, std::size_t pages) : output_(output) {
    const std::string extension = Extension(output);
    if (extension == ".pwg") {
      file_.emplace(output);
      stream_ = std::fopen(file_->Temporary().c_str(), "wb");
      if (!stream_) throw std::runtime_error(output + ": cannot be written");
      raster_ = cupsRasterOpen(fileno(stream_), CUPS_RASTER_WRITE_PWG);
      if (!raster_) throw std::runtime_error(output + ": cannot be written");
    } else {
      writer_.emplace(extension == ".png" ? render::PageFileFormat::Png : render::PageFileFormat::Pdf, output, pages);
    }
  }
  ~PageOutput() {
    if (raster_) cupsRasterClose(raster_);
    if (stream_) std::fclose(stream_);
  }

  template <class Page>
  void Add(cups_page_header2_t header, const Page& page) {
    const PageSize& size = page.Size();
    if (writer_) {
      writer_->Add(page, size.width, size.height, size.xDpi, size.yDpi);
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
    std::vector<std::string> names;
    if (writer_) {
      for (const fs::path& name : writer_->Finish()) names.push_back(name.string());
      return names;
    }
    cupsRasterClose(raster_);
    raster_ = nullptr;
    const bool flushed = std::fflush(stream_) == 0;
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (!flushed || !closed) throw std::runtime_error(output_ + ": cannot be written");
    file_->Commit();
    return {output_};
  }

 private:
  std::string output_;
  std::optional<render::RasterPageWriter> writer_;
  std::optional<render::PendingFile> file_;
  std::FILE* stream_ = nullptr;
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

  // The pages are counted first (PNG files are numbered by the count), then made one at
  // a time, as a printer is sent them.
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
    PageOutput output(request.output, pages);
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
