#pragma once
// What an IPP printer says of itself and of a job, sorted into the program's device
// error codes, so that a page printer brings up the same pop-ups as a dot-matrix one.
// Pure.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ports/DeviceError.h"

namespace tagsmith::pages {

// RFC 8011 values.
enum class PrinterStateValue { Idle = 3, Processing = 4, Stopped = 5 };
enum class JobStateValue { Pending = 3, Held = 4, Processing = 5, Stopped = 6, Canceled = 7, Aborted = 8, Completed = 9 };

struct PrinterReport {
  bool reachable = true;
  bool found = true;
  bool acceptingJobs = true;
  PrinterStateValue state = PrinterStateValue::Idle;
  std::vector<std::string> reasons;  // printer-state-reasons, "none" or empty when all is well
  std::string message;               // printer-state-message
};

// The code for what the printer reports, or nothing when it can print:
//   media-empty, media-needed                                         27
//   offline, timed-out, connecting-to-device, a stopped printer       24
//   media-jam, door-open, cover-open, any other reason ending -error  25
//   unreachable, not found, not accepting jobs                        68
// A reason counts whatever its suffix (-report, -warning, -error), except that only
// the listed ones count as -warning or -report.
std::optional<ErrorCode> CodeForPrinter(const PrinterReport& report);

// Text a printer sent, as it may be shown on a terminal or written to a log: control
// characters (C0, DEL, C1) and bytes that are not UTF-8 as \xNN, so that a printer never
// moves the cursor or changes the colours; cut to its first PrinterTextLimit bytes
// (whole characters), with "..." after it.
inline constexpr std::size_t PrinterTextLimit = 200;
std::string PrinterText(std::string_view text);

// The printer's state in words, for a script's message: "stopped: media-empty-error
// (Out of labels.)".
std::string DescribePrinter(const PrinterReport& report);

}  // namespace tagsmith::pages
