#pragma once
// Keys as a failing case names them: "Down Down ENTER", "'x'", "F5".
#include <string>
#include <vector>

#include "ports/Keys.h"

namespace tagsmith::testing {

std::string KeyName(const KeyString& key);
// The keys in order, separated by blanks; "no key" for none.
std::string KeyNames(const std::vector<KeyString>& keys);

}  // namespace tagsmith::testing
