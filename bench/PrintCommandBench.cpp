// `tagsmith print --merge` of a long list to a real file, and the peak memory of the
// real program over a hundred thousand records and through a pipe to a spooler program.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "commands/Command.h"
#include "commands/PrintCommand.h"

extern char** environ;

namespace tagsmith {
namespace {

namespace fs = std::filesystem;

constexpr const char* GraphicNames[] = {"STAR", "MOON", "SUN", "HEART"};
constexpr long MemoryLimitKilobytes = 8 * 1024;

// A folder with a Print Shop library of four graphics and a list of `records` addresses.
class Workspace {
 public:
  explicit Workspace(int records) {
    std::ofstream names(path() / "GRBENCH.NAM", std::ios::binary);
    std::ofstream graphics(path() / "GRBENCH.DAT", std::ios::binary);
    int seed = 0;
    for (const char* name : GraphicNames) {
      std::string record(name);
      record.resize(16, ' ');
      names << record;
      for (int k = 0; k < 572; ++k) graphics.put(static_cast<char>((k * 7 + seed * 31) & 0xFF));
      ++seed;
    }
    std::ofstream list(path() / "list.csv", std::ios::binary);
    list << "line1,line2,line3,graphic\r\n";
    for (int k = 0; k < records; ++k)
      list << "Name " << k << ",\"" << k << " Long Street, Apt " << k % 9 << "\",Springfield,"
           << GraphicNames[k % 4] << "\r\n";
  }
  const fs::path& path() const { return folder_.path(); }

 private:
  testing::TempDir folder_;
};

std::vector<std::string> PrintWords(const Workspace& space, const std::string& merge, const std::string& to) {
  return {"print", "--library", (space.path() / "GRBENCH.DAT").string(), "--merge", merge, "--printer", "ibm", "--to", to};
}

void BM_PrintListToFile(benchmark::State& state) {
  const Workspace space(static_cast<int>(state.range(0)));
  const fs::path out = space.path() / "out.prn";
  auto words = PrintWords(space, (space.path() / "list.csv").string(), out.string());
  std::istringstream in;
  std::ostringstream said, errors;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(out);
    state.ResumeTiming();
    CommandIo io{words, in, said, errors, Environment::OfProcess(), {}};
    if (RunPrintCommand(io) != 0) state.SkipWithError("print failed");
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(out));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PrintListToFile)->Arg(10000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// One label from a library that shares its folder with `range(0)` photos, all in lower
// case: the program finds the library's files among them.
void BM_PrintOneLabelAmongManyFiles(benchmark::State& state) {
  const Workspace space(1);
  for (std::int64_t k = 0; k < state.range(0); ++k)
    std::ofstream(space.path() / ("img_" + std::to_string(100000 + k) + ".jpg")).put('x');
  fs::rename(space.path() / "GRBENCH.DAT", space.path() / "grbench.dat");
  fs::rename(space.path() / "GRBENCH.NAM", space.path() / "grbench.nam");
  const fs::path out = space.path() / "out.prn";
  const std::vector<std::string> words{"print", "--library", (space.path() / "grbench.dat").string(), "--graphic",
                                       "MOON", "--printer", "ibm", "-q", "--to", out.string()};
  std::istringstream in;
  std::ostringstream said, errors;
  for (auto _ : state) {
    CommandIo io{words, in, said, errors, Environment::OfProcess(), {}};
    if (RunPrintCommand(io) != 0) state.SkipWithError(("print failed: " + errors.str()).c_str());
  }
}
BENCHMARK(BM_PrintOneLabelAmongManyFiles)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peak resident memory, in KiB, of the real program run with these words and its
// standard input read from `input`; -1 when it could not start or did not succeed.
long PeakKilobytesOfTheProgram(std::vector<std::string> words, const fs::path& input) {
  const fs::path program = fs::canonical("/proc/self/exe").parent_path().parent_path() / "tagsmith";
  words.insert(words.begin(), program.string());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  pid_t pid = -1;
  const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!started) return -1;
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

void ReportPeak(benchmark::State& state, long peak) {
  state.counters["peak_KiB"] = static_cast<double>(peak);
  if (peak < 0) state.SkipWithError("print failed");
  if (peak >= MemoryLimitKilobytes)
    state.SkipWithError(("peak memory " + std::to_string(peak) + " KiB: 8 MiB or more").c_str());
}

// The real program reading the list from standard input, as a pipe would give it.
void BM_PeakMemoryOfALongList(benchmark::State& state) {
  const Workspace space(static_cast<int>(state.range(0)));
  long peak = 0;
  for (auto _ : state) peak = PeakKilobytesOfTheProgram(PrintWords(space, "-", "/dev/null"), space.path() / "list.csv");
  ReportPeak(state, peak);
}
BENCHMARK(BM_PeakMemoryOfALongList)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// One label many times over, through a pipe to a spooler program that takes it all.
void BM_PeakMemoryThroughASpooler(benchmark::State& state) {
  const Workspace space(0);
  const fs::path spooler = space.path() / "spool";
  std::ofstream(spooler) << "#!/bin/sh\nexec cat > /dev/null\n";
  fs::permissions(spooler, fs::perms::owner_all);
  const std::vector<std::string> words = {"print",   "--library", (space.path() / "GRBENCH.DAT").string(),
                                          "--graphic", GraphicNames[0], "--count", std::to_string(state.range(0)),
                                          "--printer", "ibm",          "--to",    "|" + spooler.string()};
  long peak = 0;
  for (auto _ : state) peak = PeakKilobytesOfTheProgram(words, "/dev/null");
  ReportPeak(state, peak);
}
BENCHMARK(BM_PeakMemoryThroughASpooler)->Arg(1000)->Arg(32767)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace tagsmith
