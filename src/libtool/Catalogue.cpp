/*
 * Lays a library's graphics out on pages and has the drawing module, loaded on demand, paint them
 * as one PDF or as a PNG per page. WriteCatalogue opens the module first, then SheetPages splits
 * the name records by the layout's page capacity and pairs each with its bitmap. The module writes
 * through a SheetFile, which holds the output under a temporary name until PutInPlace renames it.
 * Failures come out as LibraryError, and the SheetFile's destructor then clears away the
 * unfinished file.
 */
#include "libtool/Catalogue.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "core/StringTools.h"
#include "host/OnDemandModule.h"
#include "libtool/LibraryNames.h"
#include "libtool/SheetGeometry.h"
#include "render/DrawingModule.h"

namespace fs = std::filesystem;

namespace tagsmith::libtool {
namespace {

using namespace sheet;
using render::ByteSink;
using render::DrawingModule;
using render::SheetGraphic;
using render::SheetLayout;
using render::SheetPage;

// Sizes are in points, 72 to the inch: 612 x 792 is 8.5 x 11 inches.
constexpr double LetterWidth = 612, LetterHeight = 792;
constexpr double A4Width = 595.28, A4Height = 841.89;
constexpr std::string_view PngEnding = ".png";
constexpr std::string_view PdfEnding = ".pdf";
constexpr std::string_view TemporarySuffix = ".part-";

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

// The temporary file lies in the target's own directory so that the rename stays within one file
// system. The process id keeps two runs apart: sheet.pdf becomes .sheet.pdf.part-4711 in process
// 4711.
fs::path TemporaryFor(const fs::path& target) {
  return target.parent_path() /
         ("." + target.filename().string() + std::string(TemporarySuffix) + std::to_string(static_cast<long>(::getpid())));
}

// A file written beside its target, put in place only when complete; one that failed is dropped.
class SheetFile : public ByteSink {
 public:
  explicit SheetFile(fs::path target) : target_(std::move(target)), temporary_(TemporaryFor(target_)) {
    // A failed open is not reported here: Write then returns false, and PutInPlace throws.
    file_ = std::fopen(temporary_.c_str(), "wb");
  }
  ~SheetFile() override {
    if (file_ != nullptr) std::fclose(file_);
    if (!done_) {
      std::error_code ignored;
      fs::remove(temporary_, ignored);
    }
  }
  bool Write(const unsigned char* data, std::size_t size) override {
    return file_ != nullptr && std::fwrite(data, 1, size, file_) == size;
  }
  // Throws LibraryError with `error`, or when the file cannot be finished.
  void PutInPlace(std::string error) {
    if (file_ == nullptr && error.empty()) error = "cannot be created";
    // The close comes before the test of `error`, so the file is closed even after a failed
    // drawing. Its result counts because buffered data may only reach the disk now.
    if (file_ != nullptr && std::fclose(file_) != 0 && error.empty()) error = "cannot be written";
    // Cleared whether or not the close succeeded, so the destructor cannot close the file a second
    // time.
    file_ = nullptr;
    std::error_code renamed;
    if (error.empty()) fs::rename(temporary_, target_, renamed);
    if (renamed) error = renamed.message();
    // Throwing leaves done_ false, which makes the destructor remove the temporary file.
    if (!error.empty()) throw LibraryError(target_, "cannot be written: " + error);
    done_ = true;
  }

