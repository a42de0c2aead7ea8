/*
 * Runs the wizard as a state machine: RunStep calls the function of the current step, and its
 * result is the next step, until End. A quit request leaves a step as an exception, which
 * RunWizard turns into the Quit step, so quitting from anywhere passes through QuitPath.
 */
#include "wizard/services/QuitRequest.h"
#include "wizard/Steps.h"

namespace tagsmith {

const char* StepName(Step step) {
  switch (step) {
    case Step::Title: return "Title";
    case Step::DriveDirectory: return "DriveDirectory";
    case Step::NoLibrary: return "NoLibrary";
    case Step::LibraryDiscovery: return "LibraryDiscovery";
    case Step::LibraryChooser: return "LibraryChooser";
    case Step::GraphicChooser: return "GraphicChooser";
    case Step::LoadGraphic: return "LoadGraphic";
    case Step::LabelEditor: return "LabelEditor";
    case Step::PrintOptions: return "PrintOptions";
    case Step::PrinterMenu: return "PrinterMenu";
    case Step::PrintRun: return "PrintRun";
    case Step::FinalMenu: return "FinalMenu";
    case Step::OrderForm: return "OrderForm";
    case Step::Quit: return "Quit";
    case Step::End: return "End";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

Step RunStep(Step step, Session& session) {
  switch (step) {
    case Step::Title: return TitleScreen(session);
    case Step::DriveDirectory: return DriveDirectoryStep(session);
    case Step::NoLibrary: return NoLibraryScreen(session);
    case Step::LibraryDiscovery: return LibraryDiscovery(session);
    case Step::LibraryChooser: return LibraryChooser(session);
    case Step::GraphicChooser: return GraphicChooser(session);
    case Step::LoadGraphic: return LoadGraphic(session);
    case Step::LabelEditor: return LabelEditor(session);
    case Step::PrintOptions: return PrintOptionsStep(session);
    case Step::PrinterMenu: return PrinterMenu(session);
    case Step::PrintRun: return PrintRun(session);
    case Step::FinalMenu: return FinalMenu(session);
    case Step::OrderForm: return OrderForm(session);
    // QuitPath returns nothing, so the move to End is made here.
    case Step::Quit: QuitPath(session); return Step::End;
    case Step::End: return Step::End;
  }
  return Step::End;
}

void RunWizard(Session& session, Step first) {
  // Starting at Quit means that a quit request thrown during StartUp still leads to QuitPath;
  // first takes over only once StartUp has completed.
  Step step = Step::Quit;
  try {
    StartUp(session);
    step = first;
  } catch (const QuitRequest&) {
  }
  while (step != Step::End) {
    try {
      // The check is skipped for Quit: a request still standing would throw again, set step back
      // to Quit and loop without ever reaching QuitPath.
      if (step != Step::Quit) CheckQuit(session.console);
      step = RunStep(step, session);
    } catch (const QuitRequest&) {
      step = Step::Quit;
    }
  }
}

}  // namespace tagsmith
