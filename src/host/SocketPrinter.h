#pragma once
// A network printer over raw TCP (AppSocket, JetDirect, usually port 9100): one
// connection per print run, ended by a half-close so that the printer sees the end of
// the job, and dropped when the printer goes away (the next write connects again).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ports/PrinterPort.h"

namespace tagsmith {

// Connects at once. A refused or unreachable printer, or one that does not answer within
// `noProgressLimit`, fails with 68; a write that makes no progress for that long with 24.
// `check` (may be empty) is called while waiting.
std::unique_ptr<PrinterConnection> OpenSocketPrinter(const std::string& host, std::uint16_t port,
                                                     std::chrono::milliseconds noProgressLimit,
                                                     std::shared_ptr<const std::function<void()>> check);

}  // namespace tagsmith
