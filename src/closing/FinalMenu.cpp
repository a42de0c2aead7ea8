// Not built yet: stands as an empty state that goes on as the step table says.
#include "wizard/QuitRequest.h"
#include "wizard/Steps.h"

namespace tagsmith {

Step FinalMenu(Session& session) {
  WaitKey(session.console);
  return Step::Quit;
}

}  // namespace tagsmith
