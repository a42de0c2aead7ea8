#pragma once
// What the print benchmarks share: a session with a terminal that answers every
// wait with ENTER, no drives, and a prepared long label run.
#include <chrono>
#include <memory>
#include <string_view>
#include <vector>

#include "wizard/Session.h"

namespace tagsmith::bench {

inline constexpr int ManyLabels = 32767;  // the most the print options take

inline const LabelLines BenchText{"TAGSMITH STUDIO          ", "1 NOWHERE LANE           ",
                                  "EXAMPLETOWN ZZ 00000     ", "                         "};

inline GraphicBitmap BenchBitmap() {
  GraphicBitmap bitmap;
  for (std::size_t k = 0; k < bitmap.size(); ++k) bitmap[k] = static_cast<std::uint8_t>(k * 37 % 251);
  return bitmap;
}

// Answers every real wait with ENTER: the closing key wait and any pop-up end at once.
class EnterTerminal final : public Terminal {
 public:
  void Present(const ScreenCells&, const CursorState&) override {}
  std::vector<KeyString> ReadKeys(std::chrono::milliseconds wait) override {
    if (wait.count() == 0) return {};
    return {KeyEnter};
  }
  void Beep() override {}
  bool IsColor() override { return true; }
};

class NoDisk final : public Disk {
 public:
  bool DriveExists(char) override { return false; }
  char StartDrive() override { return 'C'; }
  bool DirectoryExists(char, const DirPath&) override { return false; }
  std::vector<DirEntry> List(char, const DirPath&) override { return {}; }
  std::unique_ptr<ReadableFile> OpenRead(char, const DirPath&, std::string_view) override { return nullptr; }
};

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
