/*
 * Restores the terminal or deletes temporary files when a signal ends or stops the process. Two
 * mechanisms sit side by side: TerminalSignals fills handlerState and then installs handlers that
 * read it, while SignalCleanup fills cleanupTable for handlers that unlink the listed files. Both
 * kinds of fatal handler put the default action back and raise the signal again. Job signals
 * instead set atomic flags and write a byte to a pipe, which turns them into events that ordinary
 * code can wait for and collect.
 */
#include "host/Signals.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tagsmith {
namespace {

constexpr std::size_t ScreenBytesRoom = 512;
constexpr int JobSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};

// A handler reaches nothing but statics, so what it needs is prepared here, with every
// signal blocked while it changes. Only the one TerminalSignals installed owns it.
struct HandlerState {
  int inputFd = -1;
  int outputFd = -1;
  int wakeWrite = -1;
  bool haveSettings = false;
  termios shellSettings{};
  termios programSettings{};
  std::array<char, ScreenBytesRoom> leave{};
  std::size_t leaveLength = 0;
  std::array<char, ScreenBytesRoom> enter{};
  std::size_t enterLength = 0;
};

HandlerState handlerState;
std::atomic<bool> installed{false};
std::atomic<bool> resumePending{false};
std::atomic<bool> resizePending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the handlers need lock-free flags");

// Runs `change` with every signal blocked, so no handler sees half of it.
template <class Change>
void WithSignalsBlocked(Change&& change) {
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  change();
  // The earlier mask comes back rather than an empty one, so signals the caller had blocked stay
  // blocked.
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// The write end is non-blocking, so a full pipe just drops the byte: those already in it keep the
// read end readable.
void Wake() {
  if (handlerState.wakeWrite < 0) return;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(handlerState.wakeWrite, &byte, 1);
}

// The leave bytes go out first; TCSAFLUSH then waits until they are sent and drops unread input,
// so keys typed for the program do not reach the shell.
void LeaveFullScreen() {
  WriteAll(handlerState.outputFd, {handlerState.leave.data(), handlerState.leaveLength});
  if (handlerState.haveSettings) ::tcsetattr(handlerState.inputFd, TCSAFLUSH, &handlerState.shellSettings);
}

void SetDefaultAction(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

void OnFatalSignal(int signal) {
  LeaveFullScreen();
  // Die by the same signal, so the parent sees what happened: it is blocked until this
  // handler returns and then takes its default action.
  SetDefaultAction(signal);
  ::raise(signal);
}

void OnJobSignal(int signal);

// Job events come one at a time.
struct sigaction JobAction() {
  struct sigaction action {};
  action.sa_handler = OnJobSignal;
  sigemptyset(&action.sa_mask);
  for (int other : JobSignals) sigaddset(&action.sa_mask, other);
  // Restartable calls cut short by a job signal go on by themselves; poll() is not among them and
  // fails with EINTR.
  action.sa_flags = SA_RESTART;
  return action;
}

// Nothing may cut into the restore of the terminal.
struct sigaction FatalAction() {
  struct sigaction action {};
  action.sa_handler = OnFatalSignal;
  sigfillset(&action.sa_mask);
  return action;
}

// A stop is carried through here from leaving the screen to entering it again after the resume;
// the other two signals only record an event.
void OnJobSignal(int signal) {
  // The interrupted code may be about to read errno, which the calls below can change.
  const int savedErrno = errno;
  if (signal == SIGTSTP) {
    LeaveFullScreen();
    SetDefaultAction(SIGTSTP);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    ::raise(SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the stop happens here
    // The real stop needed the default action. Without this handler back in place, the next
    // SIGTSTP would stop the program with the terminal still in full-screen mode.
    const struct sigaction again = JobAction();
    ::sigaction(SIGTSTP, &again, nullptr);
    // Unlike TCSAFLUSH, TCSADRAIN keeps input that has not been read yet.
    if (handlerState.haveSettings) ::tcsetattr(handlerState.inputFd, TCSADRAIN, &handlerState.programSettings);
    WriteAll(handlerState.outputFd, {handlerState.enter.data(), handlerState.enterLength});
    resumePending = true;
  } else if (signal == SIGCONT) {
    resumePending = true;
  } else {
    resizePending = true;
  }
  Wake();
  errno = savedErrno;
}

// The files a cleanup removes; a handler reads the table, so it changes only with every
// signal blocked.
constexpr std::size_t CleanupSlots = 8;
constexpr int CleanupSignals[] = {SIGHUP, SIGINT, SIGTERM, SIGQUIT};
struct CleanupTable {
  std::array<std::array<char, PATH_MAX>, CleanupSlots> paths{};
  std::array<bool, CleanupSlots> used{};
};
CleanupTable cleanupTable;
std::atomic<int> cleanups{0};

// Unlinks the listed files without looking at the results, then ends by the same signal. unlink()
// is async-signal-safe, and the full mask set at installation holds other signals back until this
// returns.
void OnCleanupSignal(int signal) {
  for (std::size_t k = 0; k < CleanupSlots; ++k)
    if (cleanupTable.used[k]) ::unlink(cleanupTable.paths[k].data());
  SetDefaultAction(signal);
  ::raise(signal);
}

// Keeps what fits: of 600 bytes the first 512 stay, and the length becomes 512. No terminator is
// stored, so the length must go with the buffer.
void StoreBytes(std::array<char, ScreenBytesRoom>& buffer, std::size_t& length, std::string_view bytes) {
  length = std::min(bytes.size(), buffer.size());
  std::memcpy(buffer.data(), bytes.data(), length);
}

}  // namespace

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Any other error ends the write quietly with the rest unsent; the caller is not told.
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void IgnoreFileSizeLimitSignal() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGXFSZ, &action, nullptr);
}

