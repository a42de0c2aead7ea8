#pragma once
// `tagsmith print`: labels from the command line or from a CSV list, with no screens.

#include <cstdint>
#include <string>
#include <vector>

#include "commands/BatchPrint.h"

namespace tagsmith {

struct CommandIo;

struct StoppedRun {
  std::uint64_t total = 0;     // labels the run was to print
  bool list = false;           // from a list, which --from-record goes on with
  std::size_t fromRecord = 1;
  bool causeShown = false;     // the prompt has shown the failure
  bool pagePrinter = false;    // an ipp:// or cups: printer
};
// What `print` says of a run that did not end well, line by line: the failure, what the
// target confirmed printed, and how to go on. A page printer confirms the labels on the
// pages it reported printed.
std::vector<std::string> StoppedRunReport(const SendOutcome& outcome, const StoppedRun& run);

struct JobsRun {
  std::uint64_t total = 0;  // labels the run was to print
  bool list = false;
  RecordRanges selection;   // the records it was to print (--from-record K: K on)
  std::size_t lastRecord = 0;  // the list's
  bool causeShown = false;
};
// The same for a run in jobs (--job-size): the records whose labels the printer reported
// printed, those it did not, and the option that prints only those.
std::vector<std::string> JobsRunReport(const SendOutcome& outcome, const JobsRun& run);

// io.args[0] is "print". Exit status: 0 printed, 1 bad input (nothing printed), 2 usage,
// 3 stopped by a printer failure.
int RunPrintCommand(CommandIo& io);

}  // namespace tagsmith
