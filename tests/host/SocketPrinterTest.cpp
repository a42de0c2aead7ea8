// Network printers over raw TCP, against loopback listeners of the test's own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/HostPrinterPort.h"
#include "host/UniqueFd.h"

namespace tagsmith {
namespace {

using namespace std::chrono_literals;

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string NumberedStep(std::size_t index, std::size_t length) {
  std::string step = "<" + std::to_string(index) + ">";
  while (step.size() < length) step.push_back(static_cast<char>('a' + (step.size() * 7 + index) % 26));
  return step;
}

template <class Op>
std::optional<ErrorCode> CodeOf(Op&& op) {
  try {
    op();
  } catch (const DeviceError& error) {
    return error.code;
  }
  return std::nullopt;
}

UniqueFd BoundLoopbackSocket() {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

std::uint16_t PortOf(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

// A printer on 127.0.0.1: takes one connection after the other, each as its plan says,
// and keeps what each one brought.
class Listener {
 public:
  struct Plan {
    std::size_t readAtMost = std::string::npos;  // then it closes, as a printer that dies
    std::atomic<bool>* holdReading = nullptr;    // reads nothing while this is true
  };

  explicit Listener(std::vector<Plan> plans) : socket_(BoundLoopbackSocket()) {
    ::listen(socket_.get(), 4);
    port_ = PortOf(socket_.get());
    thread_ = std::thread([this, plans] {
      for (const Plan& plan : plans) {
        UniqueFd connection(::accept(socket_.get(), nullptr, nullptr));
        std::string got;
        while (plan.holdReading && plan.holdReading->load()) std::this_thread::sleep_for(5ms);
        char buffer[65536];
        while (got.size() < plan.readAtMost) {
          const ssize_t n = ::read(connection.get(), buffer, std::min(sizeof buffer, plan.readAtMost - got.size()));
          if (n <= 0) break;
          got.append(buffer, static_cast<std::size_t>(n));
        }
        received_.push_back(got);
      }
    });
  }
  ~Listener() { Join(); }

  std::string Setting() const { return "socket://127.0.0.1:" + std::to_string(port_); }
  // What each connection brought, once the plans have run.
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

std::string EveryByteValue() {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  return all;
}

TEST(SocketSetting, OneConnectionPerOpenCarriesEveryByteUnchanged) {
  Listener printer({{}, {}});
  HostPrinterPort port(printer.Setting());
  const std::string big = NumberedStep(1, 4 << 20);
  auto first = port.Open();
  first->Write(Bytes("\x1b@"));
  first->Write(Bytes(EveryByteValue()));
  first->Write(Bytes(big));
  first->Close();  // returns once the printer has read to the end and closed its side
  first->Close();
  auto second = port.Open();
  second->Write(Bytes("\r\n"));
  second->Close();
  EXPECT_EQ(printer.Received(), (std::vector<std::string>{"\x1b@" + EveryByteValue() + big, "\r\n"}));
  EXPECT_EQ(CodeOf([&] { second->Write(Bytes("late")); }), ErrorDeviceUnavailable);
}

TEST(SocketSetting, NobodyListeningIsUnavailable) {
  std::uint16_t free = 0;
  {
    const UniqueFd taken = BoundLoopbackSocket();  // bound, never listening: connections are refused
    free = PortOf(taken.get());
    HostPrinterPort port("socket://127.0.0.1:" + std::to_string(free));
    EXPECT_EQ(CodeOf([&] { port.Open(); }), ErrorDeviceUnavailable);
  }
  HostPrinterPort malformed("socket://127.0.0.1:0");
  EXPECT_EQ(CodeOf([&] { malformed.Open(); }), ErrorDeviceUnavailable);
}

TEST(SocketSetting, AStalledPrinterTimesOutAndTheRepetitionSendsOnlyWhatItHadNotTaken) {
  std::atomic<bool> hold{true};
  Listener printer({{std::string::npos, &hold}});
  HostPrinterPort port(printer.Setting(), 300ms);
  auto connection = port.Open();
  connection->Write(Bytes("start"));
  const std::string step = NumberedStep(2, 64 << 20);  // more than any socket buffer holds
  EXPECT_EQ(CodeOf([&] { connection->Write(Bytes(step)); }), ErrorDeviceTimeout);
  hold = false;
  std::optional<ErrorCode> code;
  for (int attempt = 0; attempt < 20; ++attempt) {
    code = CodeOf([&] { connection->Write(Bytes(step)); });
    if (code != ErrorDeviceTimeout) break;
  }
  EXPECT_EQ(code, std::nullopt);
  connection->Close();
  EXPECT_EQ(printer.Received(), std::vector<std::string>{"start" + step});
}

TEST(SocketSetting, APrinterThatClosesMidwayIsUnavailableAndTheRepetitionConnectsAgain) {
  Listener printer({{5000}, {}});
  HostPrinterPort port(printer.Setting());
  auto connection = port.Open();
  std::size_t k = 0;
  std::optional<ErrorCode> code;
  for (; k < 100000 && !code; ++k) code = CodeOf([&] { connection->Write(Bytes(NumberedStep(k, 1000))); });
  ASSERT_EQ(code, ErrorDeviceUnavailable);
  const std::size_t failed = k - 1;
  std::string rest;
  for (k = failed; k < failed + 10; ++k) {
    EXPECT_EQ(CodeOf([&] { connection->Write(Bytes(NumberedStep(k, 1000))); }), std::nullopt) << k;
    rest += NumberedStep(k, 1000);
  }
  connection->Close();
  const auto& received = printer.Received();
  ASSERT_EQ(received.size(), 2u);
  std::string job;
  for (std::size_t step = 0; step < 5; ++step) job += NumberedStep(step, 1000);
  EXPECT_EQ(received[0], job);  // what the first printer read before it went away
  EXPECT_GE(failed, 5u);
  EXPECT_EQ(received[1], rest);  // a new connection: the failed step in full, then on
}

}  // namespace
}  // namespace tagsmith
