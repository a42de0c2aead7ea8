// Not built yet: stands as an empty state that goes on as the step table says.
#include "wizard/QuitRequest.h"
#include "wizard/Steps.h"

namespace tagsmith {

Step DriveDirectoryStep(Session& session) {
  WaitKey(session.console);
  return Step::LibraryDiscovery;
}

Step NoLibraryScreen(Session& session) {
  WaitKey(session.console);
  return Step::DriveDirectory;
}

}  // namespace tagsmith
