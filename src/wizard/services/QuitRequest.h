#pragma once
#include "console/Console.h"

namespace tagsmith {

// Thrown where the quit request is seen; the wizard loop catches it and runs the QuitPath.
struct QuitRequest {};

// The one quit check: takes waiting input (so F10 is seen during long work too) and
// abandons the current step when F10 has been pressed. Between looks at the terminal
// it costs only a clock read.
inline void CheckQuit(Console& console) {
  console.PumpInputWhenDue();
  if (console.QuitRequested()) throw QuitRequest{};
}

// Polls until a key arrives, testing the quit request on every pass.
inline KeyString WaitKey(Console& console) {
  for (;;) {
    KeyString key = console.PollKey();
    if (console.QuitRequested()) throw QuitRequest{};
    if (!key.empty()) return key;
  }
}

}  // namespace tagsmith
