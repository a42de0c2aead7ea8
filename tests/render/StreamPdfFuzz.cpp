// libFuzzer target for the whole preview to PDF: any bytes, each run judged as the
// command judges it, cut into pages and written as a PDF, with the command's limit of
// 2,000 pages.
#include <cstddef>
#include <cstdint>
#include <span>

#include "render/PageFiles.h"
#include "render/PageLayout.h"
#include "render/StreamReader.h"


namespace {

using namespace tagsmith;
using namespace tagsmith::render;

constexpr std::size_t MaxPages = 2000;

class Discard : public ByteSink {
 public:
  bool Write(const unsigned char*, std::size_t size) override {
    written += size;
    return true;
  }
  std::size_t written = 0;
};

class CountPages : public PageSink {
 public:
  void Page(const PrintedPage&) override { ++pages; }
  std::size_t pages = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  CountPages count;
  {
    Pager pager(10, count);
    StreamReader reader(std::nullopt, pager);
    reader.Feed(bytes);
    reader.Finish();
    pager.Finish();
  }
  if (count.pages == 0 || count.pages > MaxPages) return 0;
  Discard out;
  PageFiles files(PageFileFormat::Pdf, "-", count.pages, PageLook{}, nullptr, &out);
  Pager pager(10, files);
  StreamReader reader(std::nullopt, pager);
  reader.Feed(bytes);
  const StreamOutcome outcome = reader.Finish();
  pager.Finish();
  if (pager.Pages() != count.pages) __builtin_trap();
  if (!files.Finish().empty() || out.written == 0) __builtin_trap();
  (void)outcome;
  return 0;
}
