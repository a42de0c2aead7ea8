#pragma once
// Time as the program counts it.
#include <chrono>
#include <cstdint>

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

}  // namespace tagsmith
