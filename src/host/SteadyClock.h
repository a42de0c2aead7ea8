/*
 * Counts whole ticks since this object was built, not since the host started, so the counts of two
 * instances built at different moments do not compare.
 */
#pragma once
// The host's monotonic clock as the PC timer.
#include <chrono>
#include <thread>

#include "ports/Clock.h"

namespace tagsmith {

class SteadyClock final : public Clock {
 public:
  std::uint32_t Ticks() override {
    auto elapsed = std::chrono::steady_clock::now() - start_;
    return static_cast<std::uint32_t>(elapsed / TickLength);
  }
  void Sleep(std::chrono::microseconds duration) override { std::this_thread::sleep_for(duration); }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace tagsmith
