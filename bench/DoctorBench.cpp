// `tagsmith doctor`, the real program, in folders of files the library search passes
// over: each one is told with its reason, and the folder is read a fixed number of
// times however many there are.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TempDir.h"

namespace tagsmith {
namespace {

namespace fs = std::filesystem;

// Runs the program in `folder` with a fixed environment; its exit status, or -1.
int RunDoctorIn(const fs::path& folder) {
  const fs::path program = fs::canonical("/proc/self/exe").parent_path().parent_path() / "tagsmith";
  std::vector<std::string> words = {program.string(), "doctor"};
  std::vector<std::string> settings = {"PATH=/usr/bin:/bin", "HOME=" + folder.string(), "TERM=xterm",
                                       "TAGSMITH_PRINTER=" + (folder / "out.prn").string()};
  std::vector<char*> argv, envp;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  for (auto& setting : settings) envp.push_back(setting.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!started) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_DoctorInAFolderOfUnpairedGraphicFiles(benchmark::State& state) {
  const testing::TempDir folder;
  for (int k = 0; k < state.range(0); ++k) std::ofstream(folder.path() / ("GR" + std::to_string(k) + ".DAT")).put('x');
  for (auto _ : state) {
    // No library there, so the doctor says a print cannot work: status 1.
    if (RunDoctorIn(folder.path()) != 1) state.SkipWithError("tagsmith doctor did not run to its end");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DoctorInAFolderOfUnpairedGraphicFiles)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Pairs of a Print Shop graphic file not named gr*.dat and its name file: each gets the
// names to rename it to, which needs to know that its name file is there.
void BM_DoctorInAFolderOfMisnamedLibraries(benchmark::State& state) {
  const testing::TempDir folder;
  for (int k = 0; k < state.range(0); ++k) {
    std::ofstream(folder.path() / ("MY" + std::to_string(k) + ".DAT")).put('x');
    std::ofstream(folder.path() / ("MY" + std::to_string(k) + ".NAM")).put('x');
  }
  for (auto _ : state) {
    if (RunDoctorIn(folder.path()) != 1) state.SkipWithError("tagsmith doctor did not run to its end");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DoctorInAFolderOfMisnamedLibraries)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tagsmith
