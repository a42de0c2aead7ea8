#pragma once
// The values that pass between the wizard's steps.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/LabelStream.h"
#include "core/LibraryFormat.h"
#include "core/TransposeBands.h"

namespace tagsmith {

inline constexpr int LibrarySlots = 20;
inline constexpr std::size_t LibrarySlotWidth = 12;

struct WizardState {
  bool Monochrome = false;
  std::array<std::string, 6> InstructionLines{};
  std::string InstructionRule;

  // Slots 1-10 (index 0-9) Print Shop libraries, 11-20 (index 10-19) Print Master.
  std::array<std::string, LibrarySlots> LibraryTable{};
  std::string LibraryName;
  bool LibraryAutoChosen = false;

  std::string NameFileName;
  std::string ChosenName;  // 16 characters read back from the chooser's screen
  // Where the chooser found ChosenName; the loading takes it instead of looking again.
  std::optional<std::int32_t> ChosenIndex;

  std::int32_t GraphicIndex = 0;
  std::string GraphicFileName;
  GraphicBitmap Bitmap{};

  std::array<std::string, 4> LabelText{};  // empty at start, 25 characters after a finish

  std::int16_t LabelCount = 0;
  PrinterKind Printer = PrinterKind::Ibm;

  std::optional<tagsmith::BandImage> Bands;
};

}  // namespace tagsmith
