#pragma once
// Single keys from a terminal, without echo and without waiting for a line, for as long
// as a SingleKeyMode lives. The terminal's own settings come back on every way out: the
// end of the mode, a signal that ends the program, and a stop (they are put back for
// the shell and taken up again on resume).
#include <termios.h>

#include <optional>

#include "host/Signals.h"

namespace tagsmith {

// The terminal settings calls, as a seam for tests.
class TerminalModes {
 public:
  virtual ~TerminalModes() = default;
  virtual bool Get(int fd, termios& settings) = 0;
  virtual bool Set(int fd, int when, const termios& settings) = 0;
};

// tcgetattr and tcsetattr.
TerminalModes& SystemTerminalModes();

class SingleKeyMode {
 public:
  // Keys typed before the mode began are dropped. When `fd` is no terminal, or its
  // settings cannot be changed, or another part of the program holds the signals,
  // nothing is changed and nothing stays installed: Active() is false.
  explicit SingleKeyMode(int fd, TerminalModes& modes = SystemTerminalModes());
  ~SingleKeyMode();
  SingleKeyMode(const SingleKeyMode&) = delete;
  SingleKeyMode& operator=(const SingleKeyMode&) = delete;

  bool Active() const { return signals_.has_value(); }

 private:
  int fd_;
  TerminalModes& modes_;
  termios saved_{};
  std::optional<TerminalSignals> signals_;
};

}  // namespace tagsmith
