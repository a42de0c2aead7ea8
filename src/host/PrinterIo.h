#pragma once
// The one write loop of every printer kind: bytes handed to a descriptor that does not
// block, waits that end at a deadline of our own, and a quit check while waiting.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace tagsmith {

// How long one wait lasts before the deadline, the quit check, a dead reader or a driver
// whose poll always says "writable" is looked at again.
inline constexpr std::chrono::milliseconds PrinterWaitSlice{50};

enum class DescriptorKind {
  Plain,    // a device, a regular file or a pipe we hold the read end of: no SIGPIPE
  Fifo,     // a FIFO whose reader may go: the write must not raise SIGPIPE
  Socket,   // a connected stream socket: sent without SIGPIPE
};

struct WriteWait {
  std::chrono::milliseconds noProgressLimit;
  // Asked while waiting; true ends the write with EPIPE.
  std::function<bool()> readerGone;
  // Called on every wait; may throw to abandon the write.
  const std::function<void()>* check = nullptr;
};

struct WriteOutcome {
  std::size_t written = 0;  // counted as the bytes go, so it holds when the check throws
  int error = 0;            // 0: everything written; else the errno of the failure
  bool stalled = false;     // no progress before the deadline (error is ETIMEDOUT)
};

// Writes bytes[outcome.written ..] to fd.
void WriteWithDeadline(int fd, DescriptorKind kind, std::span<const std::uint8_t> bytes, const WriteWait& wait,
                       WriteOutcome& outcome);

// Sleeps one slice (or less), calling the check first.
void PauseWithCheck(const std::function<void()>* check, std::chrono::milliseconds atMost);

}  // namespace tagsmith
