// One print run in a process of its own, so that its peak memory is its own:
//   print_job_child LABELS SETTING REPORT
// Writes the process's peak resident memory (VmHWM, in kB) to the file REPORT and exits
// 0 when the run reached the final menu.
#include <cstdlib>
#include <fstream>
#include <string>

#include "PrintBenchSupport.h"
#include "host/HostPrinterPort.h"
#include "host/SteadyClock.h"
#include "wizard/Steps.h"

int main(int argc, char** argv) {
  using namespace tagsmith;
  if (argc != 4) return 2;
  bench::EnterTerminal terminal;
  SteadyClock clock;
  bench::NoDisk disk;
  HostPrinterPort port(argv[2]);
  Session session(terminal, clock, disk, port);
  bench::PrepareRun(session, std::atoi(argv[1]));
  const bool printed = PrintRun(session) == Step::FinalMenu;
  // The kernel's own high-water mark; a parent's wait4 would count the fork's pages too.
  std::ifstream status("/proc/self/status");
  std::ofstream report(argv[3]);
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) report << std::atol(line.c_str() + 6) << '\n';
  return printed && report ? 0 : 1;
}
