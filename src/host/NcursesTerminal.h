#pragma once
// The user's terminal: cells drawn through ncursesw, keys read straight from the input
// descriptor with poll(2) and decoded by the KeyDecoder.
#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "host/KeyDecoder.h"
#include "ports/Terminal.h"
#include "host/TerminalStyle.h"

struct screen;  // ncurses' SCREEN

namespace tagsmith {

struct TerminalOptions {
  int inputFd = 0;
  int outputFd = 1;
  std::string terminalType;  // "" for $TERM
  bool noColor = false;      // NO_COLOR set and not empty
  bool utf8 = true;          // the locale's character set is UTF-8
  std::chrono::milliseconds escDelay = DefaultEscDelay;
  // Restores the terminal on signals, follows resizes, suspend and resume. Only one
  // terminal of a process may do so.
  bool handleSignals = true;
};

// NO_COLOR, ESCDELAY, $TERM and the locale's character set (after setlocale).
TerminalOptions TerminalOptionsFromEnvironment();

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
  void Beep() override;
  bool IsColor() override { return depth_ != ColorDepth::Monochrome; }

  // Leaves full-screen mode, puts the terminal settings back as they were and writes
  // the last screen's rows onto the normal screen, so the last screen stays visible.
  // Later calls do nothing.
  void Close();

  ColorDepth Depth() const { return depth_; }

 private:
  void Render();
  void DrawCell(int row, int column, const Cell& cell);
  short PairFor(const CellStyle& style);
  void ReadAvailable(std::vector<KeyString>& keys);
  void HandleSignalEvents();
  void Resize();
  void LoadTerminfoKeys();
  void PrepareRestoreStrings();

  TerminalOptions options_;
  FILE* outFile_ = nullptr;
  FILE* inFile_ = nullptr;
  screen* screen_ = nullptr;
  bool closed_ = false;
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
