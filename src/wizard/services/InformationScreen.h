#pragma once
#include <array>
#include <string>

#include "console/Console.h"
#include "wizard/services/WizardState.h"

namespace tagsmith {

const std::array<std::string, 14>& InformationLines();

// Draws the page over rows 3-25; leaves the window at 3-25, colours 14 on 1 and the
// cursor hidden at (21, 1). Reads no key.
void ShowInformationScreen(Console& console, const WizardState& state);

}  // namespace tagsmith
