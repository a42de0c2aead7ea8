#pragma once
// A host failure as the program classifies it. In the wizard the DeviceErrorTrap is
// the one place that acts on it (the pop-up, then the same operation again); inside a
// trapped operation two others look at it without taking it from the trap: FileOpens
// reads the undetermined code of an open as "no such file" (a file that is there but
// cannot be opened counts as missing, and a drive that does not answer is still
// thrown), and PrinterStream notes that a write failed and throws it on. The
// subcommands have no pop-up: they catch it to report the failure and exit.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace tagsmith {

using ErrorCode = std::int16_t;

inline constexpr ErrorCode ErrorDeviceTimeout = 24;
inline constexpr ErrorCode ErrorDeviceFault = 25;
inline constexpr ErrorCode ErrorOutOfPaper = 27;
inline constexpr ErrorCode ErrorDeviceUnavailable = 68;
inline constexpr ErrorCode ErrorDriveNotReady = 71;
inline constexpr ErrorCode ErrorDiskDamaged = 72;
inline constexpr ErrorCode ErrorUndetermined = 0;

struct DeviceError : std::runtime_error {
  DeviceError(ErrorCode c, const std::string& what) : std::runtime_error(what), code(c) {}
  explicit DeviceError(ErrorCode c) : DeviceError(c, "device error " + std::to_string(c)) {}
  ErrorCode code;
};

}  // namespace tagsmith
