/*
 * Writes bytes to a printer descriptor in a loop that gives up once nothing has gone through for a
 * set time. WriteWithDeadline hands the remaining bytes to WriteSome, which picks the system call
 * by descriptor kind, and between attempts waits in poll or in PauseWithCheck. Either wait runs
 * the caller's check first and asks for at most one slice.
 */
#include "host/PrinterIo.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace tagsmith {
namespace {

using Millis = std::chrono::milliseconds;
using SteadyTime = std::chrono::steady_clock;

// Keeps a FIFO reader that went away from killing the program with SIGPIPE: the write
// gets EPIPE instead, and the signal it raised is taken back before unblocking.
class SigPipeBlocked {
 public:
  SigPipeBlocked() {
    sigemptyset(&pipeOnly_);
    sigaddset(&pipeOnly_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly_, &previous_);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE already pending before the write is not ours, so the destructor leaves it in
    // place.
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigPipeBlocked() {
    // WriteWithDeadline reads errno after this destructor has run, so the calls here must not
    // change it.
    const int saved = errno;
    if (raised_ && !wasPending_) {
      const timespec noWait{0, 0};
      while (sigtimedwait(&pipeOnly_, nullptr, &noWait) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    errno = saved;
  }
  SigPipeBlocked(const SigPipeBlocked&) = delete;
  SigPipeBlocked& operator=(const SigPipeBlocked&) = delete;
  void Raised() { raised_ = true; }

 private:
  sigset_t pipeOnly_;
  sigset_t previous_;
  bool wasPending_ = false;
  bool raised_ = false;
};

ssize_t WriteSome(int fd, DescriptorKind kind, const std::uint8_t* data, std::size_t size) {
  switch (kind) {
    case DescriptorKind::Socket:
      // MSG_DONTWAIT makes this one send non-blocking whatever the socket's mode; the write calls
      // below depend on the descriptor's own mode.
      return ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    case DescriptorKind::Fifo: {
      SigPipeBlocked guard;
      const ssize_t n = ::write(fd, data, size);
      if (n < 0 && errno == EPIPE) guard.Raised();
      return n;
    }
    case DescriptorKind::Plain:
      break;
  }
  return ::write(fd, data, size);
}

}  // namespace

void PauseWithCheck(const std::function<void()>* check, Millis atMost) {
  if (check && *check) (*check)();
  std::this_thread::sleep_for(std::min(PrinterWaitSlice, atMost));
}

void WriteWithDeadline(int fd, DescriptorKind kind, std::span<const std::uint8_t> bytes, const WriteWait& wait,
                       WriteOutcome& outcome) {
  outcome.error = 0;
  outcome.stalled = false;
  auto lastProgress = SteadyTime::now();
  bool pollSaidReady = false;
  // outcome.written is not reset, so a call with the same outcome goes on where the last one
  // stopped.
  while (outcome.written < bytes.size()) {
    const ssize_t n = WriteSome(fd, kind, bytes.data() + outcome.written, bytes.size() - outcome.written);
    if (n > 0) {
      outcome.written += static_cast<std::size_t>(n);
      if (outcome.written == bytes.size()) return;
      lastProgress = SteadyTime::now();
      pollSaidReady = false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      outcome.error = errno;
      return;
    }
    // A write that took 0 bytes also gets here and is treated as no progress, like EAGAIN.
    if (wait.readerGone && wait.readerGone()) {
      outcome.error = EPIPE;
      return;
    }
    const auto waited = std::chrono::duration_cast<Millis>(SteadyTime::now() - lastProgress);
    if (waited >= wait.noProgressLimit) {
      outcome.error = ETIMEDOUT;
      outcome.stalled = true;
      return;
    }
    // With a limit of 120 ms and a full device, the polls last about 50, 50 and 20 ms, then the
    // write ends with ETIMEDOUT. Progress restarts the whole limit.
    const Millis left = wait.noProgressLimit - waited;
    if (pollSaidReady) {
      // The parallel driver always says writable; sleep rather than spin.
      PauseWithCheck(wait.check, left);
      pollSaidReady = false;
      continue;
    }
    if (wait.check && *wait.check) (*wait.check)();
    pollfd watch{fd, POLLOUT, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(std::min(PrinterWaitSlice, left).count()));
    // A failed or interrupted poll counts as not ready; the next write shows the real state.
    pollSaidReady = ready > 0;
  }
}

}  // namespace tagsmith
