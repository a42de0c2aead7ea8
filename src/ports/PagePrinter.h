#pragma once
// What the host hands the page printer module (loaded on first use, so that a run that
// prints to no page printer never loads the IPP client library).
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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

// The module's entry point, looked up by this name.
inline constexpr const char* OpenPagePrinterSymbol = "TagsmithOpenPagePrinter";
using OpenPagePrinterEntry = void (*)(const PagePrinterRequest& request, std::unique_ptr<PrinterConnection>& out);

}  // namespace tagsmith
