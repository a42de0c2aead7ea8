#pragma once
// Where the wizard acts on a DeviceError: the PROBLEM pop-up, then the same operation again.
#include <string>
#include <utility>

#include "console/Console.h"
#include "core/ProblemMessage.h"
#include "ports/DeviceError.h"
#include "wizard/services/QuitRequest.h"
#include "wizard/services/WizardState.h"

namespace tagsmith {

// Shows the pop-up for the code and waits for a key; rows 8-12 come back afterwards.
void ProblemPopup(Console& console, const WizardState& state, ErrorCode code);

class DeviceErrorTrap {
 public:
  DeviceErrorTrap(Console& console, const WizardState& state) : console_(console), state_(state) {}

  void Arm() { armed_ = true; }
  bool Armed() const { return armed_; }
  Console& console() const { return console_; }

  // Performs op until it succeeds; each failure shows the pop-up first. The quit
  // request is checked before every attempt, so F10 pressed during the pop-up takes
  // effect once it has closed.
  template <class Op>
  decltype(auto) Run(Op&& op) {
    for (;;) {
      CheckQuit(console_);
      try {
        return op();
      } catch (const DeviceError& error) {
        if (!armed_) throw;
        ProblemPopup(console_, state_, error.code);
      }
    }
  }

  // For the QuitPath, where the quit request already stands: retries like Run, but
  // gives up (returns false) when F10 is pressed again while the pop-up is shown, so
  // a program without a working printer can still end.
  template <class Op>
  bool RunWhileQuitting(Op&& op) {
    for (;;) {
      try {
        op();
        return true;
      } catch (const DeviceError& error) {
        // Only a press made while the pop-up is shown counts, not one still on its way in.
        console_.PumpInput();
        const int pressesBefore = console_.QuitPresses();
        ProblemPopup(console_, state_, error.code);
        console_.PumpInput();
        if (console_.QuitPresses() > pressesBefore) return false;
      }
    }
  }

 private:
  Console& console_;
  const WizardState& state_;
  bool armed_ = false;
};

}  // namespace tagsmith
