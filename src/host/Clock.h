#pragma once
#include <chrono>
#include <cstdint>
#include <thread>

namespace tagsmith {

// The PC timer: 18.2 ticks per second.
inline constexpr std::chrono::microseconds TickLength{54925};

class Clock {
 public:
  virtual ~Clock() = default;
  // Ticks since some fixed moment; only differences matter.
  virtual std::uint32_t Ticks() = 0;
  virtual void Sleep(std::chrono::microseconds duration) = 0;
};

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
