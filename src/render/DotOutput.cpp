#include "render/DotOutput.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "render/PendingFile.h"

namespace tagsmith::render {
namespace {

const std::string PbmMagic = "P4\n";
const std::string CannotWriteText = ": cannot be written";

void PutDots(DotGrid& grid, const LabelDots& dots, int top) {
  for (const Dot& dot : dots) grid.Set(dot.x / UnitsPerDotColumn, top + dot.y / UnitsPerDotRow);
}

// The P4 rows of one label: each row packed 8 dots to a byte, leftmost in bit 7.
std::string PackedRows(const LabelDots& dots) {
  constexpr int RowBytes = (LabelGridColumns + 7) / 8;
  std::string rows(static_cast<std::size_t>(RowBytes) * LabelGridRows, '\0');
  const DotGrid grid = LabelGrid(dots);
  for (int y = 0; y < grid.height; ++y)
    for (int x = 0; x < grid.width; ++x)
      if (grid.At(x, y)) rows[static_cast<std::size_t>(y * RowBytes + x / 8)] |= static_cast<char>(0x80 >> (x % 8));
  return rows;
}

}  // namespace

DotGrid LabelGrid(const LabelDots& dots) {
  DotGrid grid(LabelGridColumns, LabelGridRows);
  PutDots(grid, dots, 0);
  return grid;
}

DotGrid StripGrid(const DotStrip& strip, std::size_t first, std::size_t count) {
  DotGrid grid(LabelGridColumns, static_cast<int>(count) * LabelGridRows);
  for (std::size_t i = 0; i < count && first + i < strip.LabelCount(); ++i)
    PutDots(grid, strip.Label(first + i), static_cast<int>(i) * LabelGridRows);
  return grid;
}

bool WriteStripPbm(const DotStrip& strip, std::ostream& out) {
  out << PbmMagic << LabelGridColumns << ' ' << strip.LabelCount() * LabelGridRows << '\n';
  std::vector<std::string> packed;
  packed.reserve(strip.contents.size());
  for (const LabelDots& dots : strip.contents) packed.push_back(PackedRows(dots));
  for (std::uint32_t content : strip.labels) out.write(packed[content].data(), static_cast<std::streamsize>(packed[content].size()));
  out.flush();
  return static_cast<bool>(out);
}

void WriteStripPbmFile(const DotStrip& strip, const std::filesystem::path& out) {
  PendingFile file(out);
  {
    std::ofstream stream(file.Temporary(), std::ios::binary);
    if (!stream) throw std::runtime_error(out.string() + ": " + std::strerror(errno));
    if (!WriteStripPbm(strip, stream)) throw std::runtime_error(out.string() + CannotWriteText);
    stream.close();
    if (!stream) throw std::runtime_error(out.string() + CannotWriteText);
  }
  file.Commit();
}

}  // namespace tagsmith::render
