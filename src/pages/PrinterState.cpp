#include "pages/PrinterState.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tagsmith::pages {
namespace {

constexpr std::array<std::string_view, 3> Suffixes{"-error", "-warning", "-report"};
constexpr std::array<std::string_view, 2> PaperReasons{"media-empty", "media-needed"};
constexpr std::array<std::string_view, 3> NotReadyReasons{"offline", "timed-out", "connecting-to-device"};
constexpr std::array<std::string_view, 3> FaultReasons{"media-jam", "door-open", "cover-open"};

std::string_view Base(std::string_view reason) {
  for (std::string_view suffix : Suffixes)
    if (reason.ends_with(suffix)) return reason.substr(0, reason.size() - suffix.size());
  return reason;
}

template <std::size_t N>
bool AnyIn(const std::vector<std::string>& reasons, const std::array<std::string_view, N>& set) {
  return std::any_of(reasons.begin(), reasons.end(), [&](const std::string& reason) {
    return std::find(set.begin(), set.end(), Base(reason)) != set.end();
  });
}

const char* StateName(PrinterStateValue state) {
  switch (state) {
    case PrinterStateValue::Idle: return "idle";
    case PrinterStateValue::Processing: return "processing";
    case PrinterStateValue::Stopped: return "stopped";
  }
  return "unknown";
}

}  // namespace

std::optional<ErrorCode> CodeForPrinter(const PrinterReport& report) {
  if (!report.reachable || !report.found || !report.acceptingJobs) return ErrorDeviceUnavailable;
  if (AnyIn(report.reasons, PaperReasons)) return ErrorOutOfPaper;
  const bool otherError = std::any_of(report.reasons.begin(), report.reasons.end(), [](const std::string& r) {
    return std::string_view(r).ends_with("-error");
  });
  if (AnyIn(report.reasons, FaultReasons)) return ErrorDeviceFault;
  if (AnyIn(report.reasons, NotReadyReasons) || report.state == PrinterStateValue::Stopped) return ErrorDeviceTimeout;
  if (otherError) return ErrorDeviceFault;
  return std::nullopt;
}

std::string DescribePrinter(const PrinterReport& report) {
  if (!report.reachable) return "unreachable" + (report.message.empty() ? "" : " (" + report.message + ")");
  if (!report.found) return "not found" + (report.message.empty() ? "" : " (" + report.message + ")");
  std::string words = StateName(report.state);
  std::string reasons;
  for (const std::string& reason : report.reasons) {
    if (reason == "none") continue;
    reasons += (reasons.empty() ? "" : ", ") + reason;
  }
  if (!reasons.empty()) words += ": " + reasons;
  if (!report.acceptingJobs) words += ", not accepting jobs";
  if (!report.message.empty()) words += " (" + report.message + ")";
  return words;
}

}  // namespace tagsmith::pages
