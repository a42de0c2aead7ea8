// Loading the last graphic of a library of 10,000 over real files, with the real
// terminal behind every quit check.
#include <benchmark/benchmark.h>

#include "Harness.h"
#include "LibraryFixture.h"
#include "RealTerminal.h"
#include "wizard/Steps.h"

namespace tagsmith {
namespace {

using testing::Harness;
using testing::LibraryFixture;

constexpr int LibraryGraphics = 10000;

// The name file lookup reads every record before the last one: a seek and a read each,
// and each of them checks the quit key first.
void BM_LoadLastOf10000Graphics(benchmark::State& state) {
  RealTerminal real;
  Harness h;
  h.UseTerminal(real.terminal);
  const LibraryFixture library{"GRBIG.DAT", testing::NumberedNames("GRAPHIC", LibraryGraphics)};
  library.WriteTo(h.root.path());
  Session& session = h.session();
  session.trap.Arm();
  session.console.ArmQuitKey();
  session.state.NameFileName = "GRBIG.NAM";
  session.state.ChosenName = testing::NameRecords({library.names.back()});  // as the chooser reads it back
  const GraphicBitmap last = library.BitmapOf(LibraryGraphics - 1);
  for (auto _ : state) {
    if (LoadGraphic(session) != Step::LabelEditor || session.state.GraphicIndex != LibraryGraphics - 1 ||
        session.state.Bitmap != last) {
      state.SkipWithError("the last graphic was not loaded");
      break;
    }
  }
}
BENCHMARK(BM_LoadLastOf10000Graphics)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tagsmith
