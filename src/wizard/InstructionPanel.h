#pragma once
#include <array>
#include <string>
#include <string_view>

#include "console/Console.h"
#include "wizard/services/WizardState.h"

namespace tagsmith {

std::string BuildInstructionRule();

// Sets all six lines, each blank-padded or cut to exactly 80 characters.
void SetInstructionLines(WizardState& state, const std::array<std::string, 6>& lines);

// Rule on row 18, lines 1-5 on rows 19-23, the prompt on row 24.
void ShowInstructionPanel(Console& console, const WizardState& state);

// The four arrow glyphs (up, down, right, left) joined by separator, as several steps' help text shows them.
std::string ArrowGlyphs(std::string_view separator);

}  // namespace tagsmith
