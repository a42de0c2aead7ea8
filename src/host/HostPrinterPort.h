#pragma once
// The printer as the host offers it, chosen by the setting TAGSMITH_PRINTER:
//   "" or blanks only   the first of /dev/lp0 and /dev/usb/lp0 that exists
//   "/some/path"        a printer device, or a regular file appended to (created when missing)
//   "|program arg ..."  a program started without a shell, fed the bytes on its standard input
//   "socket://HOST:PORT" a network printer over raw TCP (AppSocket; PORT defaults to 9100)
//   "ipp://HOST[:PORT]/PATH", "ipps://..."  an IPP printer, each label a page
//   "cups:QUEUE", "cups:"  a CUPS queue (the default one), each label a page
// Host failures are sorted into the program's codes by ClassifyPrinterFailure.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/Environment.h"
#include "ports/DeviceError.h"
#include "ports/PagePrinter.h"
#include "ports/PrinterPort.h"

namespace tagsmith {

// Bits of the status byte a parallel or USB printer driver reports (after StatusMask).
inline constexpr std::uint8_t PrinterStatusMask = 0xF8;
inline constexpr std::uint8_t PrinterStatusNotBusy = 0x80;   // set: ready for data
inline constexpr std::uint8_t PrinterStatusPaperOut = 0x20;  // set: out of paper
inline constexpr std::uint8_t PrinterStatusSelected = 0x10;  // set: on line
inline constexpr std::uint8_t PrinterStatusNoError = 0x08;   // clear: the printer reports a fault

inline constexpr std::uint16_t DefaultSocketPort = 9100;

enum class PrinterPhase { Open, Write };

// Pure: the code (24, 25, 27 or 68) for a failure seen with this errno in this phase,
// given the printer's status byte when the driver has one. ETIMEDOUT stands for "no
// progress before our own deadline"; a full disk or a file size limit is out of paper.
// Every failed open, and any write failure not otherwise known, is 68.
ErrorCode ClassifyPrinterFailure(PrinterPhase phase, int error, std::optional<std::uint8_t> status);

// True for a path in /dev, where only devices, FIFOs and sockets are printers and no
// file is ever created.
bool IsUnderDev(const std::string& path);

// The setting's program words, split at blanks (no quoting, no shell).
std::vector<std::string> SplitProgramWords(const std::string& command);

// ---- What a setting names, for the port itself and for `tagsmith doctor` ----

inline constexpr char PrinterProgramMarker = '|';
// The devices tried, in order, when the setting is unset.
std::vector<std::string> DefaultPrinterDevices();
// The driver's status byte (masked with PrinterStatusMask); nullopt for a descriptor
// that is no printer device.
std::optional<std::uint8_t> ReadPrinterStatus(int fd);

enum class PrinterTargetKind { Device, File, Program, Socket, Page };
enum class PathKind { Missing, Regular, CharacterDevice, Directory, Other };

// A printer setting resolved. Which fields mean something depends on `kind`:
//   Device, File  `path`, absolute. A path is a Device when it is a character device now,
//                 otherwise a File (also when missing: it is created at the first print).
//                 With `isDefault` (setting unset or blanks) it is the first default device
//                 that exists, or the first default when none does; the port looks again
//                 at every print run.
//   Program       `argv`: the program and its arguments, as they are started.
//   Socket        `host` (a name or an address, IPv6 without brackets) and `port`.
//   Page          `path`: the setting itself (ipp://..., ipps://..., cups:QUEUE or cups:).
// `problem` is empty when the setting is well formed, else why it cannot work; such a
// setting is refused at start-up (and fails every open with 68).
struct PrinterTarget {
  PrinterTargetKind kind = PrinterTargetKind::Device;
  bool isDefault = false;
  std::string path;
  std::vector<std::string> argv;
  std::string host;
  std::uint16_t port = 0;
  std::string problem;
  friend bool operator==(const PrinterTarget&, const PrinterTarget&) = default;
};

// What DescribePrinterTarget needs to know of the host, so that it can stay pure.
struct PrinterHostFacts {
  std::string startFolder;                  // relative paths are taken from here
  std::vector<std::string> defaultDevices;  // tried in order when the setting is unset
  std::function<PathKind(const std::string& path)> kindOf;
};
// The real host: the current folder, /dev/lp0 and /dev/usb/lp0, stat(2).
PrinterHostFacts CurrentPrinterHostFacts();

// True for a setting that names a page printer (ipp://, ipps://, cups:).
bool NamesPagePrinter(std::string_view setting);

// Pure: the target the setting names, given the host facts.
PrinterTarget DescribePrinterTarget(std::string_view setting, const PrinterHostFacts& facts);
// The same on the real host.
PrinterTarget DescribePrinterTarget(std::string_view setting);

// Why the program must not start with this target, or nothing. Refused: a malformed
// setting, and an existing regular file that is not empty and does not begin with the
// printer reset 1B 40 (anything but earlier printer output), so that the setting cannot
// make the program append printer bytes to a file of another kind. Reads at most the
// first two bytes of the file.
std::optional<std::string> PrinterTargetRefusal(const PrinterTarget& target);

class HostPrinterPort final : public PrinterPort {
 public:
  // `setting` is the value of TAGSMITH_PRINTER, "" when unset. A write that makes no
  // progress for `noProgressLimit` fails with ErrorDeviceTimeout.
  explicit HostPrinterPort(std::string_view setting,
                           std::chrono::milliseconds noProgressLimit = std::chrono::seconds(5));
  // The media a page printer is to use (--media, TAGSMITH_MEDIA); none: it chooses.
  void SetMedia(std::optional<std::string> media) { media_ = std::move(media); }
  // Labels N-up on a label stock (--stock, TAGSMITH_STOCK); none: a label a page.
  void SetSheet(std::optional<SheetRequest> sheet) { sheet_ = std::move(sheet); }
  // What a printer program is started with, and where it is looked for (PATH): a
  // command's own environment; unset, the process's.
  void SetProgramEnvironment(Environment environment) { programEnvironment_ = std::move(environment); }
  // For tests: the devices tried, in order, when the setting is empty.
  HostPrinterPort(std::string_view setting, std::chrono::milliseconds noProgressLimit,
                  std::vector<std::string> defaultDevices);

  std::unique_ptr<PrinterConnection> Open() override;
  void SetWaitCheck(std::function<void()> check) override;
  const PrinterTarget& Target() const { return target_; }

 private:
  std::unique_ptr<PrinterConnection> OpenPath(const std::string& path);
  std::unique_ptr<PrinterConnection> OpenDefaultDevice();

  PrinterTarget target_;
  std::chrono::milliseconds noProgressLimit_;
  std::vector<std::string> defaultDevices_;
  std::optional<std::string> media_;
  std::optional<SheetRequest> sheet_;
  std::optional<Environment> programEnvironment_;
  // Shared with every connection, which may outlive a later SetWaitCheck.
  std::shared_ptr<std::function<void()>> waitCheck_ = std::make_shared<std::function<void()>>();
};

}  // namespace tagsmith
