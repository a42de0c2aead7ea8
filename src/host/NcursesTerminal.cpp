#include "host/NcursesTerminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include "core/Cp437.h"

namespace tagsmith {
namespace {

constexpr int BlankGlyph = ' ';
constexpr std::size_t RestoreBufferSize = 512;
constexpr std::size_t ReadChunk = 256;

// A signal handler can reach nothing but statics, so what it needs is prepared here
// before any handler is installed: the bytes that leave and re-enter full-screen mode
// and the terminal settings of both modes. Only the terminal made with
// handleSignals owns this.
struct SignalRestore {
  int inputFd = 0;
  int outputFd = 1;
  int wakeWrite = -1;
  int wakeRead = -1;
  bool haveSettings = false;
  termios shellSettings{};
  termios programSettings{};
  std::array<char, RestoreBufferSize> leave{};
  std::size_t leaveLength = 0;
  std::array<char, RestoreBufferSize> enter{};
  std::size_t enterLength = 0;
};

SignalRestore signalRestore;
volatile std::sig_atomic_t resizePending = 0;
volatile std::sig_atomic_t continuePending = 0;

constexpr int DeadlySignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int JobSignals[] = {SIGTSTP, SIGCONT, SIGWINCH};

void WriteAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

void Wake() {
  if (signalRestore.wakeWrite < 0) return;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(signalRestore.wakeWrite, &byte, 1);
}

void LeaveFullScreen() {
  WriteAll(signalRestore.outputFd, signalRestore.leave.data(), signalRestore.leaveLength);
  if (signalRestore.haveSettings) ::tcsetattr(signalRestore.inputFd, TCSAFLUSH, &signalRestore.shellSettings);
}

void SetDefaultAction(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

void OnDeadlySignal(int signal) {
  LeaveFullScreen();
  // Die by the same signal, so the parent sees what happened.
  SetDefaultAction(signal);
  ::raise(signal);
}

void OnJobSignal(int signal);

void InstallJobHandler(int signal) {
  struct sigaction action {};
  action.sa_handler = OnJobSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(signal, &action, nullptr);
}

void OnJobSignal(int signal) {
  const int savedErrno = errno;
  if (signal == SIGTSTP) {
    LeaveFullScreen();
    SetDefaultAction(SIGTSTP);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    ::raise(SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the stop happens here
    InstallJobHandler(SIGTSTP);
    if (signalRestore.haveSettings) ::tcsetattr(signalRestore.inputFd, TCSADRAIN, &signalRestore.programSettings);
    WriteAll(signalRestore.outputFd, signalRestore.enter.data(), signalRestore.enterLength);
    continuePending = 1;
  } else if (signal == SIGCONT) {
    continuePending = 1;
  } else {
    resizePending = 1;
  }
  Wake();
  errno = savedErrno;
}

void ReleaseSignals() {
  for (int signal : DeadlySignals) SetDefaultAction(signal);
  for (int signal : JobSignals) SetDefaultAction(signal);
  for (int* fd : {&signalRestore.wakeRead, &signalRestore.wakeWrite}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

// Terminfo strings may carry padding ("$<5>") that only tputs understands; a raw write
// must not show it.
std::string WithoutPadding(const char* capability) {
  std::string out;
  if (capability == nullptr || capability == reinterpret_cast<const char*>(-1)) return out;
  for (const char* p = capability; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out.push_back(*p);
  }
  return out;
}

std::string Capability(const char* name) { return WithoutPadding(tigetstr(const_cast<char*>(name))); }

void StoreRestoreBytes(std::array<char, RestoreBufferSize>& buffer, std::size_t& length, const std::string& bytes) {
  length = std::min(bytes.size(), buffer.size());
  std::memcpy(buffer.data(), bytes.data(), length);
}

struct TerminfoKey {
  const char* capability;
  const KeyString& key;
};

const TerminfoKey TerminfoKeys[] = {
    {"kcuu1", KeyUp},   {"kcud1", KeyDown},       {"kcub1", KeyLeft},       {"kcuf1", KeyRight},
    {"khome", KeyHome}, {"kend", KeyEnd},         {"kpp", KeyPageUp},       {"knp", KeyPageDown},
    {"kich1", KeyInsert}, {"kdch1", KeyDelete},   {"kent", KeyEnter},
};

}  // namespace

TerminalOptions TerminalOptionsFromEnvironment() {
  TerminalOptions options;
  const char* noColor = std::getenv("NO_COLOR");
  options.noColor = noColor != nullptr && *noColor != '\0';
  options.escDelay = EscDelayFromSetting(std::getenv("ESCDELAY"));
  const char* codeset = nl_langinfo(CODESET);
  options.utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  return options;
}

TerminalTypeInfo ProbeTerminalType(const std::string& type, int fd) {
  TerminalTypeInfo info;
  // Asked apart: a newterm that fails cannot be cleaned up after.
  TERMINAL* const before = cur_term;
  int found = 0;
  info.known = setupterm(type.empty() ? nullptr : const_cast<char*>(type.c_str()), fd, &found) == OK;
  if (!info.known) return info;
  const char* moveTo = tigetstr(const_cast<char*>("cup"));
  // A terminal that cannot place the cursor (such as "dumb") would show a heap of lines.
  info.addressable = moveTo != nullptr && moveTo != reinterpret_cast<char*>(-1);
  info.colors = tigetnum(const_cast<char*>("colors"));
  del_curterm(set_curterm(before));
  return info;
}

NcursesTerminal::NcursesTerminal(TerminalOptions options) : options_(std::move(options)), decoder_(options_.escDelay) {
  termios shellSettings{};
  const bool haveSettings = ::tcgetattr(options_.inputFd, &shellSettings) == 0;

  const int outCopy = ::fcntl(options_.outputFd, F_DUPFD_CLOEXEC, 3);
  const int inCopy = ::fcntl(options_.inputFd, F_DUPFD_CLOEXEC, 3);
  outFile_ = outCopy >= 0 ? ::fdopen(outCopy, "w") : nullptr;
  inFile_ = inCopy >= 0 ? ::fdopen(inCopy, "r") : nullptr;
  if (outFile_ == nullptr || inFile_ == nullptr) {
    if (outFile_ != nullptr) std::fclose(outFile_);
    if (inFile_ != nullptr) std::fclose(inFile_);
    throw std::runtime_error("cannot reach the terminal");
  }

  if (options_.handleSignals) {
    // Installed before ncurses starts, so that it leaves these signals to us.
    int wake[2];
    if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) == 0) {
      signalRestore.wakeRead = wake[0];
      signalRestore.wakeWrite = wake[1];
    }
    signalRestore.inputFd = options_.inputFd;
    signalRestore.outputFd = options_.outputFd;
    signalRestore.haveSettings = haveSettings;
    signalRestore.shellSettings = shellSettings;
    signalRestore.programSettings = shellSettings;
    signalRestore.leaveLength = 0;
    signalRestore.enterLength = 0;
    for (int signal : DeadlySignals) {
      struct sigaction action {};
      action.sa_handler = OnDeadlySignal;
      sigemptyset(&action.sa_mask);
      for (int other : JobSignals) sigaddset(&action.sa_mask, other);
      ::sigaction(signal, &action, nullptr);
    }
    for (int signal : JobSignals) InstallJobHandler(signal);
  }

  const char* type = options_.terminalType.empty() ? nullptr : options_.terminalType.c_str();
  const TerminalTypeInfo info = ProbeTerminalType(options_.terminalType, options_.outputFd);
  const bool known = info.known;
  const bool addressable = info.addressable;
  screen_ = addressable ? newterm(type, outFile_, inFile_) : nullptr;
  if (screen_ == nullptr) {
    const char* named = type != nullptr ? type : std::getenv("TERM");
    std::fclose(outFile_);
    std::fclose(inFile_);
    outFile_ = inFile_ = nullptr;
    closed_ = true;
    if (options_.handleSignals) ReleaseSignals();
    if (named == nullptr || *named == '\0') throw std::runtime_error("the terminal type is not set (TERM)");
    if (known && !addressable) {
      throw std::runtime_error(std::string("terminal type '") + named + "' cannot move the cursor");
    }
    throw std::runtime_error(std::string("unknown terminal type '") + named + "'");
  }
  set_term(screen_);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  typeahead(-1);  // a screen update is never cut short: input is ours to read

  if (haveSettings) {
    // Ctrl-C and Ctrl-\ are ordinary keys; Ctrl-Z still suspends.
    termios program{};
    if (::tcgetattr(options_.inputFd, &program) == 0) {
      program.c_lflag |= ISIG;
      program.c_cc[VINTR] = _POSIX_VDISABLE;
      program.c_cc[VQUIT] = _POSIX_VDISABLE;
      ::tcsetattr(options_.inputFd, TCSADRAIN, &program);
      def_prog_mode();
      signalRestore.programSettings = program;
    }
  }

  const int colors = !options_.noColor && has_colors() && start_color() == OK ? COLORS : 0;
  depth_ = ChooseColorDepth(options_.noColor, colors);

  LoadTerminfoKeys();
  if (options_.handleSignals) PrepareRestoreStrings();
  curs_set(0);
  erase();
  refresh();
}

NcursesTerminal::~NcursesTerminal() { Close(); }

void NcursesTerminal::LoadTerminfoKeys() {
  for (const auto& entry : TerminfoKeys) decoder_.AddSequence(Capability(entry.capability), entry.key);
  for (int n = 1; n <= 10; ++n) decoder_.AddSequence(Capability(("kf" + std::to_string(n)).c_str()), FunctionKey(n));
}

void NcursesTerminal::PrepareRestoreStrings() {
  std::string leave = Capability("sgr0") + Capability("cnorm") + Capability("rmkx");
  const std::string exitFullScreen = Capability("rmcup");
  // Without an alternate screen (the Linux console) our screen is cleared away instead.
  leave += exitFullScreen.empty() ? Capability("clear") : exitFullScreen;
  const std::string enter = Capability("smcup") + Capability("smkx") + Capability("civis");
  StoreRestoreBytes(signalRestore.leave, signalRestore.leaveLength, leave);
  StoreRestoreBytes(signalRestore.enter, signalRestore.enterLength, enter);
}

void NcursesTerminal::Present(const ScreenCells& cells, const CursorState& cursor) {
  cells_ = cells;
  cursor_ = cursor;
  presented_ = true;
  Render();
}

void NcursesTerminal::Render() {
  if (closed_) return;
  set_term(screen_);
  if (!TerminalFits(COLS, LINES)) {
    erase();
    const std::vector<std::string> messageLines = WrapToWidth(TooSmallMessage(COLS, LINES), COLS);
    for (int row = 0; row < LINES && row < static_cast<int>(messageLines.size()); ++row) {
      const std::string& line = messageLines[static_cast<std::size_t>(row)];
      mvaddnstr(row, 0, line.c_str(), static_cast<int>(line.size()));
    }
    curs_set(0);
    showingSizeMessage_ = true;
    drawnValid_ = false;
    refresh();
    return;
  }
  if (showingSizeMessage_) {
    erase();
    showingSizeMessage_ = false;
  }
  if (!presented_) {
    refresh();
    return;
  }
  const int rows = VisibleRows(LINES);
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < ScreenColumns; ++column) {
      const auto index = static_cast<std::size_t>(row * ScreenColumns + column);
      if (drawnValid_ && drawn_[index] == cells_[index]) continue;
      DrawCell(row, column, cells_[index]);
    }
  }
  drawn_ = cells_;
  drawnValid_ = true;
  if (cursor_.visible && cursor_.row <= rows) {
    curs_set(1);
    move(cursor_.row - 1, cursor_.column - 1);
  } else {
    curs_set(0);
  }
  refresh();
}

short NcursesTerminal::PairFor(const CellStyle& style) {
  if (style.foreground < 0 || style.background < 0) return 0;
  const auto index = static_cast<std::size_t>(style.background * 16 + style.foreground);
  if (pairs_[index] == 0 && nextPair_ < COLOR_PAIRS) {
    if (init_pair(nextPair_, static_cast<short>(style.foreground), static_cast<short>(style.background)) == OK)
      pairs_[index] = nextPair_++;
  }
  return pairs_[index];
}

void NcursesTerminal::DrawCell(int row, int column, const Cell& cell) {
  const CellStyle style = StyleForAttribute(cell.attr, depth_);
  attr_t attributes = A_NORMAL;
  if (style.bold) attributes |= A_BOLD;
  if (style.blink) attributes |= A_BLINK;
  if (style.reverse) attributes |= A_REVERSE;
  const short pair = PairFor(style);
  if (options_.utf8) {
    const wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), L'\0'};
    cchar_t wide{};
    setcchar(&wide, glyph, attributes, pair, nullptr);
    mvadd_wch(row, column, &wide);
    return;
  }
  const char letter = Cp437LineDrawing(cell.ch);
  chtype glyph = letter != '\0' ? NCURSES_ACS(letter) : static_cast<chtype>(static_cast<unsigned char>(Cp437ToAscii(cell.ch)));
  if (glyph == 0) glyph = static_cast<chtype>(Cp437ToAscii(cell.ch));  // the terminal has no such line character
  if (glyph == 0) glyph = BlankGlyph;
  mvaddch(row, column, glyph | attributes | static_cast<chtype>(COLOR_PAIR(pair)));
}

