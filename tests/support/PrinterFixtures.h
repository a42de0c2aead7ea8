#pragma once
// Real printer troubles for tests: a disk that fills up, a file size limit, and a
// network printer on the loopback interface.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "host/UniqueFd.h"
#include "ports/DeviceError.h"

namespace tagsmith::testing {

inline std::span<const std::uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::string EveryByteValue() {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  return all;
}

// Output steps that tell each other apart, so that a doubled or lost piece shows.
inline std::string NumberedStep(std::size_t index, std::size_t length) {
  std::string step = "<" + std::to_string(index) + ">";
  while (step.size() < length) step.push_back(static_cast<char>('a' + (step.size() * 7 + index) % 26));
  return step;
}

// The code of the DeviceError that op throws, if any.
template <class Op>
std::optional<ErrorCode> CodeOf(Op&& op) {
  try {
    op();
  } catch (const DeviceError& error) {
    return error.code;
  }
  return std::nullopt;
}

// A tmpfs of our own, so that a full disk can be had without filling a real one. Needs
// root; Mounted() says whether it worked.
class SmallDisk {
 public:
  explicit SmallDisk(const char* size) : mount_(dir_.path() / "disk") {
    std::filesystem::create_directory(mount_);
    const std::string options = std::string("size=") + size;
    mounted_ = ::mount("tmpfs", mount_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) error_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(mount_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool Mounted() const { return mounted_; }
  const std::string& Error() const { return error_; }
  const std::filesystem::path& path() const { return mount_; }

 private:
  TempDir dir_;
  std::filesystem::path mount_;
  bool mounted_ = false;
  std::string error_;
};

// A file size limit on the test's own process, with SIGXFSZ ignored as the program
// ignores it; both are put back at the end.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &savedAction_);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = std::min(bytes, saved_.rlim_max);
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    Lift();
    ::sigaction(SIGXFSZ, &savedAction_, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  void Lift() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
  struct sigaction savedAction_ {};
};

// A printer on 127.0.0.1 that takes one connection after the other, each as its plan
// says, and keeps what each one brought. The port is bound at once (connections are
// refused) and listened on from Serve.
class LoopbackPrinter {
 public:
  struct Plan {
    std::size_t readAtMost = std::string::npos;  // then it closes, as a printer that dies
    std::atomic<bool>* holdReading = nullptr;    // reads nothing while this is true
    bool reset = false;  // after readAtMost bytes, resets the connection instead of closing it
  };

  LoopbackPrinter() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  explicit LoopbackPrinter(std::vector<Plan> plans) : LoopbackPrinter() { Serve(std::move(plans)); }
  ~LoopbackPrinter() { Join(); }
  LoopbackPrinter(const LoopbackPrinter&) = delete;
  LoopbackPrinter& operator=(const LoopbackPrinter&) = delete;

  void Serve(std::vector<Plan> plans) {
    // A small window, so that a printer that stops reading soon stops taking bytes.
    const int window = 64 * 1024;
    ::setsockopt(socket_.get(), SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    ::listen(socket_.get(), 4);
    thread_ = std::thread([this, plans = std::move(plans)] {
      for (const Plan& plan : plans) {
        UniqueFd connection(::accept(socket_.get(), nullptr, nullptr));
        std::string got;
        while (plan.holdReading && plan.holdReading->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::vector<char> buffer(1 << 16);
        while (got.size() < plan.readAtMost) {
          const ssize_t n = ::read(connection.get(), buffer.data(), std::min(buffer.size(), plan.readAtMost - got.size()));
          if (n <= 0) break;
          got.append(buffer.data(), static_cast<std::size_t>(n));
        }
        if (plan.reset) {
          const linger abort{1, 0};
          ::setsockopt(connection.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        received_.push_back(got);
      }
    });
  }

  std::uint16_t Port() const { return port_; }
  std::string Setting() const { return "socket://127.0.0.1:" + std::to_string(port_); }
  // What each connection brought, once every plan has run.
  const std::vector<std::string>& Received() {
    Join();
    return received_;
  }

 private:
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  UniqueFd socket_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::vector<std::string> received_;
};

}  // namespace tagsmith::testing
