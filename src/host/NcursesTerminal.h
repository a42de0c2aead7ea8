#pragma once
// The user's terminal: cells drawn through ncursesw, keys read straight from the input
// descriptor with poll(2) and decoded by the KeyDecoder.
#include <termios.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/Environment.h"
#include "host/KeyDecoder.h"
#include "host/Signals.h"
#include "host/TerminalStyle.h"
#include "ports/Terminal.h"

struct screen;  // ncurses' SCREEN

namespace tagsmith {

// How long a look for keys stays fresh for KeyCheckDue: F10 is seen within this much
// (and well within 20 ms) during long work.
inline constexpr std::chrono::milliseconds DefaultKeyCheckInterval{5};

struct TerminalOptions {
  int inputFd = 0;
  int outputFd = 1;
  std::string terminalType;  // "" for $TERM
  bool noColor = false;      // NO_COLOR set and not empty
  bool utf8 = true;          // the locale's character set is UTF-8
  std::chrono::milliseconds escDelay = DefaultEscDelay;
  std::chrono::milliseconds keyCheckInterval = DefaultKeyCheckInterval;
  // Restores the terminal on signals, follows resizes, suspend and resume. Only one
  // terminal of a process may do so.
  bool handleSignals = true;
};

// NO_COLOR, ESCDELAY, $TERM and the locale's character set (after setlocale).
TerminalOptions TerminalOptionsFromEnvironment();
// The same from a given environment (NO_COLOR, ESCDELAY); the character set is the locale's.
TerminalOptions TerminalOptionsFrom(const Environment& environment);

// What terminfo says about a terminal type, asked without taking over the terminal.
struct TerminalTypeInfo {
  bool known = false;        // terminfo has an entry for it
  bool addressable = false;  // it can place the cursor, which the screen needs
  int colors = -1;           // terminfo "colors"; -1 for none
};
// `type` "" for $TERM; `fd` the terminal the size would be read from.
TerminalTypeInfo ProbeTerminalType(const std::string& type, int fd);

class NcursesTerminal final : public Terminal {
 public:
  // Enters full-screen mode. Throws std::runtime_error when the terminal type is unknown.
  explicit NcursesTerminal(TerminalOptions options);
  ~NcursesTerminal() override;
  NcursesTerminal(const NcursesTerminal&) = delete;
  NcursesTerminal& operator=(const NcursesTerminal&) = delete;

  void Present(const ScreenCells& cells, const CursorState& cursor) override;
  std::vector<KeyString> ReadKeys(std::chrono::milliseconds wait) override;
  // Due once the interval has passed since the last look, or at once when a held ESC
  // has waited out its delay or a resize or resume came; a clock read, no system call.
  bool KeyCheckDue() override;
  void Beep() override;
  bool IsColor() override { return depth_ != ColorDepth::Monochrome; }

  // Leaves full-screen mode, puts the terminal settings back as they were and writes
  // the last screen's rows onto the normal screen, so the last screen stays visible;
  // a window too small for them gets a one-line note instead. Later calls do nothing.
  void Close();

  ColorDepth Depth() const { return depth_; }

 private:
  void Render();
  void DrawCell(int row, int column, const Cell& cell);
  short PairFor(const CellStyle& style);
  // Reads what is waiting; `knownReady` when poll() has just said there is input.
  void ReadAvailable(std::vector<KeyString>& keys, bool knownReady);
  void HandleSignalEvents();
  void Resize();
  void LoadTerminfoKeys();
  void PrepareRestoreStrings();
  // The window's size now, asked of the tty (ncurses learns of a resize only later).
  std::pair<int, int> WindowSize() const;

  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  struct ScreenDeleter {
    void operator()(screen* s) const;
  };

  TerminalOptions options_;
  std::optional<termios> shellSettings_;
  std::optional<termios> programSettings_;
  // Declared before the screen and the files, so it goes last: a signal during the
  // teardown still finds the terminal put back.
  std::optional<TerminalSignals> signals_;
  std::unique_ptr<std::FILE, FileCloser> outFile_;
  std::unique_ptr<std::FILE, FileCloser> inFile_;
  std::unique_ptr<screen, ScreenDeleter> screen_;
  bool closed_ = false;
  std::chrono::steady_clock::time_point lastLook_{};
  ColorDepth depth_ = ColorDepth::Monochrome;
  KeyDecoder decoder_;

  ScreenCells cells_{};
  CursorState cursor_{};
  bool presented_ = false;
  ScreenCells drawn_{};
  bool drawnValid_ = false;
  bool showingSizeMessage_ = false;

  std::array<short, 256> pairs_{};  // by background * 16 + foreground; 0 = not made yet
  short nextPair_ = 1;
};

}  // namespace tagsmith
