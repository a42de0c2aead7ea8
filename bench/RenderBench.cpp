// The preview of the user's real work: merged address lists (every label different) to
// each output, and hostile streams, run through the real `tagsmith preview` so that the
// CPU time, the peak memory and the files written are the program's own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PrinterBytes.h"
#include "TempDir.h"
#include "core/LabelStream.h"
#include "core/TransposeBands.h"
#include "render/StreamReader.h"

extern char** environ;

namespace tagsmith::render {
namespace {

namespace fs = std::filesystem;

// A print run of a merged list: one run header, then a label for each address.
std::string MergedList(int records, PrinterKind kind) {
  const testing::Bitmap bitmap = testing::RandomBitmap(572);
  const BandImage bands = TransposeBands(std::span<const std::uint8_t>(bitmap.data(), bitmap.size()));
  std::string stream;
  for (const OutputStep& step : RunHeaderSteps(kind)) stream += step.bytes;
  for (int i = 0; i < records; ++i) {
    const LabelLines lines = {PadLabelLine("Customer No. " + std::to_string(100000 + i)),
                              PadLabelLine(std::to_string(1 + i % 997) + " Harbour View Road"),
                              PadLabelLine("Flat " + std::to_string(i % 41 + 1) + ", Westbury"),
                              PadLabelLine("Exampletown EX" + std::to_string(i % 89 + 10))};
    for (const OutputStep& step : LabelSteps(bands, lines, kind)) stream += step.bytes;
  }
  return stream;
}

// `1B 40 1B 45`, then (DB x 44, CR) again and again: bold blocks struck over each other.
std::string Overprinting(std::size_t bytes) {
  std::string stream = "\x1b@\x1b" "E";
  const std::string line = std::string(44, '\xdb') + "\r";
  while (stream.size() + line.size() <= bytes) stream += line;
  return stream;
}

// A letter and a form feed, again and again: a page each.
std::string FormFeedFlood(std::size_t bytes) {
  std::string stream = "\x1b@";
  while (stream.size() + 2 <= bytes) stream += "X\f";
  return stream;
}

struct ChildRun {
  int status = -1;
  double cpuSeconds = 0;
  double peakMiB = 0;
};

// The real program, with standard error to /dev/null, measured by peak_of.
ChildRun RunPreview(const std::vector<std::string>& arguments, const fs::path& folder) {
  const fs::path benchFolder = fs::canonical("/proc/self/exe").parent_path();
  const fs::path program = benchFolder.parent_path() / "tagsmith";
  const fs::path report = folder / "peak.txt";
  std::vector<std::string> words = {(benchFolder / "peak_of").string(), report.string(), program.string(), "preview"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  ChildRun run;
  const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!started) return run;
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  long peakKiB = 0;
  std::ifstream figures(report);
  figures >> peakKiB >> run.cpuSeconds;
  run.peakMiB = static_cast<double>(peakKiB) / 1024.0;
  fs::remove(report);
  return run;
}

double MiBIn(const fs::path& folder, const std::string& prefix, std::size_t& files) {
  std::uintmax_t bytes = 0;
  files = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind(prefix, 0) == 0 && entry.path().filename() != "run.prn") {
      bytes += entry.file_size();
      ++files;
    }
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void Measure(benchmark::State& state, const std::string& stream, const std::vector<std::string>& arguments,
             int expectedStatus, const std::string& outputPrefix) {
  const tagsmith::testing::TempDir folder;
  std::ofstream(folder.path() / "run.prn", std::ios::binary) << stream;
  ChildRun run;
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& entry : fs::directory_iterator(folder.path()))
      if (entry.path().filename() != "run.prn") fs::remove(entry.path());
    state.ResumeTiming();
    run = RunPreview(arguments, folder.path());
    if (run.status != expectedStatus) {
      state.SkipWithError(("exit status " + std::to_string(run.status)).c_str());
      return;
    }
  }
  std::size_t files = 0;
  state.counters["cpu_s"] = run.cpuSeconds;
  state.counters["peak_MiB"] = run.peakMiB;
  state.counters["out_MiB"] = MiBIn(folder.path(), outputPrefix, files);
  state.counters["files"] = static_cast<double>(files);
  state.counters["in_KiB"] = static_cast<double>(stream.size()) / 1024.0;
}

// A merged list of state.range(0) addresses, every label different, to one kind of output.
void DistinctLabels(benchmark::State& state, const std::string& out, std::vector<std::string> extra) {
  const std::string stream = MergedList(static_cast<int>(state.range(0)), PrinterKind::Ibm);
  std::vector<std::string> arguments = {"run.prn", "-o", out, "--printer", "ibm", "--max-pages", "0"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  Measure(state, stream, arguments, 0, fs::path(out).stem().string());
}

void BM_DistinctLabelsToPdf(benchmark::State& state) { DistinctLabels(state, "labels.pdf", {}); }
void BM_DistinctLabelsToPng(benchmark::State& state) { DistinctLabels(state, "labels.png", {}); }
void BM_DistinctLabelsToSvg(benchmark::State& state) { DistinctLabels(state, "labels.svg", {}); }
void BM_DistinctLabelsToPbm(benchmark::State& state) { DistinctLabels(state, "dots.pbm", {"--dots"}); }
BENCHMARK(BM_DistinctLabelsToPdf)->Arg(2000)->Arg(32767)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DistinctLabelsToPng)->Arg(2000)->Arg(32767)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DistinctLabelsToSvg)->Arg(2000)->Arg(32767)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DistinctLabelsToPbm)->Arg(2000)->Arg(32767)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Bold blocks struck over one another: 10 KB, 100 KB and 1 MB of them, read as IBM, to PDF.
void BM_OverprintingToPdf(benchmark::State& state) {
  Measure(state, Overprinting(static_cast<std::size_t>(state.range(0))),
          {"run.prn", "-o", "over.pdf", "--printer", "ibm"}, 0, "over");
}
BENCHMARK(BM_OverprintingToPdf)->Arg(10 * 1024)->Arg(100 * 1024)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond)
    ->UseRealTime()->Iterations(3);

// 9 KB of form feeds to PNG: a letter and a form feed make a page each, more than the
// default limit of 2,000, so the run stops before writing anything (status 1).
void BM_FormFeedFloodToPng(benchmark::State& state) {
  Measure(state, FormFeedFlood(9 * 1024), {"run.prn", "-o", "flood.png"}, 1, "flood");
}
BENCHMARK(BM_FormFeedFloodToPng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// 9,000 bytes of nothing but form feeds: 99,000 in of blank paper, no page, nothing
// written (status 0).
void BM_BlankFormFeedsToPng(benchmark::State& state) {
  Measure(state, "\x1b@" + std::string(9000 - 2, '\f'), {"run.prn", "-o", "blank.png"}, 0, "blank");
}
BENCHMARK(BM_BlankFormFeedsToPng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The interpreter alone, in the program: the stream read onto the grid, label by label.
class Discard : public LabelSink {
 public:
  void Label(const PrintedLabel& label) override { benchmark::DoNotOptimize(label.printedColumns); }
};
void BM_ReadDistinctLabels(benchmark::State& state) {
  const std::string stream = MergedList(static_cast<int>(state.range(0)), PrinterKind::Ibm);
  for (auto _ : state) {
    Discard discard;
    StreamReader reader(PrinterKind::Ibm, discard);
    reader.Feed(stream);
    benchmark::DoNotOptimize(reader.Finish());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_ReadDistinctLabels)->Arg(32767)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tagsmith::render
