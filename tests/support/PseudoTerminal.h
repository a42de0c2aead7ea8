#pragma once
// A pseudo-terminal (openpty) for the real terminal code: the program's side is a tty
// like any other, and a thread reads everything written to it, so ncurses never blocks.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "host/NcursesTerminal.h"
#include "host/UniqueFd.h"

namespace tagsmith::testing {

class PseudoTerminal {
 public:
  // Dropped: what the program writes is read and thrown away, for runs that draw a lot.
  enum class Output { Kept, Dropped };

  PseudoTerminal(int columns, int rows, Output output = Output::Kept);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // A terminal of this type on the program's side. It leaves the signals alone, as
  // several terminals may live in one test program.
  TerminalOptions Options(const std::string& type) const;
  // Bytes as the keyboard sends them; false when they could not all be written.
  bool Type(const std::string& bytes);
  // Types the bytes from another thread after a while, as a user would.
  std::thread TypeLater(std::chrono::milliseconds after, std::string bytes);
  void Resize(int columns, int rows);
  // Everything the program wrote so far (Kept), once `text` is among it or a few seconds passed.
  std::string OutputOnce(const std::string& text);

 private:
  UniqueFd master_;
  UniqueFd slave_;
  Output output_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string written_;
  std::thread reader_;
};

}  // namespace tagsmith::testing
