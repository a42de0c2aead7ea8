// Single-key mode: the terminal changed and put back, and a mode that could not begin
// leaves no handler behind.
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "host/SingleKeys.h"
#include "host/UniqueFd.h"

namespace tagsmith {
namespace {

// Runs SingleKeyMode first against FakeModes, which records each settings change, then against a
// real pseudo-terminal. Signal handlers belong to the whole process, so the fixture puts
// MarkerHandler on the four ending signals before a test and the default action after it.
// Comparing handler addresses then shows whether the mode holds the signals or has given them
// back. Modes live in inner blocks where a test must look at what their destructors did. The last
// test forks, because its signal has to kill a process.
constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void MarkerHandler(int) {}

void SetAction(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// A null new action makes sigaction report the current one and change nothing.
void (*HandlerOf(int signal))(int) {
  struct sigaction action {};
  sigaction(signal, nullptr, &action);
  return action.sa_handler;
}

// Answers Get with fixed settings; Set fails when told to, and every call is recorded.
class FakeModes final : public TerminalModes {
 public:
  bool getWorks = true;
  bool setWorks = true;
  termios settings{};
  struct SetCall {
    int when;
    termios settings;
  };
  // Failed calls are recorded too, so the size counts attempts, not successes.
  std::vector<SetCall> sets;

  bool Get(int, termios& out) override {
    out = settings;
    return getWorks;
  }
  bool Set(int, int when, const termios& in) override {
    sets.push_back({when, in});
    return setWorks;
  }
};

// VMIN 0 and VTIME 5 differ from the 1 and 0 expected of the mode, so a field it forgot to write
// or put back shows up.
termios LineSettings() {
  termios settings{};
  settings.c_lflag = ICANON | ECHO | ISIG;
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 5;
  return settings;
}

class SingleKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int signal : EndingSignals) SetAction(signal, MarkerHandler);
  }
  void TearDown() override {
    for (int signal : EndingSignals) SetAction(signal, SIG_DFL);
  }
  static void ExpectMarkersInPlace(const char* when) {
    for (int signal : EndingSignals) EXPECT_EQ(HandlerOf(signal), MarkerHandler) << strsignal(signal) << " " << when;
  }
};

TEST_F(SingleKeys, AModeChangeThatFailsLeavesNothingInstalled) {
  FakeModes modes;
  modes.settings = LineSettings();
  modes.setWorks = false;
  {
    const SingleKeyMode mode(3, modes);
    EXPECT_FALSE(mode.Active());
    ExpectMarkersInPlace("after the failed change");
  }
  // The one entry is the failed attempt itself; a second would mean the destructor had tried to
  // restore.
  ASSERT_EQ(modes.sets.size(), 1u) << "nothing was changed, so nothing is put back";
  ExpectMarkersInPlace("after the mode's end");
  // The signals are free for the next one that needs them.
  EXPECT_NO_THROW(TerminalSignals(0, 1, std::nullopt));

  FakeModes noTerminal;
  noTerminal.getWorks = false;
  // Still alive during the checks below, so the markers must be in place without help from its
  // destructor.
  const SingleKeyMode none(3, noTerminal);
  EXPECT_FALSE(none.Active());
  EXPECT_TRUE(noTerminal.sets.empty());
  ExpectMarkersInPlace("for no terminal");
}

TEST_F(SingleKeys, TheModeTakesKeysOneAtATimeAndPutsTheSettingsBack) {
  FakeModes modes;
  modes.settings = LineSettings();
  {
    const SingleKeyMode mode(3, modes);
    ASSERT_TRUE(mode.Active());
    for (int signal : EndingSignals) EXPECT_NE(HandlerOf(signal), MarkerHandler) << strsignal(signal);
    ASSERT_EQ(modes.sets.size(), 1u);
    // Refers into the vector, so it holds only until the next Set; the mode's destructor adds that
    // one as the block ends.
    const termios& keys = modes.sets[0].settings;
    EXPECT_EQ(modes.sets[0].when, TCSAFLUSH) << "keys typed before the question do not answer it";
    EXPECT_EQ(keys.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_NE(keys.c_lflag & ISIG, 0u) << "Ctrl+C still interrupts";
    EXPECT_EQ(keys.c_cc[VMIN], 1);
    EXPECT_EQ(keys.c_cc[VTIME], 0);
    // A second holder of the signals is refused, and changes nothing.
    FakeModes other;
    const SingleKeyMode second(4, other);
    EXPECT_FALSE(second.Active());
    EXPECT_TRUE(other.sets.empty());
  }
  ASSERT_EQ(modes.sets.size(), 2u);
  EXPECT_EQ(modes.sets[1].when, TCSANOW);
  EXPECT_EQ(modes.sets[1].settings.c_lflag, LineSettings().c_lflag);
  EXPECT_EQ(modes.sets[1].settings.c_cc[VTIME], 5);
  ExpectMarkersInPlace("after the mode's end");
}

TEST_F(SingleKeys, ASignalThatEndsTheProgramPutsTheTerminalBackFirst) {
  int masterFd = -1, slaveFd = -1;
  ASSERT_EQ(::openpty(&masterFd, &slaveFd, nullptr, nullptr, nullptr), 0);
  const UniqueFd master(masterFd), slave(slaveFd);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave.get(), &before), 0);
  // Without line mode at the start, the child finding ICANON cleared would prove nothing.
  ASSERT_NE(before.c_lflag & ICANON, 0u);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child inherits MarkerHandler, which would swallow SIGTERM; the default action lets the
    // signal end it.
    for (int signal : EndingSignals) SetAction(signal, SIG_DFL);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    const SingleKeyMode mode(slave.get());
    termios during{};
    ::tcgetattr(slave.get(), &during);
    // _exit runs no destructors, so the mode cannot restore the terminal that way. A wait status
    // of 25088 (98 * 256) means the mode never began, 25344 (99 * 256) that the signal did not
    // kill.
    if (!mode.Active() || (during.c_lflag & ICANON) != 0) ::_exit(98);
    ::raise(SIGTERM);
    ::_exit(99);  // not reached
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  termios after{};
  // Parent and child share the terminal, so this reads the settings the dead child left on it.
  ASSERT_EQ(::tcgetattr(slave.get(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
}

}  // namespace
}  // namespace tagsmith
