#pragma once
#include <string_view>

#include "console/Console.h"

namespace tagsmith {

// Waits, without echo, for a key out of `allowed` (any key when it is empty) and
// returns it; letters count in upper case and extended keys are passed over. F10 does
// not end the wait: the caller checks the quit request once the key has come.
char WaitKeyFrom(Console& console, std::string_view allowed);

}  // namespace tagsmith
