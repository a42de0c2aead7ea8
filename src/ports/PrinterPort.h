#pragma once
// The host's way to the printer: a device, a file or a spooler program.
#include <cstdint>
#include <memory>
#include <span>

namespace tagsmith {

class PrinterConnection {
 public:
  virtual ~PrinterConnection() = default;
  // Hands every byte to the printer before returning; throws DeviceError (24, 25, 27, 68).
  virtual void Write(std::span<const std::uint8_t> bytes) = 0;
  // Releases the printer (waits for a spooler program); throws DeviceError 68 when a
  // spooler program failed. Closing twice does nothing.
  virtual void Close() = 0;
};

class PrinterPort {
 public:
  virtual ~PrinterPort() = default;
  // One connection per open; throws DeviceError 68 when the printer cannot be claimed.
  virtual std::unique_ptr<PrinterConnection> Open() = 0;
};

}  // namespace tagsmith
