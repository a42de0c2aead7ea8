/*
 * Turns a library's records into picture files and a list of their names. ExtractLibrary drops the
 * hidden records, has SafeFileStems find a distinct file name for each one left, unpacks each
 * bitmap with PictureOfGraphic and encodes it as PNG or PBM. PNG encoding runs through
 * stb_image_write, with Compress below put in as its deflate step. The checks for files already
 * there come before the first write, the pictures are written in parallel, and the name list comes
 * last, once every picture has succeeded.
 */
#include "libtool/Extract.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>

#include "libtool/LibraryNames.h"
#include "libtool/Pbm.h"
#include "libtool/Parallel.h"
#include "render/DotGrid.h"

#include <zlib.h>

#include <cstdlib>

namespace tagsmith::libtool::png {
// zlib in place of the writer's own compressor, which sets up a large table for every
// picture. A graphic's picture is small and only black and white: a small window, little
// memory and the fastest level suffice.
constexpr int WindowBits = 10;
constexpr int MemoryLevel = 4;
// Has the signature stb_image_write expects of its compressor. The writer releases the returned
// buffer with free, so it must come from malloc, and a null return makes it give up on the
// picture.
inline unsigned char* Compress(unsigned char* data, int length, int* outLength, int /*quality*/) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, WindowBits, MemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK)
    return nullptr;
  // The bound covers the worst case for this length, so one deflate call with Z_FINISH can write
  // the whole stream and no loop is needed.
  const uLong bound = deflateBound(&stream, static_cast<uLong>(length));
  auto* out = static_cast<unsigned char*>(std::malloc(bound));
  stream.next_in = data;
  stream.avail_in = static_cast<uInt>(length);
  stream.next_out = out;
  stream.avail_out = static_cast<uInt>(bound);
  // A failed malloc is caught here, before deflate could write to it. Only Z_STREAM_END means that
  // the stream is complete.
  const bool done = out && deflate(&stream, Z_FINISH) == Z_STREAM_END;
  *outLength = static_cast<int>(stream.total_out);
  deflateEnd(&stream);
  if (!done) {
    std::free(out);
    return nullptr;
  }
  return out;
}
}  // namespace tagsmith::libtool::png

// The only place the PNG writer is compiled.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
// Must be defined before the include, since the writer's implementation picks its compressor while
// it is being compiled.
#define STBIW_ZLIB_COMPRESS tagsmith::libtool::png::Compress
#include <stb/stb_image_write.h>

namespace fs = std::filesystem;

namespace tagsmith::libtool {
namespace {

constexpr int GraphicWidthDots = 88;
constexpr int GraphicHeightDots = 52;
// 360 pixels an inch: a whole number of pixels for a dot both ways.
constexpr int PrintedPixelsPerInch = 360;
constexpr int PrintedDotWidth = PrintedPixelsPerInch / DotsPerInchAcross;
constexpr int PrintedDotHeight = PrintedPixelsPerInch / DotsPerInchDown;
constexpr std::string_view FallbackStem = "GRAPHIC";
constexpr int GreyChannels = 1;

void AppendBytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// The stream is closed before it is tested, so an error that shows only when the last buffered
// bytes are flushed is reported too, as is a file that never opened.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw LibraryError(path, "cannot be written");
}

}  // namespace

GreyPicture PictureOfGraphic(const GraphicBitmap& bitmap, bool asPrinted) {
  const int across = asPrinted ? PrintedDotWidth : 1;
  const int down = asPrinted ? PrintedDotHeight : 1;
  GreyPicture picture(GraphicWidthDots * across, GraphicHeightDots * down);
  for (int y = 0; y < GraphicHeightDots; ++y)
    for (int x = 0; x < GraphicWidthDots; ++x) {
      // A row is 88 / 8 = 11 bytes and the highest bit is the leftmost dot: x = 10, y = 2 is byte
      // 2 * 11 + 1 = 23, mask 0x80 >> 2 = 0x20. Clear bits are skipped, so their pixels keep the
      // level a new picture starts with.
      if (!(bitmap[static_cast<std::size_t>(y * (GraphicWidthDots / 8) + x / 8)] & (0x80 >> (x % 8)))) continue;
      // As printed, the dot at (1, 1) fills columns 3 to 5 and rows 5 to 9; otherwise both loops
      // run once.
      for (int dy = 0; dy < down; ++dy)
        for (int dx = 0; dx < across; ++dx) picture.At(x * across + dx, y * down + dy) = Black;
    }
  return picture;
}

std::string EncodePng(const GreyPicture& picture) {
  std::string png;
  stbi_write_png_to_func(AppendBytes, &png, picture.width, picture.height, GreyChannels, picture.pixels.data(),
                         picture.width);
  return png;
}

