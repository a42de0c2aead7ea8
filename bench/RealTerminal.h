#pragma once
// The terminal the program really has: ncursesw on a tty, with the signal handling of
// the real program, so that every quit check makes the system calls it makes there.
#include <clocale>

#include "PseudoTerminal.h"
#include "host/NcursesTerminal.h"

namespace tagsmith {

struct RealTerminal {
  static TerminalOptions ProgramOptions(const testing::PseudoTerminal& pty) {
    // Glyphs are drawn as Unicode, as after the program's own setlocale.
    std::setlocale(LC_ALL, "C.UTF-8");
    TerminalOptions options = pty.Options("xterm-256color");
    options.handleSignals = true;
    options.escDelay = DefaultEscDelay;
    return options;
  }

  testing::PseudoTerminal pty{80, 25, testing::PseudoTerminal::Output::Dropped};
  NcursesTerminal terminal{ProgramOptions(pty)};
};

}  // namespace tagsmith
