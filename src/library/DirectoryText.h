#pragma once
// How the drive step takes the typed directory line apart.
#include <optional>
#include <string>
#include <string_view>

namespace tagsmith {

// One field: leading blanks and tabs skipped, trailing ones dropped, a field that
// starts with a double quote taken up to the closing one. nullopt when the line holds
// a second field (a comma outside quotes followed by more text).
std::optional<std::string> ParseDirectoryText(std::string_view line);

}  // namespace tagsmith