std::vector<int> FatalSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS, SIGFPE,
                              SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM,   SIGTERM, SIGXCPU,
                              SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGSYS};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
  signals.push_back(SIGPWR);
#endif
  // In glibc these bounds are run-time values, so the real-time signals are walked here instead of
  // being listed above.
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) signals.push_back(signal);
  return signals;
}

SignalCleanup::SignalCleanup() {
  if (cleanups.fetch_add(1) > 0) return;  // the first one owns the handlers
  struct sigaction action {};
  action.sa_handler = OnCleanupSignal;
  sigfillset(&action.sa_mask);
  for (int signal : CleanupSignals) {
    const auto slot = static_cast<std::size_t>(signal);
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) continue;
    // Ignored (nohup) or handled by someone else (the terminal's handlers): left so.
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    // Only signals marked here are put back by the destructor, so the ones skipped above are left
    // alone.
    if (::sigaction(signal, &action, &previous_[slot]) == 0) replaced_[slot] = true;
  }
}

SignalCleanup::~SignalCleanup() {
  // The table is shared by all instances, so only the last one to go, which sees a count of 1,
  // clears it.
  if (cleanups.fetch_sub(1) == 1) ForgetAll();
  for (int signal = 1; signal < NSIG; ++signal)
    if (replaced_[static_cast<std::size_t>(signal)]) ::sigaction(signal, &previous_[static_cast<std::size_t>(signal)], nullptr);
}

void SignalCleanup::Add(std::string_view path) {
  // The terminator takes one byte, so the longest path kept has PATH_MAX - 1 bytes.
  if (path.size() >= PATH_MAX) return;
  WithSignalsBlocked([&] {
    // The first free slot is taken; when all eight are in use, the path is not recorded.
    for (std::size_t k = 0; k < CleanupSlots; ++k)
      if (!cleanupTable.used[k]) {
        std::memcpy(cleanupTable.paths[k].data(), path.data(), path.size());
        cleanupTable.paths[k][path.size()] = '\0';
        cleanupTable.used[k] = true;
        return;
      }
  });
}