 private:
  fs::path target_;
  fs::path temporary_;
  std::FILE* file_ = nullptr;
  bool done_ = false;
};

// The pages' words and graphics, for the drawing module to paint.
// The bitmaps are kept in `bitmaps`, which the pages point into.
std::vector<SheetPage> SheetPages(const LibraryPaths& paths, const LibraryContents& contents, Paper paper,
                                  std::vector<GraphicBitmap>& bitmaps) {
  const std::vector<std::string> records = SplitNameRecords(contents.names);
  bitmaps.clear();
  // Room for all bitmaps is taken beforehand: the pages keep pointers from data(), and a push_back
  // that reallocated could leave them dangling.
  bitmaps.reserve(records.size());
  const std::size_t perPage = static_cast<std::size_t>(LayoutFor(paper).PerPage());
  // Rounds up, so with 40 to a page 81 records need (81 + 39) / 40 = 3 pages. An empty library
  // still gets one page with its heading.
  const std::size_t pageCount = std::max<std::size_t>(1, (records.size() + perPage - 1) / perPage);
  const std::string title = CatalogueHeading(paths, records.size());
  std::vector<SheetPage> pages(pageCount);
  for (std::size_t page = 0; page < pageCount; ++page) {
    pages[page].title = title;
    pages[page].pageNumber = "page " + std::to_string(page + 1) + " of " + std::to_string(pageCount);
    const std::size_t end = std::min(records.size(), (page + 1) * perPage);
    for (std::size_t k = page * perPage; k < end; ++k) {
      const std::string& record = records[k];
      bitmaps.push_back(BitmapAt(contents.graphics, paths.kind, k));
      pages[page].graphics.push_back(SheetGraphic{
          bitmaps.back().data(), ShownName(record), "#" + std::to_string(k + 1) + (IsHiddenRecord(record) ? " (hidden)" : "")});
    }
  }
  return pages;
}

// Pages count from 0 here: page 0 keeps the output name, page 1 of sheet.png becomes sheet-2.png.
fs::path PngPage(const fs::path& output, int page) {
  if (page == 0) return output;
  return output.parent_path() / (output.stem().string() + "-" + std::to_string(page + 1) + output.extension().string());
}

}  // namespace

CatalogueLayout LayoutFor(Paper paper) {
  const PaperSize size = SizeOf(paper);
  // The cast drops a part row, so only rows that fit whole between the margins and below the
  // header count.
  return {Columns, static_cast<int>((size.height - 2 * Margin - HeaderHeight) / CellHeight)};
}

bool IsCatalogueFile(const fs::path& output) {
  const std::string ending = LowerEnding(output);
  return ending == PdfEnding || ending == PngEnding;
}

std::vector<fs::path> WriteCatalogue(const LibraryPaths& paths, const LibraryContents& contents, const fs::path& output,
                                     const CatalogueOptions& options) {
  std::string error;
  const DrawingModule* module = OpenModule<DrawingModule>(render::DrawingModuleName, render::DrawingModuleEntry,
                                                          render::DrawingModuleVersion, error);
  if (module == nullptr) throw LibraryError(output, "cannot be drawn: " + error);
  // Declared outside SheetPages because the pages point into it; it has to live until the last
  // page is drawn.
  std::vector<GraphicBitmap> bitmaps;
  const std::vector<SheetPage> pages = SheetPages(paths, contents, options.paper, bitmaps);
  const PaperSize size = SizeOf(options.paper);
  const SheetLayout layout{size.width, size.height, Columns};
  std::vector<fs::path> written;
  if (LowerEnding(output) == PdfEnding) {
    SheetFile file(output);
    // The argument is evaluated first, so the module has finished writing before PutInPlace closes
    // and renames the file.
    file.PutInPlace(module->writeSheetPdf(layout, pages, file));
    written.push_back(output);
    return written;
  }
  // Any ending other than .pdf ends up here. Pages are put in place one at a time, so if the third
  // fails the first two remain.
  for (std::size_t page = 0; page < pages.size(); ++page) {
    const fs::path target = PngPage(output, static_cast<int>(page));
    SheetFile file(target);
    const std::string failed = module->writeSheetPng(layout, pages[page], options.pixelsPerInch, file);
    // Compared with the module's exact wording; if the two texts drift apart, the case falls
    // through to PutInPlace and is reported as a write failure.
    if (failed == "the page is too large") throw LibraryError(target, "cannot be made: the page is too large");
    file.PutInPlace(failed);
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
