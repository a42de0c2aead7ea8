// The library tool over real files: 1,000 PNG pictures of 640 x 480 made into one
// library, and list, check, extract and a catalogue of a library of 10,000 graphics.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "LibraryFixture.h"
#include "TempDir.h"
#include "commands/Command.h"
#include "commands/LibCommand.h"
#include "libtool/Extract.h"
#include "libtool/LibraryEdit.h"

namespace tagsmith {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WriteBytes;

constexpr int Pictures = 1000;
// Only ten different pictures are drawn and encoded; the files repeat them in turn, so P0.png,
// P10.png and P20.png hold the same bytes.
constexpr int PictureVariants = 10;
constexpr int PictureWidth = 640;
constexpr int PictureHeight = 480;
constexpr int LibraryGraphics = 10000;

// A drawing as people make them: a shaded ground with dark rings and bars, anti-aliased.
libtool::GreyPicture Drawing(int variant) {
  libtool::GreyPicture picture(PictureWidth, PictureHeight);
  // Over variants 0 to 9 the centre moves from 200 to 425 and the radius grows from 120 to 165, so
  // the ring with its 12-dot edge reaches at most column 602 and row 417 and stays inside the
  // picture.
  const double cx = 200 + 25 * variant, cy = 240, radius = 120 + 5 * variant;
  for (int y = 0; y < PictureHeight; ++y)
    for (int x = 0; x < PictureWidth; ++x) {
      const double ground = 180 + 60.0 * x / PictureWidth;
      const double ring = std::abs(std::hypot(x - cx, y - cy) - radius);
      // Darkest on the circle itself and lighter with distance: 20 at 0 dots, 70 at 5, just under
      // 140 at the edge of the band, then the ground.
      double level = ring < 12 ? 20 + 10 * ring : ground;
      // Integer division makes columns 40 dots wide, and every fifth one is a bar below row 300,
      // drawn over the ring. Variant 0 has bars starting at x = 0, 200, 400 and 600; each further
      // variant shifts them one column to the left.
      if ((x / 40 + variant) % 5 == 0 && y > 300) level = 40;
      picture.At(x, y) = static_cast<std::uint8_t>(std::clamp(level, 0.0, 255.0));
    }
  return picture;
}

// Runs the command inside this process and returns its status. The streams are new for each call,
// so output is collected in memory and does not pile up from one iteration to the next.
int Run(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  std::istringstream in;
  CommandIo io{args, in, out, err, Environment::OfProcess(), {}};
  return RunLibCommand(io);
}

struct BigLibrary {
  BigLibrary() {
    std::vector<libtool::NewGraphic> graphics;
    for (int k = 0; k < LibraryGraphics; ++k) {
      libtool::NewGraphic graphic;
      graphic.name = "GRAPHIC" + std::to_string(k);
      // The cast keeps the low eight bits, so bitmaps repeat every 256 graphics: byte 0 of graphic
      // 300 is 44, as in graphic 44. The names still differ.
      for (std::size_t b = 0; b < graphic.bitmap.size(); ++b) graphic.bitmap[b] = static_cast<std::uint8_t>(b * 7 + k);
      graphics.push_back(graphic);
    }
    const libtool::LibraryContents contents = libtool::BuildContents(graphics, LibraryKind::PrintShop, ' ');
    WriteBytes(folder.path(), "GRBIG.DAT", contents.graphics);
    WriteBytes(folder.path(), "GRBIG.NAM", contents.names);
  }
  std::string Library() const { return (folder.path() / "GRBIG.DAT").string(); }
  // As a member it exists before the constructor's body writes the two files into it, and the path
  // from Library() depends on it.
  TempDir folder;
};

void MakeFrom1000Pngs(benchmark::State& state) {
  TempDir folder;
  std::vector<std::string> args = {"lib", "make", (folder.path() / "GRMANY.DAT").string()};
  std::vector<std::string> encoded;
  // Drawing, encoding and writing the input files all happen before the loop, so the measured time
  // starts with the files on disk.
  for (int v = 0; v < PictureVariants; ++v) encoded.push_back(libtool::EncodePng(Drawing(v)));
  for (int k = 0; k < Pictures; ++k) {
    const std::string file = "P" + std::to_string(k) + ".png";
    WriteBytes(folder.path(), file, encoded[static_cast<std::size_t>(k % PictureVariants)]);
    args.push_back((folder.path() / file).string());
  }
  for (auto _ : state)
    if (Run(args) != 0) state.SkipWithError("make failed");
}
// Real time counts the waits for the disk as well, which the CPU time of this thread would leave
// out.
BENCHMARK(MakeFrom1000Pngs)->Unit(benchmark::kMillisecond)->UseRealTime();

// Builds a new library for each call, outside the measured loop, then runs the same words in every
// iteration and compares the status with `expected`.
void Command(benchmark::State& state, const std::vector<std::string>& extra, int expected) {
  BigLibrary library;
  TempDir out;
  std::vector<std::string> args = {"lib"};
  for (std::string arg : extra) {
    if (arg == "LIB") arg = library.Library();
    // LIB must be the whole word, but OUT is replaced as a prefix, so "OUT/catalogue.pdf" becomes
    // a file in the temporary folder. An argument that merely begins with OUT would be changed
    // too.
    if (arg.starts_with("OUT")) arg.replace(0, 3, out.path().string());
    args.push_back(arg);
  }
  for (auto _ : state)
    if (Run(args) != expected) state.SkipWithError("the command failed");
}

void List10000(benchmark::State& state) { Command(state, {"list", "LIB"}, 0); }
BENCHMARK(List10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void ListJson10000(benchmark::State& state) { Command(state, {"list", "--json", "LIB"}, 0); }
BENCHMARK(ListJson10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void Check10000(benchmark::State& state) { Command(state, {"check", "LIB"}, 0); }
BENCHMARK(Check10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The OUT folder is shared by all iterations of a call, so later ones run over what the first one
// left there.
void Extract10000(benchmark::State& state) { Command(state, {"extract", "--force", "LIB", "OUT"}, 0); }
BENCHMARK(Extract10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void SheetPdf10000(benchmark::State& state) { Command(state, {"sheet", "LIB", "-o", "OUT/catalogue.pdf"}, 0); }
BENCHMARK(SheetPdf10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tagsmith
