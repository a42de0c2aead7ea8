/*
 * Turns a printer's report into one device error code or a line of words, and makes the text a
 * printer sends fit to show. Reasons are compared with fixed lists after their severity suffix is
 * taken off, and the order in which those lists are tried decides the code when several apply. The
 * text path decodes one UTF-8 character at a time and either copies it or writes its bytes as hex.
 * Nothing here keeps state between calls.
 */
#include "pages/PrinterState.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

namespace tagsmith::pages {
namespace {

constexpr std::array<std::string_view, 3> Suffixes{"-error", "-warning", "-report"};
constexpr std::array<std::string_view, 2> PaperReasons{"media-empty", "media-needed"};
constexpr std::array<std::string_view, 3> NotReadyReasons{"offline", "timed-out", "connecting-to-device"};
constexpr std::array<std::string_view, 3> FaultReasons{"media-jam", "door-open", "cover-open"};

// Takes off at most one suffix, so "media-empty-warning" becomes "media-empty" and a bare reason
// comes back whole. The result points into the caller's string and must not outlive it.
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
  // Reached when the enum holds a number outside the three named values, which a cast from an
  // integer can give.
  return "unknown";
}

// The length of the UTF-8 character at `at` and its code point; length 0 when the bytes
// there are no well-formed character (overlong forms and surrogates included).
std::size_t Utf8Length(std::string_view text, std::size_t at, char32_t& code) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  // C0 and C1 could only begin overlong forms, and F5 and above would pass U+10FFFF, so they are
  // refused here. For C3 A9 the lead gives 3, and 3 << 6 | 0x29 is U+00E9.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code = lead & 0x07;
  else return 0;
  // A character cut off by the end of the text counts as malformed, which also keeps the loop
  // below inside the text.
  if (at + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(k) & 0x3F);
  }
  if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
    return 0;
  return length;
}

}  // namespace

std::string PrinterText(std::string_view text) {
  std::string shown;
  std::size_t at = 0;
  while (at < text.size() && at < PrinterTextLimit) {
    char32_t code = 0;
    const std::size_t length = Utf8Length(text, at, code);
    // The length is tested first, since after a failed decode `code` may hold a partial value.
    if (length == 0 || code < 0x20 || (code >= 0x7F && code < 0xA0)) {
      for (std::size_t k = 0; k < std::max<std::size_t>(length, 1); ++k) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[at + k]));
        shown += hex;
      }
      // A malformed byte moves on by one only, so decoding picks up again at the very next byte.
      at += std::max<std::size_t>(length, 1);
      continue;
    }
    // The limit counts bytes read, not written: an escaped byte takes four characters in the
    // result. A three-byte character starting at byte 199 would end at 202, so it is left out
    // whole.
    if (at + length > PrinterTextLimit) break;
    shown.append(text.substr(at, length));
    at += length;
  }
  if (at < text.size()) shown += "...";
  return shown;
}

// The first match wins, so the order is part of the result: an empty tray with an open door gives
// 27, not 25.
std::optional<ErrorCode> CodeForPrinter(const PrinterReport& report) {
  if (!report.reachable || !report.found || !report.acceptingJobs) return ErrorDeviceUnavailable;
  if (AnyIn(report.reasons, PaperReasons)) return ErrorOutOfPaper;
  const bool otherError = std::any_of(report.reasons.begin(), report.reasons.end(), [](const std::string& r) {
    return std::string_view(r).ends_with("-error");
  });
  if (AnyIn(report.reasons, FaultReasons)) return ErrorDeviceFault;
  // Comes before the general -error test, so a stopped printer whose only reason is an unlisted
  // -error gives 24; the same reason on an idle printer gives 25.
  if (AnyIn(report.reasons, NotReadyReasons) || report.state == PrinterStateValue::Stopped) return ErrorDeviceTimeout;
  if (otherError) return ErrorDeviceFault;
  return std::nullopt;
}

std::string DescribePrinter(const PrinterReport& report) {
  // The state is left out here and in the next case, because a report that was never filled in
  // still holds the default, which would read as "idle".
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
