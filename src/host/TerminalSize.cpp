/*
 * Asks the kernel for a window size and takes a width of 0 as no answer. UserTerminalSize tries
 * the standard descriptors through TerminalSizeOf before it opens the controlling terminal.
 */
#include "host/TerminalSize.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "host/UniqueFd.h"

namespace tagsmith {

std::optional<TerminalSize> TerminalSizeOf(int fd) {
  winsize size{};
  if (!::isatty(fd) || ::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return TerminalSize{size.ws_col, size.ws_row};
}

std::optional<TerminalSize> UserTerminalSize() {
  for (int fd : {STDOUT_FILENO, STDIN_FILENO, STDERR_FILENO})
    if (const auto size = TerminalSizeOf(fd)) return size;
  // O_NOCTTY keeps the open from changing the process's controlling terminal.
  const UniqueFd tty(::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC));
  if (!tty) return std::nullopt;
  winsize size{};
  if (::ioctl(tty.get(), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return TerminalSize{size.ws_col, size.ws_row};
}

}  // namespace tagsmith
