#pragma once
// A host failure as the program classifies it; caught only by the DeviceErrorTrap.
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
