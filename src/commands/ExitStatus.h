#pragma once
// The exit statuses of every subcommand.

namespace tagsmith {

enum ExitStatus : int {
  ExitSuccess = 0,         // done: printed, written, or (doctor) a print could work
  ExitFailure = 1,         // bad input or output that cannot be written; nothing printed
  ExitUsage = 2,           // a wrong command line
  ExitPrinterStopped = 3,  // print: stopped by a printer failure
};

}  // namespace tagsmith
