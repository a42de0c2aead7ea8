// Start-up to a complete first screen on a pseudo-terminal: the wizard's title screen
// beside `dialog --msgbox`, a program of the same kind (ncurses, one screen), run in
// turns so that both see the same machine.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs argv on a new 80 x 25 pseudo-terminal in `folder` and returns the seconds until
// `marker` has been written to it (or -1 after 5 s); the program is then ended.
double SecondsToScreen(const std::vector<std::string>& words, const std::string& marker, const fs::path& folder,
                       const std::vector<std::string>& environment) {
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  int master = -1;
  const Clock::time_point start = Clock::now();
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    ::execve(argv[0], argv.data(), env.data());
    ::_exit(127);
  }
  std::string seen;
  double seconds = -1;
  char buffer[65536];
  while (Clock::now() - start < std::chrono::seconds(5)) {
    pollfd ready{master, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(got));
    if (seen.find(marker) != std::string::npos) {
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      break;
    }
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  return seconds;
}

void BM_StartToFirstScreen(benchmark::State& state) {
  const tagsmith::testing::TempDir folder;
  const std::string tagsmith = (fs::canonical("/proc/self/exe").parent_path().parent_path() / "tagsmith").string();
  const std::string dialog = "/usr/bin/dialog";
  if (!fs::exists(dialog)) {
    state.SkipWithError("dialog is not installed (scripts/install-deps --with-bench)");
    return;
  }
  const std::vector<std::string> environment = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                                "HOME=" + folder.path().string(),
                                                "TAGSMITH_PRINTER=" + (folder.path() / "printer.prn").string(),
                                                "PATH=/usr/bin:/bin"};
  double wizard = 0, other = 0;
  std::int64_t runs = 0;
  for (auto _ : state) {
    // The last words each draws: the title screen's prompt, the message box's text.
    const double a = SecondsToScreen({tagsmith}, "PRESS ANY KEY TO CONTINUE", folder.path(), environment);
    const double b =
        SecondsToScreen({dialog, "--msgbox", "TAGSMITH STUDIO", "8", "40"}, "TAGSMITH STUDIO", folder.path(), environment);
    if (a < 0 || b < 0) {
      state.SkipWithError(a < 0 ? "the wizard did not draw its title within 5 s" : "dialog did not draw within 5 s");
      return;
    }
    wizard += a;
    other += b;
    ++runs;
  }
  state.counters["tagsmith_ms"] = wizard / static_cast<double>(runs) * 1e3;
  state.counters["dialog_ms"] = other / static_cast<double>(runs) * 1e3;
  state.counters["ratio"] = wizard / other;
}
BENCHMARK(BM_StartToFirstScreen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

}  // namespace
