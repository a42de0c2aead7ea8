#pragma once
// The whole wizard, headless: scripted keys in, screen cells and printer bytes out.
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "FakePrinter.h"
#include "MemoryTerminal.h"
#include "TempDir.h"
#include "TestDisk.h"
#include "ports/Keys.h"
#include "ports/PrinterPort.h"
#include "wizard/Session.h"

namespace tagsmith {

// A failed comparison of steps names them.
inline void PrintTo(Step step, std::ostream* out) { *out << StepName(step); }

}  // namespace tagsmith

namespace tagsmith::testing {

class Harness {
 public:
  // Drive C is a fresh temporary directory and the current drive; more drives can
  // be added before the first Run.
  Harness();

  void AddDrive(char letter, const std::filesystem::path& dir) { drives_[letter] = dir; }
  // Before the first Run, like the drives: the session is built over this terminal or
  // printer (a real one, for the benchmarks) instead of the headless one.
  void UseTerminal(Terminal& real) { terminalInUse_ = &real; }
  void UsePrinter(PrinterPort& real) { printerInUse_ = &real; }
  // Builds the session on first use (after the drives are set).
  Session& session();
  Console& console() { return session().console; }
  WizardState& state() { return session().state; }

  // Runs the wizard from start-up. True when the program ended (the QuitPath ran to
  // its end); false when it stopped waiting for a key after the script ran out.
  bool Run(Step first = Step::Title);

  // Screen text of row r (80 bytes), or `length` bytes from (row, column).
  std::string Row(int row);
  std::string Text(int row, int column, int length);
  int Attr(int row, int column) { return console().AttributeAt(row, column); }

  FakeClock clock;
  MemoryTerminal terminal{clock};
  FakePrinter printer;
  TempDir root;  // drive C

 private:
  std::map<char, std::filesystem::path> drives_;
  std::unique_ptr<Disk> disk_;
  std::unique_ptr<Session> session_;
  Terminal* terminalInUse_ = &terminal;
  PrinterPort* printerInUse_ = &printer;
};

// A printer port that presses the quit key at the harness's terminal on the Nth look of
// its waits, as the user would while the printer is waited for.
struct QuitKeyOnWait final : PrinterPort {
  QuitKeyOnWait(PrinterPort& inner, int onWait) : inner(inner), onWait(onWait) {}
  std::unique_ptr<PrinterConnection> Open() override { return inner.Open(); }
  void SetWaitCheck(std::function<void()> check) override {
    inner.SetWaitCheck([this, check] {
      if (++waits == onWait && h) h->terminal.TypeAhead(KeyF10);
      if (check) check();
    });
  }
  PrinterPort& inner;
  int onWait;
  Harness* h = nullptr;  // set once the harness is made
  int waits = 0;
};

}  // namespace tagsmith::testing
