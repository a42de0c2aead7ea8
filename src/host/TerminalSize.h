#pragma once
// The size of the terminal window behind a file descriptor.
#include <optional>

namespace tagsmith {

struct TerminalSize {
  int columns = 0;
  int rows = 0;
};

// Nothing when `fd` is no terminal or the terminal tells no width.
std::optional<TerminalSize> TerminalSizeOf(int fd);

// The window the user sits at: the first of standard output, input and error that is a
// terminal, else the controlling terminal (output sent through a pager still has one).
std::optional<TerminalSize> UserTerminalSize();

}  // namespace tagsmith
