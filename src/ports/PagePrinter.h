#pragma once
// What the host hands the page printer module (loaded on first use, so that a run that
// prints to no page printer never loads the IPP client library).
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ports/DeviceError.h"

#include "ports/PrinterPort.h"

namespace tagsmith {

struct PagePrinterRequest {
  // "ipp://HOST[:PORT]/PATH", "ipps://...", "cups:QUEUE" or "cups:" (the default queue).
  std::string target;
  std::optional<std::string> media;  // a PWG media name the user chose (--media, TAGSMITH_MEDIA)
  // How long one wait for the printer may last before it counts as not ready.
  std::chrono::milliseconds noProgressLimit{5000};
  // Called while the printer is waited for; may throw to abandon the wait (the quit key).
  std::shared_ptr<const std::function<void()>> waitCheck;
};

// What `tagsmith doctor` says of a page printer: lines of (what, text), and the problem
// that would stop a print, with the code the wizard would show for it.
struct PagePrinterReport {
  std::vector<std::pair<std::string, std::string>> lines;
  std::optional<std::string> problem;
  ErrorCode code = 0;
};

// The module's entry points, looked up by these names.
inline constexpr const char* OpenPagePrinterSymbol = "TagsmithOpenPagePrinter";
using OpenPagePrinterEntry = void (*)(const PagePrinterRequest& request, std::unique_ptr<PrinterConnection>& out);
inline constexpr const char* DescribePagePrinterSymbol = "TagsmithDescribePagePrinter";
using DescribePagePrinterEntry = void (*)(const PagePrinterRequest& request, PagePrinterReport& out);
// The CUPS destinations for `tagsmith printers`: the default's name ("" when there is
// none), then every destination's name.
inline constexpr const char* ListPagePrintersSymbol = "TagsmithListPagePrinters";
using ListPagePrintersEntry = void (*)(std::vector<std::string>& out);

}  // namespace tagsmith
