#include "core/ProblemMessages.h"

#include <map>

namespace tagsmith {

const std::string& ProblemMessage(ErrorCode code) {
  static const std::map<ErrorCode, std::string> messages{
      {ErrorDeviceFault, "     DEVICE FAULT-CHECK PRINTER & PRESS ANY KEY      "},
      {ErrorOutOfPaper, "       OUT OF PAPER-ADD PAPER & PRESS ANY KEY        "},
      {ErrorDeviceUnavailable, "   DEVICE UNAVAILABLE-CHECK PRINTER & PRESS ANY KEY  "},
      {ErrorDeviceTimeout, "  DEVICE TIMEOUT-PUT PRINTER ONLINE & PRESS ANY KEY  "},
      {ErrorDriveNotReady, "  DRIVE NOT RESPONDING-CHECK DRIVE & PRESS ANY KEY   "},
      {ErrorDiskDamaged, "      DISK DAMAGED-CHECK DISK & PRESS ANY KEY        "},
  };
  static const std::string undetermined = "     UNDETERMINED ERROR-PRESS ANY KEY TO RETRY       ";
  auto found = messages.find(code);
  return found == messages.end() ? undetermined : found->second;
}

}  // namespace tagsmith
