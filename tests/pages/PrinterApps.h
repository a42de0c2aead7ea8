#pragma once
// Real printer applications for the page printer tests, each started on loopback ports
// of its own and ended by pid: LPrint with a printer on a socket device that points at
// an AppSocket listener in this process, so that what the driver sends can be decoded.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tagsmith::testing {

// A free TCP port on 127.0.0.1 (free when asked; taken by whoever binds it first).
std::uint16_t FreePort();

// Accepts connections on 127.0.0.1 and keeps what each one sent. A printer that asks
// for its status the Zebra way (~HQES, ~HS) is answered.
class AppSocketListener {
 public:
  // A printer that takes at most `bytes` every `pause`, with a small receive buffer, so
  // that its sender waits for it as for a real print head.
  struct Pace {
    std::size_t bytes = 0;
    std::chrono::milliseconds pause{0};
  };
  AppSocketListener();
  explicit AppSocketListener(Pace pace);
  ~AppSocketListener();
  // When each connection's first and last bytes came, in the order the connections were made.
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::chrono::steady_clock::time_point>> Times() const;
  std::uint16_t Port() const { return port_; }
  // The bytes of every connection so far, joined in the order they arrived.
  std::string Received() const;
  // Each connection's bytes, in the order the connections were made.
  std::vector<std::string> Connections() const;

  // Waits until data has come and then nothing more for a moment; false when the time
  // is up first.
  bool WaitQuiet(std::chrono::milliseconds limit);

 private:
  void Serve();
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};

  Pace pace_;
  std::vector<std::string> connections_;
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::chrono::steady_clock::time_point>> times_;
  mutable std::mutex mutex_;
  std::string received_;
  std::chrono::steady_clock::time_point lastData_{};
  std::thread thread_;
};

// A program started in the background, ended (SIGTERM, then SIGKILL) by pid.
class Child {
 public:
  Child() = default;
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
        const std::filesystem::path& output, bool unprivileged);
  ~Child();
  Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  Child& operator=(Child&& other) noexcept {
    std::swap(pid_, other.pid_);
    return *this;
  }
  bool Running();
  void Stop();
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Who listens on a TCP port of this machine: no one yet, only the process, or another
// one too (then connections to the port may reach that one).
enum class PortOwner { Nobody, Child, Other };
PortOwner OwnerOfPort(pid_t pid, std::uint16_t port);

// Starts a server with start(port) on a free port, until it alone listens there and
// `ready` says so too (each try bounded by `limit`). A free port can be taken by
// another test's server before ours binds it: a server may then go on without it,
// and what is meant for ours would reach the other one, so it is started again on
// another port. False when no try came up.
bool StartOnFreePort(Child& child, std::uint16_t& port, const std::function<Child(std::uint16_t)>& start,
                     std::chrono::milliseconds limit, const std::function<bool()>& ready = {});

// Runs a program to its end (bounded by `limit`); its exit status, -1 when killed.
int RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             const std::filesystem::path& output, bool unprivileged, std::chrono::milliseconds limit);

// lprint server on a free port, as an unprivileged user when we are root (as root it
// would share one control socket with every other LPrint on the machine).
class LprintServer {
 public:
  // Nothing when lprint is not installed; `why` then says so.
  static std::optional<std::string> Missing();
  explicit LprintServer(const std::filesystem::path& folder);
  ~LprintServer();
  bool Started() const { return started_; }
  const std::string& Log() const { return logText_; }
  std::string LogText() const;
  // lprint add -d NAME -v socket://127.0.0.1:PORT -m DRIVER; true on success.
  bool AddPrinter(const std::string& name, std::uint16_t devicePort, const std::string& driver);
  // lprint pause|resume -d NAME.
  bool Command(const std::string& verb, const std::string& name);
  // lprint cancel -d NAME -a: every job of the printer.
  bool CancelAll(const std::string& name);
  std::string Uri(const std::string& name) const;

 private:
  std::vector<std::string> Environment() const;
  std::filesystem::path folder_;
  std::uint16_t port_ = 0;
  bool unprivileged_ = false;
  bool started_ = false;
  std::string logText_;
  Child server_;
};

