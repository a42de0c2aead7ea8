/*
 * Opens a tty pair of the given size and drains its master side from a background thread until the
 * destructor stops it. Options hands the slave to the terminal code, Type and TypeLater write key
 * bytes to the master, and OutputOnce polls what the reader has collected. That text is shared
 * between threads and is touched only under mutex_.
 */
#include "PseudoTerminal.h"

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>

#include <stdexcept>

namespace tagsmith::testing {

using namespace std::chrono_literals;

PseudoTerminal::PseudoTerminal(int columns, int rows, Output output) : output_(output) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
  master_.Reset(master);
  slave_.Reset(slave);
  reader_ = std::thread([this] {
    char buffer[65536];
    while (!stop_) {
      pollfd fd{master_.get(), POLLIN, 0};
      // The 10 ms timeout brings the loop back to stop_, so the destructor's join returns soon
      // even when nothing is being written.
      if (::poll(&fd, 1, 10) <= 0) continue;
      const ssize_t n = ::read(master_.get(), buffer, sizeof buffer);
      if (n <= 0) break;
      if (output_ == Output::Dropped) continue;
      std::lock_guard lock(mutex_);
      written_.append(buffer, static_cast<std::size_t>(n));
    }
  });
}

PseudoTerminal::~PseudoTerminal() {
  stop_ = true;
  reader_.join();
}

TerminalOptions PseudoTerminal::Options(const std::string& type) const {
  TerminalOptions options;
  options.inputFd = slave_.get();
  options.outputFd = slave_.get();
  options.terminalType = type;
  options.handleSignals = false;
  options.escDelay = 20ms;
  return options;
}

bool PseudoTerminal::Type(const std::string& bytes) {
  return ::write(master_.get(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// The caller gets the thread and must join it while this object still exists, as the lambda
// reaches master_ through it.
std::thread PseudoTerminal::TypeLater(std::chrono::milliseconds after, std::string bytes) {
  return std::thread([this, after, bytes = std::move(bytes)] {
    std::this_thread::sleep_for(after);
    [[maybe_unused]] const ssize_t n = ::write(master_.get(), bytes.data(), bytes.size());
  });
}

void PseudoTerminal::Resize(int columns, int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ::ioctl(master_.get(), TIOCSWINSZ, &size);
}

std::string PseudoTerminal::OutputOnce(const std::string& text) {
  // 300 rounds of 10 ms make about three seconds; after that the text comes back without the
  // match, so the caller has to check it.
  for (int i = 0; i < 300; ++i) {
    {
      std::lock_guard lock(mutex_);
      if (written_.find(text) != std::string::npos) return written_;
    }
    std::this_thread::sleep_for(10ms);
  }
  std::lock_guard lock(mutex_);
  return written_;
}

}  // namespace tagsmith::testing
