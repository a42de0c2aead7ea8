#include "pages/PagePreview.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <optional>

#include "pages/IppPrinter.h"
#include "pages/PageDocument.h"
#include "pages/LabelPager.h"
#include "pages/PageRaster.h"
#include "pages/SheetLayout.h"
#include "render/PageFiles.h"
#include "render/PendingFile.h"

namespace tagsmith::pages {
namespace {

namespace fs = std::filesystem;

std::string Extension(const std::string& output) {
  std::string extension = fs::path(output).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

std::optional<PageFormat> FormatFor(const std::string& output) {
  const std::string extension = Extension(output);
  if (extension == ".pwg") return PageFormat::PwgRaster;
  if (extension == ".pdf") return PageFormat::Pdf;
  if (extension == ".png") return PageFormat::Png;
  return std::nullopt;
}

// Where the pages go: the document a printer of that format would be sent, in files.
// A format of one page a document gets a file for each page, numbered beside OUT when
// there are several (labels-01.png, ...); each file appears once complete.
class PageOutput {
 public:
  PageOutput(const std::string& output, const DocumentSetup& setup, std::size_t pages)
      : setup_(setup), names_(render::PageFileNames(render::PageFileFormat::Png, output, pages)) {
    if (!OnePagePerDocument(setup.format)) names_ = {output};
  }

  void Add(const PageLines& page) {
    if (!writer_) Open();
    if (!writer_->AddPage(page)) Failed();
    if (OnePagePerDocument(setup_.format)) Close();
  }

  std::vector<std::string> Finish() {
    if (writer_) Close();
    return written_;
  }

 private:
  void Open() {
    file_.emplace(names_.at(std::min(written_.size(), names_.size() - 1)));
    writer_ = MakePageWriter(setup_, *file_);
  }
  void Close() {
    const bool done = writer_->Finish();
    writer_.reset();
    if (!done) Failed();
    file_->Commit();
    written_.push_back(names_.at(std::min(written_.size(), names_.size() - 1)).string());
    file_.reset();
  }
  [[noreturn]] void Failed() const {
    throw std::runtime_error(names_.at(std::min(written_.size(), names_.size() - 1)).string() + ": cannot be written");
  }

  DocumentSetup setup_;
  std::vector<fs::path> names_;
  std::optional<render::PendingFile> file_;
  std::unique_ptr<PageDocumentWriter> writer_;  // writes into file_
  std::vector<std::string> written_;
};

}  // namespace

bool PreviewPages(const PagePreviewRequest& request, const std::vector<std::uint8_t>& stream,
                  std::vector<std::string>& written, std::string& why) {
  // A printer that takes the format OUT is in, has the media named ready and prints at
  // the preview's resolution.
  const std::optional<PageFormat> format = FormatFor(request.output);
  if (!format) {
    why = request.output + ": OUT must end in .pdf, .png or .pwg";
    return false;
  }
  PrinterFacts facts;
  facts.formats = {MimeTypeOf(*format)};
  facts.rasterTypes = {"black_1"};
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

  try {
    const DocumentSetup setup = plan->pages.Document();
    const PageSize size = DocumentPageSize(setup);
    PageOutput output(request.output, setup, pages);
    std::optional<SheetPage> sheet;
    if (plan->sheet) sheet.emplace(size, *plan->sheet);
    LabelPager pager([&](const DotGrid& label) {
      if (sheet) {
        if (sheet->Add(label)) {
          output.Add(LinesOf(*sheet));
          sheet->Next();
        }
        return;
      }
      PageRaster page(size, plan->pages.placement);
      page.Draw(label);
      output.Add(LinesOf(page));
    });
    pager.Feed(stream);
    pager.Finish();
    if (sheet && !sheet->Empty()) output.Add(LinesOf(*sheet));
    written = output.Finish();
  } catch (const std::exception& error) {
    why = error.what();
    return false;
  }
  return true;
}

}  // namespace tagsmith::pages
