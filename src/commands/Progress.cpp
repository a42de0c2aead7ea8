/*
 * Draws a one-line progress bar with an estimate of the time left. ProgressBar decides when to
 * draw, from the clock and its last drawing, and ProgressLine builds the text from the numbers
 * alone. Clear belongs before other output, since a drawn bar leaves the cursor on its line.
 */
#include "commands/Progress.h"

namespace tagsmith {
namespace {

constexpr std::size_t BarWidth = 30;
constexpr char DoneMark = '#';
constexpr char LeftMark = '.';
constexpr auto QuietStart = std::chrono::seconds(1);
constexpr auto RedrawPause = std::chrono::milliseconds(100);
// Returns to the first column and erases to the end of the line, so a shorter line leaves no
// remains.
const std::string ReturnAndErase = "\r\x1b[K";

std::string Duration(std::int64_t seconds) {
  if (seconds < 60) return std::to_string(seconds) + " s";
  const std::int64_t minutes = seconds / 60;
  if (minutes < 60) return std::to_string(minutes) + " min " + std::to_string(seconds % 60) + " s";
  // Seconds are dropped from an hour on: 3725 gives "1 h 2 min".
  return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

}  // namespace

std::string ProgressLine(std::uint64_t sent, std::uint64_t total, ProgressClock::duration elapsed) {
  // Avoids dividing by zero for an empty run.
  const std::uint64_t shownTotal = total == 0 ? 1 : total;
  // Rounds down, so 57 of 200 gives 8 marks, and the bar is full only when everything is sent.
  const std::uint64_t done = std::min(sent, shownTotal) * BarWidth / shownTotal;
  std::string line = "[" + std::string(done, DoneMark) + std::string(BarWidth - done, LeftMark) + "] " +
                     std::to_string(sent) + "/" + std::to_string(total) + " labels";
  if (sent == 0 || sent >= total) return line;
  // The time per label so far, for the labels still to go, rounded up to whole seconds.
  const auto perLabel = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() /
                        static_cast<double>(sent);
  const double left = perLabel * static_cast<double>(total - sent) / 1e6;
  const auto seconds = static_cast<std::int64_t>(left + 0.999);
  return line + ", about " + Duration(seconds) + " left";
}

// start_ is read through now_, which must therefore stay declared before it.
ProgressBar::ProgressBar(bool enabled, Writer write, Now now)
    : enabled_(enabled), write_(std::move(write)), now_(std::move(now)), start_(now_()) {}

void ProgressBar::Update(std::uint64_t sent, std::uint64_t total) {
  if (!enabled_) return;
  const auto now = now_();
  if (now - start_ < QuietStart) return;
  // The final update skips the pause, so the full count is shown.
  if (shown_ && now - lastDrawn_ < RedrawPause && sent < total) return;
  write_(ReturnAndErase + ProgressLine(sent, total, now - start_));
  shown_ = true;
  lastDrawn_ = now;
}

void ProgressBar::Clear() {
  if (!shown_) return;
  write_(ReturnAndErase);
  shown_ = false;
}

}  // namespace tagsmith
