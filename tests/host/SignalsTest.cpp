// The terminal's signals: handlers put back on release, each fatal signal restoring the
// tty before the program dies by it, SIGXFSZ ignored, resize events.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "host/NcursesTerminal.h"
#include "host/Signals.h"
#include "host/UniqueFd.h"

namespace tagsmith {
namespace {

// Checks how the terminal's signal handlers are installed, put back and used when the program
// dies. Signal actions belong to the whole process, so the tests that stay in this process have to
// leave them as later tests expect. What would kill or limit the process runs in a forked child,
// and the parent judges it by its wait status and by what it left on the pseudo-terminal.
// CustomHandler does nothing; only its address matters, to tell whether a handler was replaced and
// put back.
void CustomHandler(int) {}

struct sigaction ActionOf(int signal) {
  struct sigaction action {};
  // With a null new action the call only reads the current one and changes nothing.
  sigaction(signal, nullptr, &action);
  return action;
}

void SetAction(int signal, void (*handler)(int)) {
  struct sigaction action {};
  // The flags stay zero, so the system uses sa_handler and not the three-argument form.
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

TEST(TerminalSignals, PutsBackTheHandlersItFoundAndLeavesIgnoredSignalsIgnored) {
  SetAction(SIGUSR1, SIG_DFL);
  SetAction(SIGUSR2, CustomHandler);  // a sanitizer's, say
  SetAction(SIGPIPE, SIG_IGN);        // ignored by whoever started us
  SetAction(SIGWINCH, CustomHandler);
  SetAction(SIGTSTP, SIG_DFL);
  {
    TerminalSignals signals(0, 1, std::nullopt);
    for (int signal : {SIGUSR1, SIGUSR2, SIGWINCH, SIGTSTP}) {
      EXPECT_NE(ActionOf(signal).sa_handler, CustomHandler) << strsignal(signal);
      EXPECT_NE(ActionOf(signal).sa_handler, SIG_DFL) << strsignal(signal);
    }
    EXPECT_EQ(ActionOf(SIGPIPE).sa_handler, SIG_IGN);
    // While one object holds the process-wide handlers, a second one must be refused; otherwise it
    // would take the first one's handlers for the ones to put back.
    EXPECT_THROW(TerminalSignals second(0, 1, std::nullopt), std::logic_error);
  }
  EXPECT_EQ(ActionOf(SIGUSR1).sa_handler, SIG_DFL);
  EXPECT_EQ(ActionOf(SIGUSR2).sa_handler, CustomHandler);
  EXPECT_EQ(ActionOf(SIGPIPE).sa_handler, SIG_IGN);
  EXPECT_EQ(ActionOf(SIGWINCH).sa_handler, CustomHandler);
  EXPECT_EQ(ActionOf(SIGTSTP).sa_handler, SIG_DFL);
  // SIGUSR1 and SIGTSTP are at their default already; these three would otherwise stay changed for
  // the tests that follow.
  for (int signal : {SIGUSR2, SIGPIPE, SIGWINCH}) SetAction(signal, SIG_DFL);
  // Released, it can be installed again.
  EXPECT_NO_THROW(TerminalSignals again(0, 1, std::nullopt));
}

TEST(TerminalSignals, AResizeIsAnEventThatWakesAPoll) {
  TerminalSignals signals(0, 1, std::nullopt);
  EXPECT_FALSE(signals.EventsPending());
  ::raise(SIGWINCH);
  // raise returns only after the handler has run in this thread, so the event is pending without
  // any wait.
  EXPECT_TRUE(signals.EventsPending());
  pollfd wake{signals.WakeFd(), POLLIN, 0};
  // A timeout of 0 only asks whether the descriptor is readable now.
  EXPECT_EQ(::poll(&wake, 1, 0), 1);
  const TerminalSignals::Events events = signals.TakeEvents();
  EXPECT_TRUE(events.resized);
  EXPECT_FALSE(events.resumed);
  EXPECT_FALSE(signals.EventsPending());
  // Taking the events and emptying the wake descriptor are separate steps; a descriptor left
  // undrained would wake the next poll for nothing.
  signals.DrainWake();
  EXPECT_EQ(::poll(&wake, 1, 0), 0);
}

bool SameSettings(const termios& a, const termios& b) {
  // Compared field by field, because a memcmp of the whole struct would also compare any padding.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Everything the child wrote to the terminal until it ended, and how it ended.
struct ChildRun {
  int status = 0;
  std::string output;
};

// Reads while the child is still running, because a child that fills the terminal's buffer would
// block in its write and never end.
ChildRun RunAndDrain(pid_t child, int master) {
  ChildRun run;
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    if (::poll(&fd, 1, 5) > 0 && (fd.revents & POLLIN) != 0) {
      char buffer[4096];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) run.output.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    // Reached only when 5 ms brought no output, so what the child wrote is read before its end is
    // noticed. WNOHANG gives 0 while the child still runs, and the loop goes on.
    if (::waitpid(child, &run.status, WNOHANG) == child) return run;
  }
}

TEST(TerminalSignals, EverySignalThatEndsTheProgramRestoresTheTerminalFirst) {
  for (int signal : FatalSignals()) {
    SCOPED_TRACE(std::to_string(signal) + " " + strsignal(signal));
    int masterFd = -1, slaveFd = -1;
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 24;
    ASSERT_EQ(::openpty(&masterFd, &slaveFd, nullptr, nullptr, &size), 0);
    const UniqueFd master(masterFd), slave(slaveFd);
    termios before{};
    ASSERT_EQ(::tcgetattr(slave.get(), &before), 0);
    // Each signal is meant to kill the process that raises it, so it is raised in a child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // As a freshly started program has them (earlier tests' terminals leave handlers).
      for (int other : FatalSignals()) SetAction(other, SIG_DFL);
      const rlimit noCore{0, 0};
      ::setrlimit(RLIMIT_CORE, &noCore);
      TerminalOptions options;
      options.inputFd = options.outputFd = slave.get();
      options.terminalType = "xterm-256color";
      NcursesTerminal terminal(options);
      terminal.Present(ScreenCells{}, CursorState{});
      ::raise(signal);
      ::_exit(99);  // not reached: the signal ends the child
    }
    const ChildRun run = RunAndDrain(child, master.get());
    // The child must die by the signal itself, so that whoever started the program sees the true
    // cause and not an ordinary exit code.
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == signal) << "status " << run.status;
    termios after{};
    // The parent's open slave descriptor refers to the same tty, so it shows the settings the
    // child left behind.
    ASSERT_EQ(::tcgetattr(slave.get(), &after), 0);
    EXPECT_TRUE(SameSettings(before, after));
    const std::size_t entered = run.output.rfind("\x1b[?1049h");
    ASSERT_NE(entered, std::string::npos);
    // The leaving sequences count only after the last entry into the alternate screen; earlier
    // ones would prove nothing about the end.
    const std::string tail = run.output.substr(entered);
    EXPECT_NE(tail.find("\x1b[?1049l"), std::string::npos) << "the alternate screen is not left";
    EXPECT_NE(tail.find("\x1b[?25h"), std::string::npos) << "the cursor is not shown";
  }
}

TEST(TerminalSignals, AnIgnoredFileSizeSignalMakesAWritePastTheLimitFail) {
  // An array and not a literal pointer, because mkstemp writes the chosen name over the X
  // characters.
  char path[] = "/tmp/tagsmith-fsize-XXXXXX";
  const UniqueFd file(::mkstemp(path));
  ASSERT_TRUE(file);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The limit holds for the whole process, and an unprivileged process cannot raise a hard limit
    // again, so it is set in the child.
    const rlimit limit{1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    IgnoreFileSizeLimitSignal();
    const std::string bytes(2048, 'x');
    const ssize_t first = ::write(file.get(), bytes.data(), bytes.size());  // up to the limit
    // The first write took 1024 of its 2048 bytes, so no room is left. With SIGXFSZ at its default
    // this write would kill the child; ignored, it fails with EFBIG.
    const ssize_t second = ::write(file.get(), bytes.data(), bytes.size());
    ::_exit(first == 1024 && second < 0 && errno == EFBIG ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::unlink(path);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
}  // namespace tagsmith
