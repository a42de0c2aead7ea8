#include "host/SingleKeys.h"

#include <stdexcept>

namespace tagsmith {
namespace {

class SystemModes final : public TerminalModes {
 public:
  bool Get(int fd, termios& settings) override { return ::tcgetattr(fd, &settings) == 0; }
  bool Set(int fd, int when, const termios& settings) override { return ::tcsetattr(fd, when, &settings) == 0; }
};

}  // namespace

TerminalModes& SystemTerminalModes() {
  static SystemModes modes;
  return modes;
}

SingleKeyMode::SingleKeyMode(int fd, TerminalModes& modes) : fd_(fd), modes_(modes) {
  if (fd_ < 0 || !modes_.Get(fd_, saved_)) return;
  termios keys = saved_;
  keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  // The handlers go in before the change, so that no signal finds the terminal changed
  // and nothing to put it back.
  try {
    signals_.emplace(fd_, fd_, saved_);
  } catch (const std::logic_error&) {
    return;
  }
  signals_->SetProgramSettings(keys);
  if (!modes_.Set(fd_, TCSAFLUSH, keys)) signals_.reset();
}

SingleKeyMode::~SingleKeyMode() {
  if (!signals_) return;
  modes_.Set(fd_, TCSANOW, saved_);
  signals_.reset();
}

}  // namespace tagsmith
