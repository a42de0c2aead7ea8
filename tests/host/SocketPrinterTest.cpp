// Network printers over raw TCP, against loopback listeners of the test's own.
#include <atomic>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PrinterFixtures.h"
#include "host/HostPrinterPort.h"

namespace tagsmith {
namespace {

using namespace std::chrono_literals;
using testing::CodeOf;
using testing::EveryByteValue;
using testing::LoopbackPrinter;
using testing::NumberedStep;

std::span<const std::uint8_t> Bytes(const std::string& text) { return testing::AsBytes(text); }

TEST(SocketSetting, OneConnectionPerOpenCarriesEveryByteUnchanged) {
  LoopbackPrinter printer({{}, {}});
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
  {
    LoopbackPrinter bound;  // bound, not listened on: connections are refused
    HostPrinterPort port(bound.Setting());
    EXPECT_EQ(CodeOf([&] { port.Open(); }), ErrorDeviceUnavailable);
  }
  HostPrinterPort malformed("socket://127.0.0.1:0");
  EXPECT_EQ(CodeOf([&] { malformed.Open(); }), ErrorDeviceUnavailable);
}

TEST(SocketSetting, AStalledPrinterTimesOutAndTheRepetitionSendsOnlyWhatItHadNotTaken) {
  std::atomic<bool> hold{true};
  LoopbackPrinter printer({{std::string::npos, &hold}});
  HostPrinterPort port(printer.Setting(), 300ms);
  auto connection = port.Open();
  connection->Write(Bytes("start"));
  const std::string step = NumberedStep(2, 16 << 20);  // more than the socket buffers hold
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
  LoopbackPrinter printer({{5000}, {}});
  HostPrinterPort port(printer.Setting());
  auto connection = port.Open();
  std::size_t k = 0;
  std::optional<ErrorCode> code;
  for (; k < 100000 && !code; ++k) code = CodeOf([&] { connection->Write(Bytes(NumberedStep(k, 1000))); });
  ASSERT_EQ(code, ErrorDeviceUnavailable);
  const std::size_t failed = k - 1;
  const std::uint64_t confirmed = connection->ConfirmedBytes().value_or(0);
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
  EXPECT_LT(confirmed, failed * 1000);  // not every step written was acknowledged
  // A new connection: NULs that would end a command cut off (these steps hold none), then
  // every step from the first one the printer had not acknowledged, the failed one in full, and on.
  const std::size_t firstAgain = confirmed / 1000;
  std::string again(4, '\0');
  for (std::size_t step = firstAgain; step < failed; ++step) again += NumberedStep(step, 1000);
  EXPECT_EQ(received[1], again + rest);
}

TEST(SocketSetting, AResetOrSilenceAtTheEndOfTheJobIsAFailureNotTheEnd) {
  const std::string job = NumberedStep(1, 14990);
  {
    // Reset after 5,000 of the bytes: all were handed to the kernel, few were taken.
    LoopbackPrinter printer({{5000, nullptr, true}});
    HostPrinterPort port(printer.Setting(), 2s);
    auto connection = port.Open();
    connection->Write(Bytes(job));
    EXPECT_EQ(printer.Received()[0].size(), 5000u);
    EXPECT_EQ(CodeOf([&] { connection->Close(); }), ErrorDeviceUnavailable);
  }
  // Accepts and never reads: no answer within the limit is a time-out, and the repetition
  // waits again until the printer has taken the job and ended it.
  std::atomic<bool> hold{true};
  LoopbackPrinter printer({{std::string::npos, &hold}});
  HostPrinterPort port(printer.Setting(), 300ms);
  auto connection = port.Open();
  connection->Write(Bytes(job));
  EXPECT_EQ(CodeOf([&] { connection->Close(); }), ErrorDeviceTimeout);
  hold = false;
  EXPECT_EQ(CodeOf([&] { connection->Close(); }), std::nullopt);
  EXPECT_EQ(connection->ConfirmedBytes(), job.size());
  EXPECT_EQ(printer.Received(), std::vector<std::string>{job});
}

}  // namespace
}  // namespace tagsmith
