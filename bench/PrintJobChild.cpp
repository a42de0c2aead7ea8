// One print run in a process of its own, so that its peak memory is its own:
//   print_job_child LABELS SETTING REPORT
// Writes the process's peak resident memory (VmHWM, in kB) to the file REPORT and exits
// 0 when the run reached the final menu.
#include <cstdlib>
#include <fstream>
#include <string>

#include "Harness.h"
#include "PrintBenchSupport.h"
#include "host/HostPrinterPort.h"
#include "wizard/Steps.h"

int main(int argc, char** argv) {
  using namespace tagsmith;
  if (argc != 4) return 2;
  testing::Harness h;
  HostPrinterPort port(argv[2]);
  h.UsePrinter(port);
  // ENTER at the pop-up of a spooler that failed the job (it is sent again), then at
  // "PRESS ANY KEY TO CONTINUE".
  h.terminal.Type({KeyEnter, KeyEnter});
  Session& session = h.session();
  bench::PrepareRun(session, std::atoi(argv[1]));
  bool printed = false;
  try {
    printed = PrintRun(session) == Step::FinalMenu;
  } catch (const testing::ScriptExhausted&) {
    // More pop-ups than keys: the run failed again and again.
  }
  // The kernel's own high-water mark; a parent's wait4 would count the fork's pages too.
  std::ifstream status("/proc/self/status");
  std::ofstream report(argv[3]);
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) report << std::atol(line.c_str() + 6) << '\n';
  return printed && report ? 0 : 1;
}
