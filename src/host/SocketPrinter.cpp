#include "host/SocketPrinter.h"
#include "host/PrinterIo.h"
#include "host/UniqueFd.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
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
constexpr std::size_t BackChannelChunk = 4096;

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
      return;
    }
    Unavailable(why);
  }

  // A step cut short by a stall has its first bytes on the way already, so its repetition
  // sends only the rest; after the printer went away a new connection gets it in full.
  void Write(std::span<const std::uint8_t> bytes) override {
    if (closed_) Unavailable(AfterCloseText);
    if (!fd_) {
      Connect();
      partial_.clear();
    }
    if (partial_.size() > bytes.size() || !std::equal(partial_.begin(), partial_.end(), bytes.begin())) {
      partial_.clear();
    }
    WriteOutcome outcome{partial_.size(), 0, false};
    const auto keepPartial = [&] {
      partial_.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(outcome.written));
    };
    try {
      WriteWithDeadline(fd_.get(), DescriptorKind::Socket, bytes, WriteWait{limit_, {}, check_.get()}, outcome);
    } catch (...) {
      keepPartial();
      throw;
    }
    if (outcome.error == 0) {
      partial_.clear();
      return;
    }
    if (outcome.stalled) {
      keepPartial();
      throw DeviceError(ErrorDeviceTimeout, MessagePrefix + Address(host_, port_) + ": no progress");
    }
    fd_.Reset();
    partial_.clear();
    Unavailable(std::strerror(outcome.error));
  }

  // Half-closes, so that the printer sees the end of the job, and waits for it to close its
  // side, reading what it sends back; a printer that stays silent for the no-progress
  // limit is left. Nothing here is repeated: the job has been handed over.
  void Close() override {
    if (closed_) return;
    closed_ = true;
    if (!fd_) return;
    ::shutdown(fd_.get(), SHUT_WR);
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
      if (errno != EAGAIN && errno != EWOULDBLOCK) break;
      if (!WaitReady(fd_.get(), POLLIN, deadline, check_)) break;
    }
    fd_.Reset();
  }

 private:
  [[noreturn]] void Unavailable(const std::string& why) const {
    throw DeviceError(ErrorDeviceUnavailable, MessagePrefix + Address(host_, port_) + ": " + why);
  }

  std::string host_;
  std::uint16_t port_;
  Millis limit_;
  WaitCheck check_;
  UniqueFd fd_;
  std::vector<std::uint8_t> partial_;  // first bytes of a step cut short by a stall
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
