/*
 * Checks the text-mode translation of printer output and how the printer stream gets over failed
 * steps and closes. The harness's printer is told which step or close fails, and its terminal
 * holds the keys that answer the pop-ups, so both are set up before the write or close they
 * concern. A failed step is sent again until it succeeds or the quit key ends the job.
 */
#include <gtest/gtest.h>

#include "Harness.h"
#include "wizard/services/PrinterStream.h"

namespace tagsmith {
namespace {

using testing::Harness;

TEST(TextMode, EveryCarriageReturnReachesThePrinterAsCrLf) {
  // A CR brings its own LF, so an LF directly after it in the input adds nothing, while a second
  // one passes. The line break at 80 comes only with the 81st printable character, which is why 80
  // characters and CR LF get no extra one.
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"line ended by CR LF", "AB\r\n", "AB\r\n"},
      {"bare CR gets its LF", "AB\rCD\r", "AB\r\nCD\r\n"},
      {"bare LF stays", "AB\nCD", "AB\nCD"},
      {"empty lines", "\r\n\r\n", "\r\n\r\n"},
      {"reset bytes pass", "\x1b@\r\n", "\x1b@\r\n"},
      {"LF LF after CR: only the first is absorbed", "\r\n\n", "\r\n\n"},
      {"81 printable characters break after 80", std::string(81, 'x'), std::string(80, 'x') + "\r\nx"},
      {"80 printable characters then CR LF: no extra break", std::string(80, 'x') + "\r\n",
       std::string(80, 'x') + "\r\n"},
  };
  for (const auto& c : cases) {
    // A new state for each case, or a CR at the end of one would swallow an LF at the start of the
    // next.
    TextModeState state;
    EXPECT_EQ(TranslateForText(c.in, state), c.out) << c.name;
  }
  // The state carries over between output steps: a CR at the end of one step absorbs
  // the LF that starts the next.
  TextModeState state;
  EXPECT_EQ(TranslateForText("A\r", state), "A\r\n");
  EXPECT_EQ(TranslateForText("\nB", state), "B");
}

class PrinterStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.terminal.idleWaitsAllowed = 0;
    h.session().trap.Arm();
    h.session().console.ArmQuitKey();
  }
  Harness h;
  PrinterStream& stream() { return h.session().printer; }
};

TEST_F(PrinterStreamTest, AFailedStepIsSentAgainInFull) {
  stream().Open(PrintJobChannel, PrinterMode::Raw);
  // Steps count from 0, so "second" is the one that fails, twice. Each failure needs a key to
  // close its pop-up, hence "a" and "b".
  h.printer.FailStep(1, ErrorOutOfPaper, 2, 3);  // 3 bytes reach the paper each time
  h.terminal.Type({"a", "b"});
  stream().WriteBytes(PrintJobChannel, "first");
  stream().WriteBytes(PrintJobChannel, "second");
  stream().WriteBytes(PrintJobChannel, "third");
  // "first", then "sec" from each of the two failures, then "second" in full and "third".
  EXPECT_EQ(h.printer.bytes, "firstsecsecsecondthird");
  EXPECT_EQ(h.printer.steps, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(h.terminal.beepTicks.size(), 6u);
}

TEST_F(PrinterStreamTest, TextModeRetrySendsTheSameTranslatedBytes) {
  stream().Open(PrintJobChannel, PrinterMode::Text);
  h.printer.FailStep(0, ErrorDeviceTimeout, 1);
  h.terminal.Type("a");
  stream().WriteBytes(PrintJobChannel, "X\r");
  stream().WriteBytes(PrintJobChannel, "\nY\r\n");
  EXPECT_EQ(h.printer.bytes, "X\r\nY\r\n");
}

// A CR that ends one step absorbs the LF that starts the next, in the job made again too.
TEST_F(PrinterStreamTest, ATextJobMadeAgainIsTranslatedAsItWasSent) {
  const std::vector<std::string> job{"X\r", "\nY\r"};
  // The function gives back a step's untranslated bytes by its number, so the stream can make the
  // job again; it refers to job, which has to outlive the stream's use of it.
  stream().Open(PrintJobChannel, PrinterMode::Text, [&job](std::size_t step) -> std::string_view { return job[step]; });
  h.printer.FailCloses(ErrorDeviceUnavailable, 1);
  h.terminal.Type("k");
  for (const std::string& step : job) stream().WriteBytes(PrintJobChannel, step);
  stream().Close(PrintJobChannel);
  EXPECT_EQ(h.printer.bytes, "X\r\nY\r\n");
  // The second sending is translated from the start as well: the LF that opens step 1 is again
  // absorbed by the CR ending step 0.
  EXPECT_EQ(h.printer.replayed, "X\r\nY\r\n");
  EXPECT_EQ(h.printer.closes, 1);
}

TEST_F(PrinterStreamTest, OpenCloseAndChannels) {
  stream().Close(PrintJobChannel);  // not open: nothing happens
  EXPECT_EQ(h.printer.closes, 0);
  stream().Open(PrintJobChannel, PrinterMode::Raw);
  stream().Open(PrintJobChannel, PrinterMode::Text);  // reopening closes the old one first
  EXPECT_EQ(h.printer.opens, 2);
  EXPECT_EQ(h.printer.closes, 1);
  stream().Open(QuitChannel, PrinterMode::Raw);  // a channel of its own
  EXPECT_TRUE(stream().IsOpen(PrintJobChannel));
  EXPECT_TRUE(stream().IsOpen(QuitChannel));
  stream().CloseAll();
  // One close from the reopening and one for each of the two channels open at the end.
  EXPECT_EQ(h.printer.closes, 3);
  EXPECT_FALSE(stream().IsOpen(PrintJobChannel));
}

TEST_F(PrinterStreamTest, F10DuringThePopupQuitsOnceItHasClosed) {
  stream().Open(PrintJobChannel, PrinterMode::Raw);
  h.printer.FailStep(0, ErrorDeviceFault, 5);
  // F10 does not close the pop-up; "k" does, and only then is QuitRequest thrown. The step is set
  // to fail five times, yet one attempt is made.
  h.terminal.Type({KeyF10, "k"});
  EXPECT_THROW(stream().WriteBytes(PrintJobChannel, "band"), QuitRequest);
  EXPECT_EQ(h.printer.failedAttempts, 1);  // not tried again after the quit key
  EXPECT_TRUE(h.printer.bytes.empty());
}

}  // namespace
}  // namespace tagsmith