// A private CUPS scheduler on a free port, with its own folders (root only: its filters
// run as the user lp).
class CupsServer {
 public:
  static std::optional<std::string> Missing();
  explicit CupsServer(const std::filesystem::path& folder);
  ~CupsServer();
  bool Started() const { return started_; }
  // "127.0.0.1:PORT", for CUPS_SERVER.
  std::string Server() const;
  // A queue with the named model (as lpinfo -m lists it) on a socket device; true on success.
  bool AddQueue(const std::string& name, std::uint16_t devicePort, const std::string& model);
  // lpadmin with these arguments; true on success.
  bool Admin(const std::vector<std::string>& arguments);
  // A class of existing queues, enabled and accepting jobs; true on success.
  bool AddClass(const std::string& name, const std::vector<std::string>& members);
  std::string Log() const;

 private:
  std::filesystem::path folder_;
  std::uint16_t port_ = 0;
  bool started_ = false;
  Child server_;
};

// ippeveprinter (an IPP Everywhere office printer that keeps every document it is sent)
// on a free loopback port, taking the formats named (comma-separated MIME types) and
// printing each job by running `command` with the document's file. It will
// not start without DNS-SD, so a private D-Bus and Avahi are started first; all three
// are ended by pid, in the reverse order. Avahi always writes /run/avahi-daemon/pid: one
// such printer on the machine at a time, under LockFile.
class IppEvePrinter {
 public:
  static constexpr const char* LockFile = "/tmp/tagsmith-avahi-test.lock";
  static std::optional<std::string> Missing();
  explicit IppEvePrinter(const std::filesystem::path& folder,
                         const std::string& formats = "image/pwg-raster,application/pdf",
                         const std::string& command = "/bin/true");
  ~IppEvePrinter();
  IppEvePrinter(const IppEvePrinter&) = delete;
  IppEvePrinter& operator=(const IppEvePrinter&) = delete;

  const std::string& Problem() const { return problem_; }
  // Other runs held the lock for a minute: nothing was started.
  bool Busy() const { return busy_; }
  std::string Uri() const { return "ipp://localhost:" + std::to_string(port_) + "/ipp/print"; }
  // The documents kept so far with this extension (".pwg", ".pdf", ".png"), by job.
  std::vector<std::filesystem::path> Kept(const std::string& extension = ".pwg") const;
  std::string Log() const { return FileText(folder_ / "ippeveprinter.log"); }
  static std::string FileText(const std::filesystem::path& path);

 private:
  std::filesystem::path folder_, spool_;
  int lock_ = -1;
  bool busy_ = false;
  std::string problem_;
  std::vector<std::string> environment_;
  std::uint16_t port_ = 0;
  Child dbus_, avahi_, printer_;
};

// A decoded page, 1 bit a pixel (1 = ink), rows packed with the leftmost pixel in bit 7.
struct RasterPage {
  int width = 0, height = 0, dpi = 0;
  std::size_t rowBytes = 0;
  std::vector<std::uint8_t> bits;
  bool At(int x, int y) const {
    return y >= 0 && y < height && x >= 0 && x < width &&
           (bits[static_cast<std::size_t>(y) * rowBytes + static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
  }
};

// The pages of a PWG raster file, through libcups' reader.
std::vector<RasterPage> DecodePwg(const std::filesystem::path& file, std::string& error);

// ---- What the LabelWriter driver sends ----

// One label as the driver printed it: rows top first, each `width` dots, 1 = black.
struct PrintedLabel {
  int width = 0;
  std::vector<std::vector<bool>> rows;
  bool At(int x, int y) const {
    return y >= 0 && y < static_cast<int>(rows.size()) && x >= 0 && x < width && rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
  }
};

// Decodes LabelWriter commands (ESC ..., SYN raster lines, ETB run-length lines); each
// label ends at a form feed (ESC E or ESC G). `error` says where decoding failed.
std::vector<PrintedLabel> DecodeLabelWriter(const std::string& bytes, std::string& error);

}  // namespace tagsmith::testing
