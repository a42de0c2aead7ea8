#pragma once
// The words that name a device failure, shared by the wizard's pop-up and the batch printer.
#include <string>

#include "ports/DeviceError.h"

namespace tagsmith {

// The message of the pop-up for a code (53 characters).
const std::string& ProblemMessage(ErrorCode code);

}  // namespace tagsmith
