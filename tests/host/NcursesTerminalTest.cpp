// The real terminal on a pseudo-terminal: keys through the tty, colour depth by
// terminal type, the too-small message, the last screen left on the normal screen, key
// waits that do not wake, and the quit check that looks only every few milliseconds.
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "MemoryTerminal.h"
#include "PseudoTerminal.h"
#include "console/Console.h"
#include "host/NcursesTerminal.h"
#include "host/UniqueFd.h"

namespace tagsmith {
namespace {

using namespace std::chrono_literals;

using Pty = testing::PseudoTerminal;

// Runs a real NcursesTerminal on a pseudo-terminal: the test types and resizes at the Pty's end
// and checks the keys read and the bytes written. The Pty is built first, because the terminal's
// options come from it, and so it also outlives the terminal. ReadUntil gathers keys from reads of
// 50 ms, at most 100 of them, so a key that never comes fails a comparison after about five
// seconds instead of hanging the test. The later tests put a Console on top and check how it waits
// for keys and notices the quit key.
std::vector<KeyString> ReadUntil(NcursesTerminal& terminal, std::size_t count) {
  std::vector<KeyString> keys;
  for (int i = 0; i < 100 && keys.size() < count; ++i) {
    auto more = terminal.ReadKeys(50ms);
    keys.insert(keys.end(), more.begin(), more.end());
  }
  return keys;
}

TEST(NcursesTerminal, KeysComeThroughTheTtyDecodedAndCtrlCIsAKey) {
  Pty pty(80, 25);
  NcursesTerminal terminal(pty.Options("xterm-256color"));
  EXPECT_TRUE(terminal.ReadKeys(0ms).empty());
  // Five keys in one write. Ctrl-C has to arrive as byte 3; if the tty still turned it into
  // SIGINT, the test program would be interrupted instead.
  ASSERT_TRUE(pty.Type("\x1b[21~a\x1bOM\x03\x7f"));
  EXPECT_EQ(ReadUntil(terminal, 5), (std::vector<KeyString>{KeyF10, "a", KeyEnter, "\x03", KeyBackspace}));
  ASSERT_TRUE(pty.Type("\x1b"));
  EXPECT_EQ(ReadUntil(terminal, 1), std::vector<KeyString>{KeyEsc});
}

TEST(NcursesTerminal, ColourDepthFollowsTheTerminalAndNoColor) {
  const struct {
    const char* type;
    bool noColor;
    ColorDepth depth;
  } cases[] = {
      {"xterm-256color", false, ColorDepth::Sixteen},
      {"xterm", false, ColorDepth::Eight},
      {"vt100", false, ColorDepth::Monochrome},
      {"xterm-256color", true, ColorDepth::Monochrome},
  };
  for (const auto& c : cases) {
    Pty pty(80, 24);
    TerminalOptions options = pty.Options(c.type);
    options.noColor = c.noColor;
    NcursesTerminal terminal(options);
    EXPECT_EQ(terminal.Depth(), c.depth) << c.type << " NO_COLOR " << c.noColor;
    EXPECT_EQ(terminal.IsColor(), c.depth != ColorDepth::Monochrome) << c.type;
  }
}

TEST(NcursesTerminal, UnknownTerminalTypeIsAnError) {
  Pty pty(80, 24);
  EXPECT_THROW(NcursesTerminal terminal(pty.Options("no-such-terminal-type")), std::runtime_error);
}

TEST(NcursesTerminal, TerminalThatCannotMoveTheCursorIsAnError) {
  Pty pty(80, 24);
  // Written as try and catch because the text of the error is checked, not only its type.
  try {
    NcursesTerminal terminal(pty.Options("dumb"));
    ADD_FAILURE() << "a dumb terminal was taken";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "terminal type 'dumb' cannot move the cursor");
  }
  // The failed constructor must leave nothing behind that keeps another terminal from starting on
  // the same tty.
  NcursesTerminal usable(pty.Options("vt100"));
  EXPECT_EQ(usable.Depth(), ColorDepth::Monochrome);
}

TEST(NcursesTerminal, TooSmallTerminalShowsTheMessageInsteadOfTheScreen) {
  Pty pty(72, 20);
  NcursesTerminal terminal(pty.Options("xterm-256color"));
  ScreenCells cells{};
  // The size message contains no Q, so a Q in the output would mean that the screen's cells were
  // drawn.
  cells[0] = Cell{'Q', 0x1E};
  terminal.Present(cells, CursorState{});
  const std::string message = "tagsmith needs a terminal of at least 80 x 24 (this one is 72 x 20)";
  const std::string output = pty.OutputOnce(message);
  EXPECT_NE(output.find(message), std::string::npos);
  EXPECT_EQ(output.find('Q'), std::string::npos);
}

TEST(NcursesTerminal, KeysAtTheSizeMessageAreDroppedButTheQuitKey) {
  Pty pty(72, 20);
  NcursesTerminal terminal(pty.Options("xterm-256color"));
  terminal.Present(ScreenCells{}, CursorState{});
  pty.OutputOnce("(this one is 72 x 20)");
  // ENTER, space, "a", Down and the "x" after F10 are all dropped; only F10 gets through.
  ASSERT_TRUE(pty.Type("\r a\x1bOB\x1b[21~x"));
  EXPECT_EQ(ReadUntil(terminal, 1), std::vector<KeyString>{KeyF10});
  // ReadUntil stops at the first key, so this further read is what shows that the "x" was dropped
  // too.
  EXPECT_TRUE(terminal.ReadKeys(100ms).empty());
}

TEST(NcursesTerminal, TooSmallMessageIsWrappedInANarrowWindow) {
  Pty pty(40, 10);
  NcursesTerminal terminal(pty.Options("xterm-256color"));
  terminal.Present(ScreenCells{}, CursorState{});
  const std::string sizeText = "(this one is 40 x 10)";
  const std::string output = pty.OutputOnce(sizeText);
  // The two parts are looked for separately because the message is broken between them: it has 67
  // characters, and the part up to "80" fills a row of 40 exactly.
  EXPECT_NE(output.find("tagsmith needs a terminal of at least 80"), std::string::npos);
  EXPECT_NE(output.find(sizeText), std::string::npos);
}

TEST(NcursesTerminal, CloseLeavesTheLastScreenOnTheNormalScreen) {
  Pty pty(80, 24);
  TerminalOptions options = pty.Options("xterm-256color");
  options.utf8 = true;
  NcursesTerminal terminal(options);
  ScreenCells cells{};
  const std::string heading = "FREE GLYPHS";
  // Rows and columns count from 0 in the cell array, so the heading starts in the fourth row,
  // second column.
  for (std::size_t i = 0; i < heading.size(); ++i) cells[3 * ScreenColumns + 1 + i] = Cell{static_cast<std::uint8_t>(heading[i]), 0x1F};
  cells[ScreenColumns * 24 - 1] = Cell{'Y', 0x1F};  // the last cell of row 24
  cells[ScreenColumns * 24] = Cell{'Z', 0x1F};      // row 25 has no room on 24 rows
  terminal.Present(cells, CursorState{});
  terminal.Close();
  // Close may be called again; the second call must not write the rows once more.
  terminal.Close();
  const std::string leaveFullScreen = "\x1b[?1049l";
  const std::string output = pty.OutputOnce("Y\x1b[0m\r");
  const std::size_t left = output.rfind(leaveFullScreen);
  ASSERT_NE(left, std::string::npos);
  // Present drew the same text on the alternate screen, which vanishes on leaving it. Only what
  // follows the last leave sequence stays on the normal screen, so the checks look at that part
  // alone.
  const std::string after = output.substr(left);
  // Attribute 0x1F split in two: the low digit F is bright white text, code 97, and the high digit
  // 1 is a blue background, code 44.
  EXPECT_NE(after.find("\x1b[0;97;44mFREE GLYPHS"), std::string::npos);
  std::size_t rows = 0;
  // The tty may turn the row ends' LF into CR LF again.
  for (std::size_t at = after.find("\x1b[0m\r"); at != std::string::npos; at = after.find("\x1b[0m\r", at + 1)) ++rows;
  // Each row ends with a colour reset and CR, so counting that pair counts rows: 24 for the
  // window's height, although the cells go on to row 25.
  EXPECT_EQ(rows, 24u);
  EXPECT_EQ(after.find('Z'), std::string::npos);
}

// Times this thread went to sleep or was put aside: each wake-up from a wait is one.
long ContextSwitches() {
  // RUSAGE_THREAD counts the calling thread alone, so the thread that sleeps before typing does
  // not add to the figure.
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw + usage.ru_nivcsw;
}

TEST(NcursesTerminal, CloseInAWindowTooSmallForTheLastScreenLeavesANoteInstead) {
  const std::string note = "tagsmith: the window is too small to show the last screen\r";
  const struct {
    const char* what;
    int columns, rows;
    int closingColumns, closingRows;  // the window when the program ends
    bool rowsWritten;
  } cases[] = {
      {"too small throughout", 72, 20, 72, 20, false},
      {"too low", 80, 23, 80, 23, false},
      {"made large enough before the end", 72, 20, 80, 24, true},
      {"made too small before the end", 80, 24, 79, 24, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Pty pty(c.columns, c.rows);
    NcursesTerminal terminal(pty.Options("xterm-256color"));
    ScreenCells cells{};
    cells[ScreenColumns * 3 + 1] = Cell{'Q', 0x1F};
    terminal.Present(cells, CursorState{});
    // Nothing is read or presented between the resize and Close, so Close has to go by the
    // window's size at that moment and not by the size last drawn. One column short, 79 instead of
    // 80, is already too small.
    pty.Resize(c.closingColumns, c.closingRows);
    terminal.Close();
    const std::string output = pty.OutputOnce(c.rowsWritten ? "Q" : note);
    const std::size_t left = output.rfind("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos);
    const std::string after = output.substr(left);
    // Either the note or the rows must appear, never both. The note contains no Q, so the two
    // checks cannot be confused.
    EXPECT_EQ(after.find(note) != std::string::npos, !c.rowsWritten);
    EXPECT_EQ(after.find('Q') != std::string::npos, c.rowsWritten);
  }
}

TEST(NcursesTerminalWaits, PollKeyWaitsForTheKeyWithoutWakingUp) {
  Pty pty(80, 24);
  NcursesTerminal terminal(pty.Options("xterm-256color"));
  testing::FakeClock clock;
  Console console(terminal, clock);
  console.ArmQuitKey();
  console.Present();
  std::thread user = pty.TypeLater(300ms, "a");
  // Taken after the typing thread was started, so that the cost of starting it is not counted as
  // wake-ups.
  const long before = ContextSwitches();
  KeyString key;
  int polls = 0;
  // The limit on polls ends the loop if PollKey keeps coming back without a key.
  while (key.empty() && polls < 1000) {
    key = console.PollKey();
    ++polls;
  }
  const long wakeUps = ContextSwitches() - before;
  // Joined before the checks: destroying a std::thread that is still joinable ends the program.
  user.join();
  EXPECT_EQ(key, "a");
  // A single call has to last the whole 300 ms; if it returned early without a key, a second poll
  // would be counted.
  EXPECT_EQ(polls, 1);
  // One sleep in poll() until the key came; waking every tick would be five or more.
  EXPECT_LE(wakeUps, 3);
}

TEST(NcursesTerminalWaits, F10EndsAWaitWithTheQuitRequestAndALoneEscKeepsItsDelay) {
  Pty pty(80, 24);
  NcursesTerminal terminal(pty.Options("xterm-256color"));  // ESC delay 20 ms
  testing::FakeClock clock;
  Console console(terminal, clock);
  console.ArmQuitKey();
  std::thread user = pty.TypeLater(100ms, "\x1b[21~");
  // The armed quit key is not handed out as a key: the wait ends with KeyNone, and the request is
  // read from QuitRequested.
  EXPECT_EQ(console.PollKey(), KeyNone);
  user.join();
  EXPECT_TRUE(console.QuitRequested());
  pty.Type("\x1b");
  EXPECT_EQ(console.PollKey(), KeyEsc);
}

TEST(NcursesTerminalWaits, TheKeyCheckIsDueOnlyAfterItsIntervalOrAHeldEscsDelay) {
  Pty pty(80, 24);
  TerminalOptions options = pty.Options("xterm-256color");
  // An hour never passes in this test, so KeyCheckDue can become true only through a held ESC.
  options.keyCheckInterval = std::chrono::hours(1);
  NcursesTerminal terminal(options);
  EXPECT_TRUE(terminal.ReadKeys(0ms).empty());
  pty.Type("x");
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(terminal.KeyCheckDue());  // the key waits for the next look
  EXPECT_EQ(terminal.ReadKeys(0ms), std::vector<KeyString>{"x"});
  pty.Type("\x1b");
  std::this_thread::sleep_for(30ms);
  EXPECT_TRUE(terminal.ReadKeys(0ms).empty());  // held for the ESC delay of 20 ms
  // The delay counts from the read that took the ESC, not from the typing: the 30 ms it lay in the
  // tty did not release it, while 30 ms after the read exceed the 20 ms.
  std::this_thread::sleep_for(30ms);
  EXPECT_TRUE(terminal.KeyCheckDue());  // its delay has passed: it must come out
  EXPECT_EQ(terminal.ReadKeys(0ms), std::vector<KeyString>{KeyEsc});
}

TEST(NcursesTerminalWaits, TheQuitCheckDuringLongWorkSeesF10Within20Milliseconds) {
  Pty pty(80, 24);
  TerminalOptions options = pty.Options("xterm-256color");
  options.keyCheckInterval = DefaultKeyCheckInterval;
  NcursesTerminal terminal(options);
  testing::FakeClock clock;
  Console console(terminal, clock);
  console.ArmQuitKey();
  // This look at the keys comes before F10 is typed, so the key can be found only by the later
  // check, which looks only if the interval has passed.
  console.PumpInput();
  pty.Type("\x1b[21~");
  std::this_thread::sleep_for(20ms);
  console.PumpInputWhenDue();
  EXPECT_TRUE(console.QuitRequested());
}

}  // namespace
}  // namespace tagsmith
