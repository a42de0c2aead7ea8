#pragma once
// What the print benchmarks share: the long label run the print options step would leave.
#include <cstdint>

#include "LibraryFixture.h"
#include "wizard/Session.h"

namespace tagsmith::bench {

inline constexpr int ManyLabels = 32767;  // the most the print options take

inline const LabelLines BenchText{"TAGSMITH STUDIO          ", "1 NOWHERE LANE           ",
                                  "EXAMPLETOWN ZZ 00000     ", "                         "};

inline GraphicBitmap BenchBitmap() { return testing::PatternBitmap(572); }

// The state the print options step would leave, with the trap and the quit key armed.
inline void PrepareRun(Session& session, int labels) {
  session.trap.Arm();
  session.console.ArmQuitKey();
  session.state.Bitmap = BenchBitmap();
  session.state.LabelCount = static_cast<std::int16_t>(labels);
  session.state.Printer = PrinterKind::Ibm;
  session.state.LabelText = BenchText;
}

}  // namespace tagsmith::bench
