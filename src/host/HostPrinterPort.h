#pragma once
// The printer as the host offers it, chosen by the setting TAGSMITH_PRINTER:
//   ""                  the first of /dev/lp0 and /dev/usb/lp0 that exists
//   "/some/path"        a printer device, or a regular file appended to (created when missing)
//   "|program arg ..."  a program started without a shell, fed the bytes on its standard input
// Host failures are sorted into the program's codes by ClassifyPrinterFailure.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ports/DeviceError.h"
#include "ports/PrinterPort.h"

namespace tagsmith {

// Bits of the status byte a parallel or USB printer driver reports (after StatusMask).
inline constexpr std::uint8_t PrinterStatusMask = 0xF8;
inline constexpr std::uint8_t PrinterStatusNotBusy = 0x80;   // set: ready for data
inline constexpr std::uint8_t PrinterStatusPaperOut = 0x20;  // set: out of paper
inline constexpr std::uint8_t PrinterStatusSelected = 0x10;  // set: on line
inline constexpr std::uint8_t PrinterStatusNoError = 0x08;   // clear: the printer reports a fault

enum class PrinterPhase { Open, Write };

// Pure: the code (24, 25, 27 or 68) for a failure seen with this errno in this phase,
// given the printer's status byte when the driver has one. ETIMEDOUT stands for "no
// progress before our own deadline". Every failed open, and any write failure not
// otherwise known, is 68.
ErrorCode ClassifyPrinterFailure(PrinterPhase phase, int error, std::optional<std::uint8_t> status);

// The setting's program words, split at blanks (no quoting, no shell).
std::vector<std::string> SplitProgramWords(const std::string& command);

enum class PrinterSettingKind { DefaultDevice, Path, Program };
inline constexpr char PrinterProgramMarker = '|';

PrinterSettingKind KindOfPrinterSetting(const std::string& setting);
// The setting as the port uses it: a relative path made absolute from the current
// folder; any other setting unchanged.
std::string ResolvePrinterSetting(std::string setting);
// The devices tried, in order, when the setting is empty.
std::vector<std::string> DefaultPrinterDevices();
// The driver's status byte (masked with PrinterStatusMask); nullopt for a descriptor
// that is no printer device.
std::optional<std::uint8_t> ReadPrinterStatus(int fd);

class HostPrinterPort final : public PrinterPort {
 public:
  // `setting` is the value of TAGSMITH_PRINTER, "" when unset. A write that makes no
  // progress for `noProgressLimit` fails with ErrorDeviceTimeout.
  explicit HostPrinterPort(std::string setting,
                           std::chrono::milliseconds noProgressLimit = std::chrono::seconds(5));
  // For tests: the devices tried, in order, when the setting is empty.
  HostPrinterPort(std::string setting, std::chrono::milliseconds noProgressLimit,
                  std::vector<std::string> defaultDevices);

  std::unique_ptr<PrinterConnection> Open() override;

 private:
  std::unique_ptr<PrinterConnection> OpenPath(const std::string& path);
  std::unique_ptr<PrinterConnection> OpenDefaultDevice();

  std::string setting_;
  std::chrono::milliseconds noProgressLimit_;
  std::vector<std::string> defaultDevices_;
};

}  // namespace tagsmith
