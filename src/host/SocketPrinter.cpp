#include "host/SocketPrinter.h"
#include "host/PrinterIo.h"
#include "host/UniqueFd.h"
#include "core/LabelStream.h"

#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <linux/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

#include "ports/DeviceError.h"

namespace tagsmith {
namespace {

using Millis = std::chrono::milliseconds;
using SteadyTime = std::chrono::steady_clock;
using WaitCheck = std::shared_ptr<const std::function<void()>>;

constexpr const char* MessagePrefix = "printer: socket://";
constexpr const char* NoAnswerText = "no answer";
constexpr const char* AfterCloseText = "written after close";
constexpr const char* EndedEarlyText = "ended the connection before taking the whole job";
constexpr const char* SilentText = "took nothing more and did not end the job within the no-progress limit";
constexpr std::size_t BackChannelChunk = 4096;
constexpr std::uint8_t Esc = 0x1B;
constexpr std::uint8_t TcpStateClosed = 7;  // the kernel's TCP_CLOSE

std::string Address(const std::string& host, std::uint16_t port) {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

void Check(const WaitCheck& check) {
  if (check && *check) (*check)();
}

// Waits until fd is ready for `events` or `deadline` passes; false at the deadline.
bool WaitReady(int fd, short events, SteadyTime::time_point deadline, const WaitCheck& check) {
  for (;;) {
    Check(check);
    const auto left = std::chrono::duration_cast<Millis>(deadline - SteadyTime::now());
    if (left.count() <= 0) return false;
    pollfd watch{fd, events, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(std::min(left, PrinterWaitSlice).count()));
    if (ready > 0) return true;
  }
}

// The length of the longest printer command in the bytes: ESC and its letter, its
// parameters, and the data of a graphics command.
std::size_t LongestCommand(std::span<const std::uint8_t> bytes) {
  std::size_t longest = 4;  // ESC, a letter and two count bytes
  for (std::size_t at = 0; at + 1 < bytes.size(); ++at) {
    if (bytes[at] != Esc) continue;
    const std::uint8_t letter = bytes[at + 1];
    std::size_t length = 2;
    if (letter == 'K' || letter == 'L' || letter == 'Y' || letter == 'Z' || letter == '*') {
      const std::size_t counts = at + (letter == '*' ? 3 : 2);
      if (counts + 1 < bytes.size()) length = (counts - at) + 2 + bytes[counts] + 256u * bytes[counts + 1];
    }
    longest = std::max(longest, length);
  }
  return longest;
}

class SocketConnection final : public PrinterConnection {
 public:
  SocketConnection(std::string host, std::uint16_t port, Millis noProgressLimit, WaitCheck check)
      : host_(std::move(host)), port_(port), limit_(noProgressLimit), check_(std::move(check)) {}
  // Abandoned: the end of the job is still sent, and what the printer sent back is taken
  // in, so that closing does not reset the connection under bytes still on their way.
  ~SocketConnection() override {
    if (!fd_) return;
    ::shutdown(fd_.get(), SHUT_WR);
    std::array<char, BackChannelChunk> buffer;
    while (::recv(fd_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) {
    }
  }

  void Connect() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port_);
    if (const int error = ::getaddrinfo(host_.c_str(), service.c_str(), &hints, &found); error != 0) {
      Unavailable(::gai_strerror(error));
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
    std::string why = NoAnswerText;
    for (const addrinfo* at = addresses.get(); at; at = at->ai_next) {
      UniqueFd fd(::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol));
      if (!fd) {
        why = std::strerror(errno);
        continue;
      }
      if (::connect(fd.get(), at->ai_addr, at->ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
          why = std::strerror(errno);
          continue;
        }
        if (!WaitReady(fd.get(), POLLOUT, SteadyTime::now() + limit_, check_)) {
          why = NoAnswerText;
          continue;
        }
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
        if (error != 0) {
          why = std::strerror(error);
          continue;
        }
      }
      fd_ = std::move(fd);
      connectionSent_ = 0;
      connectionAcked_ = 0;
      connectionPrefix_ = 0;
      connectionJobStart_ = jobWritten_;
      widestWindow_ = 0;
      unreadAtPrinter_ = 0;
      shutDown_ = false;
      return;
    }
    Unavailable(why);
  }

  // A step cut short by a stall has its first bytes on the way already, so its repetition
  // sends only the rest. After the printer went away a new connection first brings the
  // printer's parser back to a known state, then sends again every step it did not
  // acknowledge, then this one in full.
  void Write(std::span<const std::uint8_t> bytes) override {
    if (closed_) Unavailable(AfterCloseText);
    if (!fd_) Reconnect(bytes);
    if (partial_.size() > bytes.size() || !std::equal(partial_.begin(), partial_.end(), bytes.begin())) {
      partial_.clear();
    }
    WriteOutcome outcome{partial_.size(), 0, false};
    const std::size_t before = outcome.written;
    const auto keepPartial = [&] {
      partial_.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(outcome.written));
    };
    try {
      WriteWithDeadline(fd_.get(), DescriptorKind::Socket, bytes, WriteWait{limit_, {}, check_.get()}, outcome);
    } catch (...) {
      connectionSent_ += outcome.written - before;
      keepPartial();
      throw;
    }
    connectionSent_ += outcome.written - before;
    if (outcome.error == 0) {
      partial_.clear();
      StepDone(bytes);
      return;
    }
    if (outcome.stalled) {
      keepPartial();
      MeasureAcknowledged();
      throw DeviceError(ErrorDeviceTimeout, MessagePrefix + Address(host_, port_) + ": no progress");
    }
    Lost();
    Unavailable(std::strerror(outcome.error));
  }