// The stems come back in the order of the names, one for each, so callers can pair them by index.
std::vector<std::string> SafeFileStems(const std::vector<std::string>& names) {
  std::vector<std::string> stems;
  std::set<std::string> taken;
  // Stems that come straight from a name are kept for it, so a numbered one never takes them.
  std::vector<std::string> plain;
  for (const std::string& name : names) {
    std::string stem;
    for (char c : TrimmedName(name)) {
      // "A&B C" becomes "AB_C". The cast matters because isalnum is undefined for negative values,
      // which a plain char may hold.
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') stem.push_back(c);
      else if (c == ' ' || c == '\0') stem.push_back('_');
    }
    while (!stem.empty() && stem.front() == '_') stem.erase(0, 1);
    if (stem.empty()) stem = FallbackStem;
    plain.push_back(stem);
  }
  std::set<std::string> reserved;
  for (const std::string& stem : plain) reserved.insert(LowerCase(stem));
  for (const std::string& stem : plain) {
    std::string chosen = stem;
    // For STAR, STAR, STAR-2 the second name skips STAR-2, which is reserved for the third, and
    // becomes STAR-3. A stem is not held back by its own reservation, hence the test against stem.
    for (int n = 2; taken.contains(LowerCase(chosen)) || (chosen != stem && reserved.contains(LowerCase(chosen))); ++n)
      chosen = stem + "-" + std::to_string(n);
    taken.insert(LowerCase(chosen));
    stems.push_back(chosen);
  }
  return stems;
}

ExtractResult ExtractLibrary(const LibraryContents& contents, LibraryKind kind, const fs::path& folder,
                             const ExtractOptions& options) {
  const std::vector<std::string> records = SplitNameRecords(contents.names);
  ExtractResult result;
  std::vector<std::string> shown;
  std::vector<std::size_t> numbers;
  for (std::size_t k = 0; k < records.size(); ++k) {
    if (IsHiddenRecord(records[k])) {
      result.hidden.push_back(k);
      continue;
    }
    shown.push_back(records[k]);
    // Hidden records make the index in shown differ from the record number; numbers leads back to
    // the record that holds the bitmap.
    numbers.push_back(k);
  }
  const std::vector<std::string> stems = SafeFileStems(shown);
  const std::string extension = options.format == PictureFileFormat::Png ? ".png" : ".pbm";
  for (const std::string& stem : stems) result.pictures.push_back(folder / (stem + extension));
  const fs::path list = folder / NameListFile;

  std::error_code error;
  if (fs::exists(folder, error) && !fs::is_directory(folder, error)) throw LibraryError(folder, "is not a folder");
  if (!options.replace) {
    std::vector<fs::path> all = result.pictures;
    all.push_back(list);
    // symlink_status does not follow links, so a link whose target is gone also counts as a file
    // already there.
    for (const fs::path& path : all)
      if (fs::exists(fs::symlink_status(path, error)))
        throw LibraryError(path, "is already there (--force replaces it)");
  }
  fs::create_directories(folder, error);
  if (error) throw LibraryError(folder, "cannot be made: " + error.message());

  // Each task writes only its own element, so no lock is needed, and the failure reported is the
  // first in library order, whichever task ended first.
  std::vector<std::string> failures(shown.size());
  ForEachInParallel(shown.size(), [&](std::size_t k) {
    try {
      const GreyPicture picture = PictureOfGraphic(BitmapAt(contents.graphics, kind, numbers[k]), options.asPrinted);
      WriteFile(result.pictures[k], options.format == PictureFileFormat::Png ? EncodePng(picture) : EncodePbm(picture));
    } catch (const std::exception& error) {
      failures[k] = error.what();
    }
  });
  for (const std::string& failure : failures)
    if (!failure.empty()) throw LibraryError(failure);
  std::string names;
  for (std::size_t k = 0; k < shown.size(); ++k) {
    // A NUL inside a name reads as a blank everywhere, and make refuses it.
    std::string name = TrimmedName(shown[k]);
    bool replaced = false;
    for (char& c : name) {
      if (c == '\0') c = ' ';
      // Bytes from 128 up are kept whether char is signed or not. A line end must go, or one name
      // would read back as two: "A\nB" is written as "A_B".
      if ((c > 0 && c < ' ') || c == '\x7F') c = '_', replaced = true;
    }
    if (replaced) result.controlsReplaced.push_back(numbers[k]);
    names += name + "\n";
  }
  WriteFile(list, names);
  return result;
}

}  // namespace tagsmith::libtool
