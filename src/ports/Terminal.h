#pragma once
// The seam between the pure Console and a real or in-memory display and keyboard.
#include <chrono>
#include <vector>

#include "ports/Cell.h"
#include "ports/Keys.h"

namespace tagsmith {

// The wait that ReadKeys keeps up until a key arrives, however long that takes.
inline constexpr std::chrono::milliseconds WaitForKey = std::chrono::milliseconds::max();

class Terminal {
 public:
  virtual ~Terminal() = default;
  // Shows the cells and the cursor. Called only when something changed.
  virtual void Present(const ScreenCells& cells, const CursorState& cursor) = 0;
  // Returns the keys that arrive within `wait` (zero: only those already waiting;
  // WaitForKey: no time limit), decoded into KeyStrings; F10 comes as KeyF10. Returns
  // early once a key is read.
  virtual std::vector<KeyString> ReadKeys(std::chrono::milliseconds wait) = 0;
  // Whether a look for waiting keys is due. A terminal whose look costs a system call
  // says so only every few milliseconds, so that checking for the quit key between
  // records and printer writes costs next to nothing.
  virtual bool KeyCheckDue() { return true; }
  virtual void Beep() = 0;
  // False for a monochrome display (NO_COLOR set, or fewer than 8 colours).
  virtual bool IsColor() = 0;
};

}  // namespace tagsmith
