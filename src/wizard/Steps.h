#pragma once
// One function per wizard step: each draws, reads keys, stores its result in the
// WizardState and returns the step that follows.
#include "wizard/Session.h"

namespace tagsmith {

void StartUp(Session& session);  // start-up up to the title screen's key wait
Step TitleScreen(Session& session);
Step DriveDirectoryStep(Session& session);
Step NoLibraryScreen(Session& session);
Step LibraryDiscovery(Session& session);
Step LibraryChooser(Session& session);
Step GraphicChooser(Session& session);
Step LoadGraphic(Session& session);
Step LabelEditor(Session& session);
Step PrintOptionsStep(Session& session);  // the number entry
Step PrinterMenu(Session& session);
Step PrintRun(Session& session);  // information screen, TransposeBands, PrintJob
Step FinalMenu(Session& session);
Step OrderForm(Session& session);
void QuitPath(Session& session);

}  // namespace tagsmith
