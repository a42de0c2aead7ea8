/*
 * Drives a wizard session without a screen and reads its result back as text; the session is built
 * once, on first use, and kept for later runs and screen reads.
 */
#include "Harness.h"

namespace tagsmith::testing {

Harness::Harness() { drives_['C'] = root.path(); }

Session& Harness::session() {
  if (!session_) {
    disk_ = MakeTestDisk(drives_, 'C');
    session_ = std::make_unique<Session>(*terminalInUse_, clock, *disk_, *printerInUse_);
  }
  return *session_;
}

bool Harness::Run(Step first) {
  // Built outside the try block, so ScriptExhausted is caught from the wizard's run alone.
  Session& s = session();
  try {
    RunWizard(s, first);
    return true;
  } catch (const ScriptExhausted&) {
    return false;
  }
}

std::string Harness::Row(int row) { return Text(row, 1, 80); }

std::string Harness::Text(int row, int column, int length) {
  std::string text;
  for (int k = 0; k < length; ++k) text.push_back(static_cast<char>(console().CellAt(row, column + k).ch));
  return text;
}

}  // namespace tagsmith::testing