  // Half-closes, so that the printer sees the end of the job, and waits for it to close its
  // side, reading what it sends back. A printer that takes nothing and stays silent for
  // the no-progress limit has not printed the job (24; the repetition waits again); one
  // that resets the connection has lost what it had not acknowledged (68; the repetition
  // connects again and sends that part anew).
  void Close() override {
    if (closed_) return;
    if (!fd_) {
      // Only the repetition of a close the printer reset sends again what it had not
      // acknowledged; a job stopped by a failed step ends where it stands.
      if (!closeReset_ || pending_.empty()) {
        closed_ = true;
        return;
      }
      Reconnect({});
    }
    if (!shutDown_) {
      ::shutdown(fd_.get(), SHUT_WR);
      shutDown_ = true;
    }
    std::array<char, BackChannelChunk> buffer;
    auto deadline = SteadyTime::now() + limit_;
    for (;;) {
      const ssize_t n = ::recv(fd_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n == 0) break;
      if (n > 0) {
        deadline = SteadyTime::now() + limit_;
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        const int error = errno;
        Lost();
        closeReset_ = true;
        Unavailable(std::strerror(error));
      }
      if (MeasureAcknowledged()) deadline = SteadyTime::now() + limit_;
      if (!WaitReady(fd_.get(), POLLIN, deadline, check_)) {
        throw DeviceError(ErrorDeviceTimeout, MessagePrefix + Address(host_, port_) + ": " + SilentText);
      }
    }
    // The printer ended its side: the job is done once it acknowledged every byte (and the
    // end of the job, which counts one); one that resets instead has lost the rest.
    for (;;) {
      tcp_info info{};
      socklen_t size = sizeof info;
      int queued = 0;
      const bool known = ::getsockopt(fd_.get(), IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
                         ::ioctl(fd_.get(), SIOCOUTQ, &queued) == 0;
      int error = 0;
      socklen_t errorSize = sizeof error;
      ::getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &error, &errorSize);
      if (error != 0 || !known) {
        Lost();
        closeReset_ = true;
        Unavailable(error != 0 ? std::strerror(error) : EndedEarlyText);
      }
      if (queued <= 1) break;
      if (info.tcpi_state == TcpStateClosed || SteadyTime::now() >= deadline) {
        Lost();
        closeReset_ = true;
        Unavailable(EndedEarlyText);
      }
      PauseWithCheck(check_.get(), PrinterWaitSlice);
    }
    fd_.Reset();
    closed_ = true;
    confirmed_ = jobWritten_;
    pending_.clear();
  }

  std::optional<std::uint64_t> ConfirmedBytes() const override { return confirmed_; }

 private:
  struct PendingStep {
    std::vector<std::uint8_t> bytes;
    std::uint64_t jobEnd = 0;
  };

  [[noreturn]] void Unavailable(const std::string& why) const {
    throw DeviceError(ErrorDeviceUnavailable, MessagePrefix + Address(host_, port_) + ": " + why);
  }

  // The connection is gone, and with it what the printer had not acknowledged.
  void Lost() {
    MeasureAcknowledged();
    fd_.Reset();
    partial_.clear();
    resyncDue_ = resyncDue_ || connectionSent_ > 0;
  }

  void StepDone(std::span<const std::uint8_t> bytes) {
    jobWritten_ += bytes.size();
    // The run's header (the reset and the spacing), kept to send again on a new connection.
    if (header_.size() < RunHeaderStepCount && (stepCount_ == header_.size()) &&
        (stepCount_ > 0 || IsPrinterReset(bytes))) {
      header_.emplace_back(bytes.begin(), bytes.end());
    }
    ++stepCount_;
    pending_.push_back({std::vector<std::uint8_t>(bytes.begin(), bytes.end()), jobWritten_});
    MeasureAcknowledged();
  }

