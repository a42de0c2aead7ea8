#pragma once
// The PROBLEM pop-up's message for each failure code, 53 characters each.
#include <string>

#include "ports/DeviceError.h"

namespace tagsmith {

const std::string& ProblemMessage(ErrorCode code);

}  // namespace tagsmith
