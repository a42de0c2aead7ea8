// What printing costs on the real host: a long print run to a real file printer, next to
// the same writes made as dd makes them, and the memory a long job takes through a real
// pipe to a spooler program, resend included.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Harness.h"
#include "PrintBenchSupport.h"
#include "ProgramRun.h"
#include "RealTerminal.h"
#include "core/LabelStream.h"
#include "core/TransposeBands.h"
#include "host/HostPrinterPort.h"
#include "host/UniqueFd.h"
#include "wizard/Steps.h"

namespace tagsmith {
namespace {

using bench::ManyLabels;
using bench::PrepareRun;
using testing::Harness;
using testing::TempDir;

constexpr double Megabyte = 1024.0 * 1024.0;

std::vector<std::string> RunSteps(int labels) {
  const LabelStream stream(TransposeBands(bench::BenchBitmap()), bench::BenchText, PrinterKind::Ibm, labels);
  std::vector<std::string> steps;
  for (std::size_t k = 0; k < stream.size(); ++k) steps.push_back(stream[k].bytes);
  return steps;
}

void ReportRun(benchmark::State& state, const std::filesystem::path& file, std::size_t steps) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(file)));
  state.counters["writes"] = static_cast<double>(steps);
}

// ---- Many labels to a file ----

// The print run of 32,767 labels to a real file printer, the quit key checked between
// every two steps by the real terminal (or by the headless one, whose check costs
// nothing, to show the write path alone).
void BM_PrintRunToAFile(benchmark::State& state, bool realKeyCheck) {
  const std::unique_ptr<RealTerminal> real = realKeyCheck ? std::make_unique<RealTerminal>() : nullptr;
  Harness h;
  const auto file = h.root.path() / "printer.prn";
  std::ofstream(file) << "";
  HostPrinterPort port(file.string());
  if (real) h.UseTerminal(real->terminal);
  h.UsePrinter(port);
  Session& session = h.session();
  PrepareRun(session, ManyLabels);
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::resize_file(file, 0);
    // The key for "PRESS ANY KEY TO CONTINUE": typed ahead on the real terminal, a
    // key of the script on the headless one.
    if (!real)
      h.terminal.Type(KeyEnter);
    else if (!real->pty.Type(KeyEnter))
      state.SkipWithError("the key could not be typed");
    state.ResumeTiming();
    if (PrintRun(session) != Step::FinalMenu) state.SkipWithError("the print run did not reach the final menu");
  }
  const std::vector<std::string> steps = RunSteps(ManyLabels);
  std::uintmax_t runBytes = 0;
  for (const auto& step : steps) runBytes += step.size();
  if (std::filesystem::file_size(file) != runBytes) state.SkipWithError("the printer file holds other bytes");
  ReportRun(state, file, steps.size());
}
BENCHMARK_CAPTURE(BM_PrintRunToAFile, real_key_check, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PrintRunToAFile, free_key_check, false)->Unit(benchmark::kMillisecond);

// The same bytes copied as dd copies them with the same block sizes: a read(2) from the
// stream's file and a write(2) to the printer file for every output step.
void BM_SameWritesAsDd(benchmark::State& state) {
  const TempDir folder;
  const auto source = folder.path() / "stream.prn";
  const auto file = folder.path() / "printer.prn";
  const std::vector<std::string> steps = RunSteps(ManyLabels);
  {
    std::ofstream out(source, std::ios::binary);
    for (const auto& step : steps) out << step;
  }
  std::vector<char> buffer(1 << 16);
  for (auto _ : state) {
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    UniqueFd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666));
    for (const auto& step : steps) {
      if (::read(in.get(), buffer.data(), step.size()) != static_cast<ssize_t>(step.size()) ||
          ::write(out.get(), buffer.data(), step.size()) != static_cast<ssize_t>(step.size())) {
        state.SkipWithError("copy failed");
        break;
      }
    }
  }
  ReportRun(state, file, steps.size());
}
BENCHMARK(BM_SameWritesAsDd)->Unit(benchmark::kMillisecond);

// ---- Memory through a spooler program ----

// A spooler that takes every job; with a flag file present it fails the first job after
// taking all of it, so the job must be sent again from its start.
std::filesystem::path WriteSpooler(const std::filesystem::path& folder) {
  const auto script = folder / "spool";
  std::ofstream(script) << "#!/bin/sh\n"
                           "if [ -e \"$1\" ]; then rm -f \"$1\"; cat > /dev/null; exit 1; fi\n"
                           "exec cat > /dev/null\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script;
}

// The peak resident memory, in kilobytes, of a fresh process that prints `labels` labels
// through the spooler; -1 when the run failed.
long PeakKilobytesOfARun(int labels, bool resend, const std::filesystem::path& folder) {
  const auto flag = folder / "fail-once";
  const auto report = folder / "peak";
  if (resend) std::ofstream(flag) << "";
  const std::string setting = "|" + WriteSpooler(folder).string() + " " + flag.string();
  const std::string child = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "print_job_child").string();
  const testing::ProgramRun run = testing::RunProgram({child, std::to_string(labels), setting, report.string()});
  if (run.status != 0 || std::filesystem::exists(flag)) return -1;  // failed, or no resend
  long kilobytes = -1;
  std::ifstream(report) >> kilobytes;
  return kilobytes;
}

void BM_SpoolerJobMemory(benchmark::State& state) {
  const int labels = static_cast<int>(state.range(0));
  const bool resend = state.range(1) != 0;
  const TempDir folder;
  long peak = 0;
  for (auto _ : state) peak = PeakKilobytesOfARun(labels, resend, folder.path());
  const long none = PeakKilobytesOfARun(0, false, folder.path());
  if (peak < 0 || none < 0) state.SkipWithError("the spooler run failed");
  // The job's own share: the peak above that of a run without labels.
  state.counters["peak_MB"] = static_cast<double>(peak) * 1024.0 / Megabyte;
  state.counters["job_MB"] = static_cast<double>(peak - none) * 1024.0 / Megabyte;
}
BENCHMARK(BM_SpoolerJobMemory)
    ->ArgNames({"labels", "resend"})
    ->Args({1000, 0})
    ->Args({ManyLabels, 0})
    ->Args({ManyLabels, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tagsmith
