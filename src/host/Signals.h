#pragma once
// Signals while the program holds the terminal: every signal that would end the process
// first puts the terminal back as it was; a stop leaves full-screen mode and a resume
// re-enters it; resumes and resizes come to the terminal as events.
#include <termios.h>

#include <array>
#include <csignal>
#include <optional>
#include <string_view>
#include <vector>

#include "host/UniqueFd.h"

namespace tagsmith {

// From then on a write past the file size limit fails with EFBIG instead of ending the
// program, so a printer file that hits the limit is a device error like a full disk.
void IgnoreFileSizeLimitSignal();

// Writes all the bytes, going on after an interruption; safe in a signal handler.
void WriteAll(int fd, std::string_view bytes);

// The signals whose default action ends the process, with or without a core dump.
std::vector<int> FatalSignals();

// Files that a signal ending the process (HUP, INT, TERM, QUIT) removes before the
// process ends: the temporaries a command writes beside its targets. While one exists
// it owns those four signals where their default action is in place; a few files at a
// time, each path at most PATH_MAX bytes (a longer one is not removed).
class SignalCleanup {
 public:
  SignalCleanup();
  ~SignalCleanup();
  SignalCleanup(const SignalCleanup&) = delete;
  SignalCleanup& operator=(const SignalCleanup&) = delete;

  void Add(std::string_view path);
  // Forgets the file: it is no longer this command's to remove.
  void Forget(std::string_view path);
  void ForgetAll();

 private:
  std::array<struct sigaction, NSIG> previous_{};
  std::array<bool, NSIG> replaced_{};
};

class TerminalSignals {
 public:
  struct Events {
    bool resumed = false;
    bool resized = false;
  };

  // Installs the handlers and keeps the ones found (a sanitizer's, say), to put them
  // back on release. A signal ignored from the start stays ignored. `shellSettings` are the terminal
  // settings to restore (none: the settings are left alone). Only one may be installed
  // at a time: throws std::logic_error for a second.
  TerminalSignals(int inputFd, int outputFd, std::optional<termios> shellSettings);
  ~TerminalSignals();
  TerminalSignals(const TerminalSignals&) = delete;
  TerminalSignals& operator=(const TerminalSignals&) = delete;

  // The bytes that leave full-screen mode and those that enter it again; longer ones
  // are cut to the room a handler has.
  void SetScreenBytes(std::string_view leave, std::string_view enter);
  // The settings to come back to after a stop.
  void SetProgramSettings(const termios& settings);

  // Readable once a resume or resize came: poll it beside the input, so a wait blocked
  // in poll() sees the event even when it lands just before the wait.
  int WakeFd() const { return wakeRead_.get(); }
  void DrainWake();
  // Whether events wait, without a system call.
  bool EventsPending() const;
  // The events since the last call.
  Events TakeEvents();

 private:
  void Install(int signal, const struct sigaction& action);

  UniqueFd wakeRead_;
  UniqueFd wakeWrite_;
  std::array<struct sigaction, NSIG> previous_{};
  std::array<bool, NSIG> replaced_{};
};

}  // namespace tagsmith