  // What the printer acknowledged: everything sent on this connection but what is still
  // unsent or unacknowledged in the kernel. A reset drops the queue but not the count, so
  // this holds after it too. True when it moved on.
  //
  // Acknowledged is not yet read: what the printer holds unread in its receive buffer is
  // lost when it resets the connection. That part is seen in the window it advertises,
  // which shrinks by what it holds unread, so it does not count as confirmed.
  bool MeasureAcknowledged() {
    if (!fd_) return false;
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd_.get(), IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_state != TcpStateClosed &&
        size >= offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd) {
      widestWindow_ = std::max<std::uint64_t>(widestWindow_, info.tcpi_snd_wnd);
      unreadAtPrinter_ = widestWindow_ - info.tcpi_snd_wnd;
    }
    int queued = 0;
    if (::ioctl(fd_.get(), SIOCOUTQ, &queued) != 0) return false;
    const std::uint64_t outstanding = static_cast<std::uint64_t>(std::max(queued, 0));
    const std::uint64_t acked = connectionSent_ > outstanding ? connectionSent_ - outstanding : 0;
    const std::uint64_t read = acked > unreadAtPrinter_ ? acked - unreadAtPrinter_ : 0;
    const bool moved = acked > connectionAcked_;
    connectionAcked_ = std::max(connectionAcked_, acked);
    if (read > connectionPrefix_) confirmed_ = std::max(confirmed_, connectionJobStart_ + (read - connectionPrefix_));
    while (!pending_.empty() && pending_.front().jobEnd <= confirmed_) pending_.pop_front();
    return moved;
  }

  // A new connection after a failure: the printer may be inside a command that was cut
  // off, so enough NUL bytes to complete the longest command it may be in (a NUL
  // outside a command is no-op), then the reset and the spacing of the job, then the
  // steps it did not acknowledge. `failed` is the step about to be sent again.
  void Reconnect(std::span<const std::uint8_t> failed) {
    Connect();
    std::vector<std::uint8_t> prefix;
    if (resyncDue_) {
      std::size_t longest = LongestCommand(failed);
      for (const auto& step : pending_) longest = std::max(longest, LongestCommand(step.bytes));
      prefix.assign(longest, 0);
      for (const auto& step : header_) prefix.insert(prefix.end(), step.begin(), step.end());
    }
    connectionJobStart_ = pending_.empty() ? jobWritten_ : pending_.front().jobEnd - pending_.front().bytes.size();
    connectionPrefix_ = prefix.size();
    SendWhole(prefix);
    for (const auto& step : pending_) SendWhole(step.bytes);
    resyncDue_ = false;
  }

  void SendWhole(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    WriteOutcome outcome;
    try {
      WriteWithDeadline(fd_.get(), DescriptorKind::Socket, bytes, WriteWait{limit_, {}, check_.get()}, outcome);
    } catch (...) {
      connectionSent_ += outcome.written;
      Lost();
      resyncDue_ = true;
      throw;
    }
    connectionSent_ += outcome.written;
    if (outcome.error == 0) return;
    Lost();
    resyncDue_ = true;
    if (outcome.stalled) throw DeviceError(ErrorDeviceTimeout, MessagePrefix + Address(host_, port_) + ": no progress");
    Unavailable(std::strerror(outcome.error));
  }

  std::string host_;
  std::uint16_t port_;
  Millis limit_;
  WaitCheck check_;
  UniqueFd fd_;
  std::vector<std::uint8_t> partial_;  // first bytes of a step cut short by a stall
  std::deque<PendingStep> pending_;    // completed steps the printer has not acknowledged
  std::vector<std::vector<std::uint8_t>> header_;  // the job's reset and spacing
  std::size_t stepCount_ = 0;
  std::uint64_t jobWritten_ = 0;          // bytes of the completed steps
  std::uint64_t confirmed_ = 0;           // of them, acknowledged by the printer
  std::uint64_t connectionSent_ = 0;      // bytes sent on this connection
  std::uint64_t connectionAcked_ = 0;     // of them, acknowledged
  std::uint64_t connectionPrefix_ = 0;    // of them, the resynchronisation before the job's bytes
  std::uint64_t connectionJobStart_ = 0;  // where in the job this connection's job bytes begin
  std::uint64_t widestWindow_ = 0;        // the widest receive window the printer advertised
  std::uint64_t unreadAtPrinter_ = 0;     // what it holds acknowledged but unread, by its window
  bool resyncDue_ = false;                // the printer may be inside a command cut off
  bool shutDown_ = false;
  bool closeReset_ = false;  // the printer reset the connection while the job was being ended
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<PrinterConnection> OpenSocketPrinter(const std::string& host, std::uint16_t port,
                                                     std::chrono::milliseconds noProgressLimit,
                                                     std::shared_ptr<const std::function<void()>> check) {
  auto connection = std::make_unique<SocketConnection>(host, port, noProgressLimit, std::move(check));
  connection->Connect();
  return connection;
}

}  // namespace tagsmith