void SignalCleanup::Forget(std::string_view path) {
  WithSignalsBlocked([&] {
    // The loop runs on after a match, since a path added twice holds two slots and both must be
    // freed.
    for (std::size_t k = 0; k < CleanupSlots; ++k)
      if (cleanupTable.used[k] && path == cleanupTable.paths[k].data()) cleanupTable.used[k] = false;
  });
}

void SignalCleanup::ForgetAll() {
  WithSignalsBlocked([] { cleanupTable.used.fill(false); });
}

TerminalSignals::TerminalSignals(int inputFd, int outputFd, std::optional<termios> shellSettings) {
  if (installed.exchange(true)) throw std::logic_error("the terminal's signal handlers are installed already");
  int wake[2];
  // Non-blocking at both ends: a handler must not hang on a full pipe, and DrainWake() relies on
  // an empty one failing the read.
  if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) == 0) {
    wakeRead_.Reset(wake[0]);
    wakeWrite_.Reset(wake[1]);
  }
  // The state is complete before the first handler goes in below, because a signal may arrive
  // right after its installation.
  WithSignalsBlocked([&] {
    handlerState = HandlerState{};
    handlerState.inputFd = inputFd;
    handlerState.outputFd = outputFd;
    handlerState.wakeWrite = wakeWrite_.get();
    handlerState.haveSettings = shellSettings.has_value();
    // Until SetProgramSettings() is called, a resume brings back the shell's settings.
    if (shellSettings) handlerState.shellSettings = handlerState.programSettings = *shellSettings;
  });
  resumePending = false;
  resizePending = false;
  for (int signal : FatalSignals()) Install(signal, FatalAction());
  for (int signal : JobSignals) Install(signal, JobAction());
}

TerminalSignals::~TerminalSignals() {
  // The old handlers return before the state is emptied, and the installed flag is released last,
  // so a successor cannot fill the state while this one still clears it.
  for (int signal = 1; signal < NSIG; ++signal)
    if (replaced_[static_cast<std::size_t>(signal)]) ::sigaction(signal, &previous_[static_cast<std::size_t>(signal)], nullptr);
  WithSignalsBlocked([] { handlerState = HandlerState{}; });
  installed = false;
}

void TerminalSignals::Install(int signal, const struct sigaction& action) {
  const auto slot = static_cast<std::size_t>(signal);
  // The signal number is the index into both arrays, so a number outside them is skipped.
  if (signal <= 0 || slot >= previous_.size()) return;
  struct sigaction current {};
  if (::sigaction(signal, nullptr, &current) != 0) return;
  // Started with it ignored (nohup, a background job): the caller wants it so.
  if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) return;
  if (::sigaction(signal, &action, &previous_[slot]) == 0) replaced_[slot] = true;
}

void TerminalSignals::SetScreenBytes(std::string_view leave, std::string_view enter) {
  WithSignalsBlocked([&] {
    StoreBytes(handlerState.leave, handlerState.leaveLength, leave);
    StoreBytes(handlerState.enter, handlerState.enterLength, enter);
  });
}

void TerminalSignals::SetProgramSettings(const termios& settings) {
  WithSignalsBlocked([&] { handlerState.programSettings = settings; });
}

// Reads until the pipe is empty, as several events may have left a byte each. Drain before
// TakeEvents(): in the reverse order, an event arriving in between would lose its wake byte while
// its flag stays set.
void TerminalSignals::DrainWake() {
  if (!wakeRead_) return;
  char drain[64];
  while (::read(wakeRead_.get(), drain, sizeof drain) > 0) {
  }
}

bool TerminalSignals::EventsPending() const { return resumePending.load() || resizePending.load(); }

TerminalSignals::Events TerminalSignals::TakeEvents() {
  Events events;
  // The exchange reads and clears in one step, so an event landing at that moment is kept for the
  // next call. Repeated events of one kind merge: three resizes give one.
  events.resumed = resumePending.exchange(false);
  events.resized = resizePending.exchange(false);
  return events;
}

}  // namespace tagsmith
