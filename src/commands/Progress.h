#pragma once
// The progress bar of a long print run: labels sent of the total and the time left,
// redrawn in place on a terminal. A run that ends within a second shows nothing.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tagsmith {

using ProgressClock = std::chrono::steady_clock;

// One line of the bar, without the carriage return: "[#####.....] 57/200 labels, about 12 s left".
std::string ProgressLine(std::uint64_t sent, std::uint64_t total, ProgressClock::duration elapsed);

class ProgressBar {
 public:
  using Writer = std::function<void(const std::string&)>;
  using Now = std::function<ProgressClock::time_point()>;
  // A bar that is not enabled never writes.
  ProgressBar(bool enabled, Writer write, Now now = ProgressClock::now);

  void Update(std::uint64_t sent, std::uint64_t total);
  // Takes the bar off the line, so that what follows starts on a clean one.
  void Clear();

 private:
  bool enabled_;
  Writer write_;
  Now now_;
  ProgressClock::time_point start_;
  ProgressClock::time_point lastDrawn_{};
  bool shown_ = false;
};

}  // namespace tagsmith
