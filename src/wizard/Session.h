#pragma once
// Everything one run of the program owns, wired over the host (or over test fakes).
#include "console/Console.h"
#include "ports/Clock.h"
#include "ports/Disk.h"
#include "ports/PrinterPort.h"
#include "ports/Terminal.h"
#include "wizard/services/DirectoryServices.h"
#include "wizard/services/DeviceErrorTrap.h"
#include "wizard/services/PrinterStream.h"
#include "wizard/Step.h"
#include "wizard/services/WizardState.h"

namespace tagsmith {

struct Session {
  Session(Terminal& terminal, Clock& clock, Disk& disk, PrinterPort& port)
      : console(terminal, clock), trap(console, state), dirs(disk, trap), printer(port, trap) {}

  Console console;
  WizardState state;
  DeviceErrorTrap trap;
  DirectoryServices dirs;
  PrinterStream printer;
};

// Runs one step and returns the step that follows it.
Step RunStep(Step step, Session& session);

// The whole program: start-up, the steps as the user directs, the QuitPath.
// `first` lets tests enter the wizard at a later step with a prepared state.
void RunWizard(Session& session, Step first = Step::Title);

}  // namespace tagsmith