void NcursesTerminal::Beep() {
  if (closed_) return;
  set_term(screen_);
  beep();
}

void NcursesTerminal::Resize() {
  winsize size{};
  if (::ioctl(options_.outputFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    resizeterm(size.ws_row, size.ws_col);
  clearok(curscr, TRUE);
  drawnValid_ = false;
  erase();
  Render();
}

void NcursesTerminal::HandleSignalEvents() {
  if (!options_.handleSignals || closed_) return;
  if (signalRestore.wakeRead >= 0) {
    char drain[64];
    while (::read(signalRestore.wakeRead, drain, sizeof drain) > 0) {
    }
  }
  const bool resumed = continuePending != 0;
  const bool resized = resizePending != 0;
  continuePending = 0;
  resizePending = 0;
  if (resumed && signalRestore.haveSettings)
    ::tcsetattr(options_.inputFd, TCSADRAIN, &signalRestore.programSettings);
  // After a stop the size may have changed too, and the screen must be drawn anew.
  if (resumed || resized) Resize();
}

void NcursesTerminal::ReadAvailable(std::vector<KeyString>& keys) {
  for (;;) {
    pollfd input{options_.inputFd, POLLIN, 0};
    const int ready = ::poll(&input, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    if ((input.revents & POLLIN) == 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) return;
    char buffer[ReadChunk];
    const ssize_t n = ::read(options_.inputFd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      // The terminal is gone: end as a hang-up does, with the settings put back.
      if (options_.handleSignals) ::raise(SIGHUP);
      throw std::runtime_error("the terminal was closed");
    }
    auto decoded = decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), std::chrono::steady_clock::now());
    keys.insert(keys.end(), decoded.begin(), decoded.end());
    if (static_cast<std::size_t>(n) < sizeof buffer) return;
  }
}

std::vector<KeyString> NcursesTerminal::ReadKeys(std::chrono::milliseconds wait) {
  using std::chrono::steady_clock;
  const auto deadline = steady_clock::now() + wait;
  std::vector<KeyString> keys;
  for (;;) {
    HandleSignalEvents();
    ReadAvailable(keys);
    auto expired = decoder_.Expire(steady_clock::now());
    keys.insert(keys.end(), expired.begin(), expired.end());
    // Keys typed at the size message would act on a screen nobody sees; only the quit key counts.
    if (showingSizeMessage_) std::erase_if(keys, [](const KeyString& key) { return key != KeyF10; });
    if (!keys.empty()) return keys;
    const auto now = steady_clock::now();
    if (now >= deadline) return keys;
    auto until = deadline;
    if (auto held = decoder_.Deadline()) until = std::min(until, *held);
    const auto timeout = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    pollfd fds[2] = {{options_.inputFd, POLLIN, 0}, {signalRestore.wakeRead, POLLIN, 0}};
    const nfds_t count = options_.handleSignals && signalRestore.wakeRead >= 0 ? 2 : 1;
    ::poll(fds, count, static_cast<int>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 0)));
  }
}

void NcursesTerminal::Close() {
  if (closed_) return;
  closed_ = true;
  set_term(screen_);
  const int rows = VisibleRows(LINES);
  curs_set(1);
  endwin();
  if (presented_) {
    const std::string text = ScreenRowsAsText(cells_, rows, options_.utf8, depth_);
    WriteAll(options_.outputFd, text.data(), text.size());
  }
  if (options_.handleSignals) {
    ReleaseSignals();
    if (signalRestore.haveSettings) ::tcsetattr(options_.inputFd, TCSAFLUSH, &signalRestore.shellSettings);
  }
  delscreen(screen_);
  screen_ = nullptr;
  std::fclose(outFile_);
  std::fclose(inFile_);
  outFile_ = inFile_ = nullptr;
}

}  // namespace tagsmith
