#pragma once
// The pages a page printer would get, written as files to look at: PDF (all pages, at
// their paper size) or PNG (a file a page, numbered as the strip's pages are). Pages are
// handed over one at a time, as they are made, and not kept.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "render/CairoPages.h"

namespace tagsmith::render {

class RasterPageWriter {
 public:
  // `pageCount` pages will come (it names the PNG files). Throws std::runtime_error
  // naming the file when it cannot be written.
  RasterPageWriter(PageFileFormat format, const std::filesystem::path& out, std::size_t pageCount);
  ~RasterPageWriter();
  RasterPageWriter(const RasterPageWriter&) = delete;
  RasterPageWriter& operator=(const RasterPageWriter&) = delete;

  // One page of width x height pixels, read a row at a time through page.Line(y, out)
  // (1 = ink, the leftmost pixel in bit 7).
  template <class Page>
  void Add(const Page& page, int width, int height, int xDpi, int yDpi) {
    std::vector<std::uint8_t> line(static_cast<std::size_t>(width + 7) / 8);
    Begin(width, height, xDpi, yDpi);
    for (int y = 0; y < height; ++y) {
      page.Line(y, line.data());
      Row(y, line.data());
    }
    End();
  }
  // The files written; every one appears only now.
  std::vector<std::filesystem::path> Finish();

 private:
  void Begin(int width, int height, int xDpi, int yDpi);
  void Row(int y, const std::uint8_t* bits);
  void End();
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tagsmith::render
