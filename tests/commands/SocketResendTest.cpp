// A network printer that resets the connection in the middle of a graphics command: what
// it was sent over both connections, read back as a printer reads it, is the clean strip.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "PrinterFixtures.h"
#include "core/LabelStream.h"
#include "host/HostPrinterPort.h"
#include "render/StreamReader.h"

namespace tagsmith {
namespace {

using testing::AsBytes;
using testing::CodeOf;
using testing::LoopbackPrinter;

BandImage Pattern(int seed) {
  BandImage bands{};
  for (std::size_t k = 0; k < bands.size(); ++k) bands[k] = static_cast<std::uint8_t>((k * 37 + seed * 11) % 256);
  return bands;
}

std::vector<std::string> LabelOf(int seed) {
  LabelLines text{PadLabelLine("LABEL " + std::to_string(seed)), PadLabelLine("12 Main St"), PadLabelLine(""),
                  PadLabelLine("")};
  std::vector<std::string> steps;
  for (const auto& step : LabelSteps(Pattern(seed), text, PrinterKind::Epson)) steps.push_back(step.bytes);
  return steps;
}

// Every label's dots on the printer's grid: a band struck twice at the same place is the same band.
std::vector<DotGrid> Strip(const std::string& stream) {
  struct Keep : render::LabelSink {
    void Label(const render::PrintedLabel& label) override { labels.push_back(label.dots); }
    std::vector<DotGrid> labels;
  } keep;
  render::StreamReader reader(PrinterKind::Epson, keep);
  reader.Feed(stream);
  reader.Finish();
  return keep.labels;
}

TEST(SocketResend, AResetInsideAGraphicsCommandLeavesEveryLabelOnTheStrip) {
  std::vector<std::string> steps;
  for (const auto& step : RunHeaderSteps(PrinterKind::Epson)) steps.push_back(step.bytes);
  for (const auto& step : LabelOf(1)) steps.push_back(step);
  // One line of graphics longer than every buffer on the way, so that the printer goes
  // away while this step is still being sent: 128 commands of 65,535 columns.
  std::string wide;
  for (int command = 0; command < 128; ++command) {
    wide += std::string{'\x1b', 'L', '\xff', '\xff'};
    for (int column = 0; column < 0xFFFF; ++column) wide.push_back(static_cast<char>((column * 7 + command) % 256));
  }
  wide += "\r\n";
  const std::size_t wideStep = steps.size();
  steps.push_back(wide);
  for (const auto& step : LabelOf(2)) steps.push_back(step);
  std::string clean;
  for (const auto& step : steps) clean += step;
  std::size_t cut = 0;
  for (std::size_t k = 0; k < wideStep; ++k) cut += steps[k].size();
  cut += 4 + 50;  // 50 columns into the first command

  LoopbackPrinter printer({{cut, nullptr, true}, {}});
  HostPrinterPort port(printer.Setting());
  auto connection = port.Open();
  for (const auto& step : steps) {
    std::optional<ErrorCode> code;
    for (int attempt = 0; attempt < 3; ++attempt) {
      code = CodeOf([&] { connection->Write(AsBytes(step)); });
      if (!code) break;
      EXPECT_EQ(code, ErrorDeviceUnavailable);
    }
    ASSERT_EQ(code, std::nullopt);
  }
  connection->Close();
  const auto& received = printer.Received();
  ASSERT_EQ(received.size(), 2u);
  ASSERT_EQ(received[0].size(), cut);
  const auto expected = Strip(clean);
  ASSERT_GE(expected.size(), 2u);
  EXPECT_EQ(Strip(received[0] + received[1]), expected);
}

}  // namespace
}  // namespace tagsmith
