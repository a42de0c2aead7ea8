/*
 * Draws a full-screen display through ncurses but reads the keyboard itself with poll and read.
 * The constructor depends on its order: save the shell's settings, take over the signals, probe
 * the terminal type, start ncurses, then adjust and record the program's own settings. Present
 * stores the cells and Render draws those that differ from the last drawing. ReadKeys passes raw
 * bytes to the decoder and handles resize and resume events between waits. Close undoes the set-up
 * once, after which drawing and key reading do nothing.
 */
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
#include <limits>
#include <stdexcept>
#include <utility>

// Must stand before the curses header, which declares cchar_t, setcchar and mvadd_wch only with
// wide characters enabled.
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include "core/Cp437.h"
#include "host/UniqueFd.h"

namespace tagsmith {
namespace {

constexpr int BlankGlyph = ' ';
constexpr std::size_t ReadChunk = 256;
const std::string WindowTooSmallNote = "tagsmith: the window is too small to show the last screen\r\n";

// Opens a stdio stream on a private copy of the descriptor, so that closing the stream
// leaves the caller's descriptor open.
std::FILE* OpenCopy(int fd, const char* mode) {
  // The copy gets number 3 or higher, so it cannot slip into the place of a closed standard
  // stream, and it is closed on exec. UniqueFd owns it until fdopen succeeds; from then on the
  // stream does.
  UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
  if (!copy) return nullptr;
  std::FILE* file = ::fdopen(copy.get(), mode);
  if (file != nullptr) copy.Release();
  return file;
}

// Terminfo strings may carry padding ("$<5>") that only tputs understands; a raw write
// must not show it.
std::string WithoutPadding(const char* capability) {
  std::string out;
  // tigetstr returns null for a capability the terminal lacks and -1 for a name that is no string
  // capability; both come out empty.
  if (capability == nullptr || capability == reinterpret_cast<const char*>(-1)) return out;
  for (const char* p = capability; *p != '\0'; ++p) {
    // "A$<5>B" gives "AB": p lands on the '>' and the loop steps past it. A "$<" that is never
    // closed is kept as text.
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

// Asks ncurses's current terminal, so it may be called only once newterm has succeeded.
std::string Capability(const char* name) { return WithoutPadding(tigetstr(const_cast<char*>(name))); }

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

TerminalOptions TerminalOptionsFromEnvironment() { return TerminalOptionsFrom(Environment::OfProcess()); }

TerminalOptions TerminalOptionsFrom(const Environment& environment) {
  TerminalOptions options;
  // NO_COLOR set to an empty value counts as unset.
  options.noColor = !environment.Value("NO_COLOR").empty();
  const std::optional<std::string> escDelay = environment.Find("ESCDELAY");
  options.escDelay = EscDelayFromSetting(escDelay ? escDelay->c_str() : nullptr);
  // This comes from the process's locale, not from `environment`, and stays that of the "C" locale
  // until setlocale has been called.
  const char* codeset = nl_langinfo(CODESET);
  options.utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  return options;
}

void NcursesTerminal::ScreenDeleter::operator()(screen* s) const { delscreen(s); }

TerminalTypeInfo ProbeTerminalType(const std::string& type, int fd) {
  TerminalTypeInfo info;
  // Asked apart: a newterm that fails cannot be cleaned up after.
  TERMINAL* const before = cur_term;
  // Given a place for its result, setupterm returns an error for an unknown type; with a null
  // pointer it would print a message and exit.
  int found = 0;
  info.known = setupterm(type.empty() ? nullptr : const_cast<char*>(type.c_str()), fd, &found) == OK;
  if (!info.known) return info;
  const char* moveTo = tigetstr(const_cast<char*>("cup"));
  // A terminal that cannot place the cursor (such as "dumb") would show a heap of lines.
  info.addressable = moveTo != nullptr && moveTo != reinterpret_cast<char*>(-1);
  info.colors = tigetnum(const_cast<char*>("colors"));
  // Makes the earlier terminal current again and frees the probed one, so the process-wide
  // cur_term ends as it began.
  del_curterm(set_curterm(before));
  return info;
}

NcursesTerminal::NcursesTerminal(TerminalOptions options) : options_(std::move(options)), decoder_(options_.escDelay) {
  // Read before ncurses changes anything. When the input is no terminal this fails, shellSettings_
  // stays empty and the steps that depend on it are skipped.
  termios shellSettings{};
  if (::tcgetattr(options_.inputFd, &shellSettings) == 0) shellSettings_ = shellSettings;

  outFile_.reset(OpenCopy(options_.outputFd, "w"));
  inFile_.reset(OpenCopy(options_.inputFd, "r"));
  if (!outFile_ || !inFile_) throw std::runtime_error("cannot reach the terminal");

  // Installed before ncurses starts, so that it leaves these signals to us.
  if (options_.handleSignals) signals_.emplace(options_.inputFd, options_.outputFd, shellSettings_);

  const char* type = options_.terminalType.empty() ? nullptr : options_.terminalType.c_str();
  const TerminalTypeInfo info = ProbeTerminalType(options_.terminalType, options_.outputFd);
  const bool known = info.known;
  const bool addressable = info.addressable;
  if (addressable) screen_.reset(newterm(type, outFile_.get(), inFile_.get()));
  if (!screen_) {
    const char* named = type != nullptr ? type : std::getenv("TERM");
    closed_ = true;
    if (named == nullptr || *named == '\0') throw std::runtime_error("the terminal type is not set (TERM)");
    if (known && !addressable) {
      throw std::runtime_error(std::string("terminal type '") + named + "' cannot move the cursor");
    }
    throw std::runtime_error(std::string("unknown terminal type '") + named + "'");
  }
  set_term(screen_.get());
  raw();
  noecho();
  nonl();
  // Keys are not read with getch, so what matters here is that the terminal is switched to the
  // keypad mode whose key sequences terminfo lists.
  keypad(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  typeahead(-1);  // a screen update is never cut short: input is ours to read

  if (shellSettings_) {
    // Ctrl-C and Ctrl-\ are ordinary keys; Ctrl-Z still suspends.
    termios program{};
    if (::tcgetattr(options_.inputFd, &program) == 0) {
      // raw() cleared ISIG. It is set again for the suspend key, while the disabled interrupt and
      // quit characters arrive as plain bytes.
      program.c_lflag |= ISIG;
      program.c_cc[VINTR] = _POSIX_VDISABLE;
      program.c_cc[VQUIT] = _POSIX_VDISABLE;
      ::tcsetattr(options_.inputFd, TCSADRAIN, &program);
      // ncurses must remember these settings as its program mode, or it would later restore the
      // ones raw() made.
      def_prog_mode();
      programSettings_ = program;
      if (signals_) signals_->SetProgramSettings(program);
    }
  }

  // COLORS is filled in by start_color, so the order of the && chain matters; any step that fails
  // gives 0 colors.
  const int colors = !options_.noColor && has_colors() && start_color() == OK ? COLORS : 0;
  depth_ = ChooseColorDepth(options_.noColor, colors);

  LoadTerminfoKeys();
  if (signals_) PrepareRestoreStrings();
  curs_set(0);
  erase();
  refresh();
}

NcursesTerminal::~NcursesTerminal() { Close(); }

void NcursesTerminal::LoadTerminfoKeys() {
  for (const auto& entry : TerminfoKeys) decoder_.AddSequence(Capability(entry.capability), entry.key);
  // An absent capability is an empty string, which AddSequence ignores, so the decoder's built-in
  // forms stay in force.
  for (int n = 1; n <= 10; ++n) decoder_.AddSequence(Capability(("kf" + std::to_string(n)).c_str()), FunctionKey(n));
}

void NcursesTerminal::PrepareRestoreStrings() {
  std::string leave = Capability("sgr0") + Capability("cnorm") + Capability("rmkx");
  const std::string exitFullScreen = Capability("rmcup");
  // Without an alternate screen (the Linux console) our screen is cleared away instead.
  leave += exitFullScreen.empty() ? Capability("clear") : exitFullScreen;
  // The reverse order of leaving: the alternate screen first, then keypad mode and the hidden
  // cursor.
  const std::string enter = Capability("smcup") + Capability("smkx") + Capability("civis");
  signals_->SetScreenBytes(leave, enter);
}

// The picture is kept even when the window cannot show it now: a resize redraws from it and Close
// prints it.
void NcursesTerminal::Present(const ScreenCells& cells, const CursorState& cursor) {
  cells_ = cells;
  cursor_ = cursor;
  presented_ = true;
  Render();
}

void NcursesTerminal::Render() {
  if (closed_) return;
  // ncurses works on one current screen per process, so this object's screen is selected before
  // each use.
  set_term(screen_.get());
  if (!TerminalFits(COLS, LINES)) {
    erase();
    const std::vector<std::string> messageLines = WrapToWidth(TooSmallMessage(COLS, LINES), COLS);
    for (int row = 0; row < LINES && row < static_cast<int>(messageLines.size()); ++row) {
      const std::string& line = messageLines[static_cast<std::size_t>(row)];
      mvaddnstr(row, 0, line.c_str(), static_cast<int>(line.size()));
    }
    curs_set(0);
    showingSizeMessage_ = true;
    // The cells are no longer on the screen, so the next full drawing must write every one again.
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
  // This also records rows below a low window that were not drawn. It holds because Resize clears
  // drawnValid_ before more rows can show.
  drawn_ = cells_;
  drawnValid_ = true;
  // The cursor counts from 1 and ncurses from 0, so row 1, column 1 becomes move(0, 0). On a row
  // that is cut off it is hidden.
  if (cursor_.visible && cursor_.row <= rows) {
    curs_set(1);
    move(cursor_.row - 1, cursor_.column - 1);
  } else {
    curs_set(0);
  }
  refresh();
}

// Color pairs are made on first use: background 1 with foreground 7 has index 1 * 16 + 7 = 23. An
// entry of 0 means not made yet and is also ncurses's default pair, so a negative color, a full
// table or a failed init_pair falls back to the default colors.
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
    // setcchar takes a terminated wide string, not a single character.
    const wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), L'\0'};
    cchar_t wide{};
    setcchar(&wide, glyph, attributes, pair, nullptr);
    mvadd_wch(row, column, &wide);
    return;
  }
  // Without UTF-8 a line character goes through the terminal's alternate character set. Other
  // characters, and lines the terminal lacks, use their ASCII form, and a result of 0 becomes a
  // blank.
  const char letter = Cp437LineDrawing(cell.ch);
  chtype glyph = letter != '\0' ? NCURSES_ACS(letter) : static_cast<chtype>(static_cast<unsigned char>(Cp437ToAscii(cell.ch)));
  if (glyph == 0) glyph = static_cast<chtype>(Cp437ToAscii(cell.ch));  // the terminal has no such line character
  if (glyph == 0) glyph = BlankGlyph;
  mvaddch(row, column, glyph | attributes | static_cast<chtype>(COLOR_PAIR(pair)));
}

void NcursesTerminal::Beep() {
  if (closed_) return;
  set_term(screen_.get());
  beep();
}

void NcursesTerminal::Resize() {
  winsize size{};
  // If the call fails or reports a zero size, ncurses keeps the size it has.
  if (::ioctl(options_.outputFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    resizeterm(size.ws_row, size.ws_col);
  // ncurses can no longer know what the terminal shows, so the next refresh repaints all of it.
  clearok(curscr, TRUE);
  drawnValid_ = false;
  erase();
  Render();
}

void NcursesTerminal::HandleSignalEvents() {
  if (!signals_ || closed_ || !signals_->EventsPending()) return;
  const TerminalSignals::Events events = signals_->TakeEvents();
  // The shell may have changed the settings during the stop; ours go back before anything is
  // drawn.
  if (events.resumed && programSettings_) ::tcsetattr(options_.inputFd, TCSADRAIN, &*programSettings_);
  // After a stop the size may have changed too, and the screen must be drawn anew.
  if (events.resumed || events.resized) Resize();
}

void NcursesTerminal::ReadAvailable(std::vector<KeyString>& keys, bool knownReady) {
  for (;;) {
    if (!knownReady) {
      pollfd input{options_.inputFd, POLLIN, 0};
      const int ready = ::poll(&input, 1, 0);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return;
      // Hang-ups and errors go on to read as well, which then reports the end of input.
      if ((input.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) return;
    }
    // One answer from poll covers one read. After exactly 256 waiting bytes, a second read without
    // asking could block.
    knownReady = false;
    char buffer[ReadChunk];
    const ssize_t n = ::read(options_.inputFd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      // The terminal is gone: end as a hang-up does, with the settings put back.
      if (signals_) ::raise(SIGHUP);
      throw std::runtime_error("the terminal was closed");
    }
    auto decoded = decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), std::chrono::steady_clock::now());
    keys.insert(keys.end(), decoded.begin(), decoded.end());
    // A short read means the input is drained: 600 waiting bytes are taken as 256, 256 and 88.
    if (static_cast<std::size_t>(n) < sizeof buffer) return;
  }
}

// Returns as soon as there is at least one key, or with none when the wait is over. A wait of zero
// looks at the input once and does not sleep.
std::vector<KeyString> NcursesTerminal::ReadKeys(std::chrono::milliseconds wait) {
  using std::chrono::steady_clock;
  std::vector<KeyString> keys;
  if (closed_) return keys;
  const auto start = steady_clock::now();
  const bool endless = wait == WaitForKey;
  const auto deadline = endless ? steady_clock::time_point::max() : start + wait;
  // A wait needs no look of its own first: poll() below returns at once for input.
  bool inputReady = false;
  bool look = wait.count() <= 0;
  for (;;) {
    HandleSignalEvents();
    if (look || inputReady) {
      ReadAvailable(keys, inputReady);
      lastLook_ = steady_clock::now();
    }
    auto expired = decoder_.Expire(steady_clock::now());
    keys.insert(keys.end(), expired.begin(), expired.end());
    // Keys typed at the size message would act on a screen nobody sees; only the quit key counts.
    if (showingSizeMessage_) std::erase_if(keys, [](const KeyString& key) { return key != KeyF10; });
    if (!keys.empty()) return keys;
    const auto now = steady_clock::now();
    if (now >= deadline) return keys;
    auto until = deadline;
    // A held ESC shortens the sleep: with a wait of 1000 ms and an ESC delay of 250 ms, a lone ESC
    // arriving at 100 ms ends poll at 350 ms, and Expire then gives it out.
    if (auto held = decoder_.Deadline()) until = std::min(until, *held);
    // No timed event: poll() sleeps until input or a signal comes, with no wake-up.
    int timeout = -1;
    if (until != steady_clock::time_point::max()) {
      // Rounded up, since 0.4 ms cut to 0 would make the loop spin until the moment came.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
      timeout = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left, 0, std::numeric_limits<int>::max()));
    }
    pollfd fds[2] = {{options_.inputFd, POLLIN, 0}, {signals_ ? signals_->WakeFd() : -1, POLLIN, 0}};
    const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
    const int ready = ::poll(fds, count, timeout);
    inputReady = ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
    // Emptied here, or poll would return at once in the next round.
    if (ready > 0 && count == 2 && (fds[1].revents & POLLIN) != 0) signals_->DrainWake();
    look = false;
  }
}

// Reads nothing itself; it tells a busy caller that ReadKeys is worth calling, because of a
// signal, an overdue held sequence or the time since the last look at the input.
bool NcursesTerminal::KeyCheckDue() {
  if (closed_) return false;
  if (signals_ && signals_->EventsPending()) return true;
  const auto now = std::chrono::steady_clock::now();
  if (auto held = decoder_.Deadline(); held && now >= *held) return true;
  return now - lastLook_ >= options_.keyCheckInterval;
}

// Columns come first. The terminal is asked directly because COLS and LINES change only when
// Resize has run.
std::pair<int, int> NcursesTerminal::WindowSize() const {
  winsize size{};
  if (::ioctl(options_.outputFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    return {size.ws_col, size.ws_row};
  return {COLS, LINES};
}

void NcursesTerminal::Close() {
  if (closed_) return;
  // Set first, so that the destructor does nothing after an explicit Close.
  closed_ = true;
  set_term(screen_.get());
  const auto [windowColumns, windowRows] = WindowSize();
  curs_set(1);
  // Leaves the alternate screen, so it must come before the text below, which is meant to stay on
  // the shell's screen.
  endwin();
  if (presented_) {
    // Rows written into a narrower or lower window would wrap into a heap of pieces.
    const std::string text =
        TerminalFits(windowColumns, windowRows) ? ScreenRowsAsText(cells_, VisibleRows(windowRows), options_.utf8, depth_)
                                                : WindowTooSmallNote;
    WriteAll(options_.outputFd, text);
  }
  signals_.reset();
  // The flush also discards keys typed but not yet read, so the shell does not receive them.
  if (options_.handleSignals && shellSettings_) ::tcsetattr(options_.inputFd, TCSAFLUSH, &*shellSettings_);
  // The screen is deleted before the streams it was opened on are closed.
  screen_.reset();
  outFile_.reset();
  inFile_.reset();
}

}  // namespace tagsmith
