#include "host/HostPrinterPort.h"
#include "host/UniqueFd.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>

extern char** environ;

namespace tagsmith {
namespace {

using Millis = std::chrono::milliseconds;
using SteadyTime = std::chrono::steady_clock;

const std::vector<std::string> DefaultDevices{"/dev/lp0", "/dev/usb/lp0"};
constexpr const char* ProgramBlanks = " \t";
constexpr const char* DiscardedOutput = "/dev/null";
constexpr mode_t NewFileMode = 0666;  // narrowed by the umask
// How long one wait lasts before the deadline, a dead program or a driver whose poll
// always says "writable" is looked at again.
constexpr Millis WaitSlice{50};
// Once a program has taken every byte it gets this many no-progress limits to finish
// (a spooler still has to hand the job over).
constexpr int ProgramFinishFactor = 6;
constexpr Millis TerminateGrace{1000};
constexpr int ExitProgramNotFound = 127;

// What a DeviceError says besides its code, for logs and debugging.
constexpr const char* MessagePrefix = "printer: ";
constexpr const char* NoDeviceText = "no printer device";
constexpr const char* NoProgramText = "no program named after '|'";
constexpr const char* AfterCloseText = ": written after close";
constexpr const char* PipeText = "pipe";
constexpr const char* TakesNoInputText = " takes no input";
constexpr const char* PartialJobText = " ended before taking the whole job";
constexpr const char* NotFoundText = " was not found";
constexpr const char* EndedUnseenText = " ended unseen";
constexpr const char* KilledText = " was killed by signal ";
constexpr const char* ExitStatusText = " ended with status ";

std::string Describe(const std::string& what, int error) {
  return MessagePrefix + what + ": " + std::strerror(error);
}

[[noreturn]] void Fail(PrinterPhase phase, int error, std::optional<std::uint8_t> status,
                       const std::string& what) {
  throw DeviceError(ClassifyPrinterFailure(phase, error, status), Describe(what, error));
}

[[noreturn]] void FailUnavailable(const std::string& what) {
  throw DeviceError(ErrorDeviceUnavailable, MessagePrefix + what);
}

// Keeps a reader that went away from killing the program with SIGPIPE: the write gets
// EPIPE instead, and the signal it raised is taken back before unblocking.
class SigPipeBlocked {
 public:
  SigPipeBlocked() {
    sigemptyset(&pipeOnly_);
    sigaddset(&pipeOnly_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly_, &previous_);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigPipeBlocked() {
    const int saved = errno;
    if (raised_ && !wasPending_) {
      const timespec noWait{0, 0};
      while (sigtimedwait(&pipeOnly_, nullptr, &noWait) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    errno = saved;
  }
  SigPipeBlocked(const SigPipeBlocked&) = delete;
  SigPipeBlocked& operator=(const SigPipeBlocked&) = delete;
  void Raised() { raised_ = true; }

 private:
  sigset_t pipeOnly_;
  sigset_t previous_;
  bool wasPending_ = false;
  bool raised_ = false;
};

struct WriteOutcome {
  std::size_t written = 0;
  int error = 0;  // 0: everything written; ETIMEDOUT: no progress before the deadline
};

// Hands every byte to fd, whose writes may be non-blocking. `readerGone` is asked while
// waiting; when it says so the outcome is EPIPE.
WriteOutcome WriteWithDeadline(int fd, std::span<const std::uint8_t> bytes, Millis noProgressLimit,
                               const std::function<bool()>& readerGone) {
  WriteOutcome outcome;
  auto lastProgress = SteadyTime::now();
  bool pollSaidReady = false;
  while (outcome.written < bytes.size()) {
    ssize_t n;
    {
      SigPipeBlocked guard;
      n = ::write(fd, bytes.data() + outcome.written, bytes.size() - outcome.written);
      if (n < 0 && errno == EPIPE) guard.Raised();
    }
    if (n > 0) {
      outcome.written += static_cast<std::size_t>(n);
      lastProgress = SteadyTime::now();
      pollSaidReady = false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      outcome.error = errno;
      return outcome;
    }
    if (readerGone && readerGone()) {
      outcome.error = EPIPE;
      return outcome;
    }
    const auto waited = std::chrono::duration_cast<Millis>(SteadyTime::now() - lastProgress);
    if (waited >= noProgressLimit) {
      outcome.error = ETIMEDOUT;
      return outcome;
    }
    const Millis wait = std::min(WaitSlice, noProgressLimit - waited);
    if (pollSaidReady) {
      // The parallel driver always says writable; sleep rather than spin.
      std::this_thread::sleep_for(wait);
      pollSaidReady = false;
      continue;
    }
    pollfd watch{fd, POLLOUT, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(wait.count()));
    pollSaidReady = ready > 0;
  }
  return outcome;
}

// A printer device, a FIFO or a regular file. After a failure that says the device went
// away the descriptor is dropped and the next write opens the path again, so a printer
// plugged back in carries on where it stopped.
class PathConnection final : public PrinterConnection {
 public:
  PathConnection(std::string path, Millis noProgressLimit) : path_(std::move(path)), limit_(noProgressLimit) {}

  // 0, or the errno of the failed open.
  int TryOpen() {
    struct stat info {};
    const bool exists = ::stat(path_.c_str(), &info) == 0;
    int flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    // A FIFO or device opened non-blocking: no open may wait for a reader or a printer.
    if (!exists || S_ISREG(info.st_mode)) flags |= O_CREAT | O_APPEND;
    UniqueFd fd(::open(path_.c_str(), flags, NewFileMode));
    if (!fd) return errno;
    struct stat opened {};
    isDevice_ = ::fstat(fd.get(), &opened) == 0 && S_ISCHR(opened.st_mode);
    if (isDevice_) {
      // Errors come back at once instead of the driver retrying for ever; a device
      // that is no printer simply refuses the request.
      const unsigned long abortOnError = 1;
      ::ioctl(fd.get(), LPABORT, abortOnError);
    }
    fd_ = std::move(fd);
    return 0;
  }

  void OpenNow() {
    if (const int error = TryOpen(); error != 0) Fail(PrinterPhase::Open, error, std::nullopt, path_);
  }

  void Write(std::span<const std::uint8_t> bytes) override {
    if (closed_) FailUnavailable(path_ + AfterCloseText);
    if (!fd_) OpenNow();
    const WriteOutcome outcome = WriteWithDeadline(fd_.get(), bytes, limit_, {});
    if (outcome.error == 0) return;
    const auto status = isDevice_ ? ReadPrinterStatus(fd_.get()) : std::nullopt;
    const ErrorCode code = ClassifyPrinterFailure(PrinterPhase::Write, outcome.error, status);
    if (code == ErrorDeviceUnavailable) fd_.Reset();
    throw DeviceError(code, Describe(path_, outcome.error));
  }

  void Close() override {
    closed_ = true;
    fd_.Reset();
  }

 private:
  std::string path_;
  Millis limit_;
  UniqueFd fd_;
  bool isDevice_ = false;
  bool closed_ = false;
};

// A program fed through a pipe. We keep a read end of the pipe ourselves: a program that
// dies never raises SIGPIPE, and after it ended the bytes it left unread are still there
// to be counted, so "exit 0 without taking the whole job" is seen as the failure it is.
//
// The job is one unit: the program always receives a prefix of the bytes written so
// far. A step cut short leaves its first bytes in the pipe, and its repetition sends only
// the rest. A program that ended early fails the write with 68; the repetition of that
// write starts the program again and gives it the whole job from its first byte.
class ProgramConnection final : public PrinterConnection {
 public:
  ProgramConnection(std::vector<std::string> words, Millis noProgressLimit)
      : words_(std::move(words)), limit_(noProgressLimit) {}
  ~ProgramConnection() override {
    try {
      Close();
    } catch (const DeviceError&) {
      // Nobody is left to tell.
    }
  }

  void Start() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) FailUnavailable(Describe(PipeText, errno));
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    if (::fcntl(writeEnd.get(), F_SETFL, O_NONBLOCK) != 0) FailUnavailable(Describe(PipeText, errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, readEnd.get(), STDIN_FILENO);
    // The screen belongs to us: whatever the program prints would land in the middle of it.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, DiscardedOutput, O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, DiscardedOutput, O_WRONLY, 0);
    // Library files and the terminal stay ours.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    for (auto& word : words_) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) FailUnavailable(Describe(words_[0], error));

    pid_ = pid;
    exitStatus_.reset();
    readEnd_ = std::move(readEnd);
    writeEnd_ = std::move(writeEnd);
    fed_ = 0;
    partial_.clear();
  }

  void Write(std::span<const std::uint8_t> bytes) override {
    if (closed_) FailUnavailable(words_[0] + AfterCloseText);
    if (restartDue_) {
      // The failure was shown; this is the repetition: a fresh program gets the whole job.
      Start();
      restartDue_ = false;
    } else if (!Running()) {
      restartDue_ = true;
      FailUnavailable(words_[0] + Ending());
    } else if (partial_.size() > bytes.size() || !std::equal(partial_.begin(), partial_.end(), bytes.begin())) {
      // Not the step that was cut short: its first bytes cannot be taken back out of the job.
      Stop();
      Start();
    }
    const std::size_t stepSkip = partial_.size();
    std::vector<std::uint8_t> due(job_.begin() + static_cast<std::ptrdiff_t>(fed_), job_.end());
    due.insert(due.end(), bytes.begin() + static_cast<std::ptrdiff_t>(stepSkip), bytes.end());

    const WriteOutcome outcome = WriteWithDeadline(writeEnd_.get(), due, limit_, [this] { return !Running(); });
    const std::size_t ofJob = std::min(outcome.written, job_.size() - fed_);
    fed_ += ofJob;
    partial_.insert(partial_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(stepSkip),
                    bytes.begin() + static_cast<std::ptrdiff_t>(stepSkip + outcome.written - ofJob));
    if (outcome.error == 0) {
      job_.insert(job_.end(), bytes.begin(), bytes.end());
      fed_ = job_.size();
      partial_.clear();
      return;
    }
    if (outcome.error == ETIMEDOUT) {
      throw DeviceError(ErrorDeviceTimeout, Describe(words_[0] + TakesNoInputText, ETIMEDOUT));
    }
    Stop();
    restartDue_ = true;
    FailUnavailable(words_[0] + Ending());
  }

  void Close() override {
    if (closed_) return;
    closed_ = true;
    if (!pid_) return;
    writeEnd_.Reset();  // end of input: the program may now finish the job
    WaitForEnd();
    const std::size_t unread = Unread();
    readEnd_.Reset();
    const bool cleanExit = exitStatus_ && WIFEXITED(*exitStatus_) && WEXITSTATUS(*exitStatus_) == 0;
    if (!cleanExit) FailUnavailable(words_[0] + Ending());
    if (unread > 0 || fed_ < job_.size()) FailUnavailable(words_[0] + PartialJobText);
  }

 private:
  // Reaps the program when it has ended; true while it runs.
  bool Running() {
    if (!pid_ || exitStatus_) return false;
    int status = 0;
    pid_t done;
    do {
      done = ::waitpid(*pid_, &status, WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == 0) return true;
    // ECHILD: someone else reaped it; without its status the job cannot count as done.
    exitStatus_ = done > 0 ? status : -1;
    return false;
  }

  std::size_t Unread() const {
    int count = 0;
    if (!readEnd_ || ::ioctl(readEnd_.get(), FIONREAD, &count) != 0) return 0;
    return static_cast<std::size_t>(count);
  }

  // Waits while the program takes its input, then gives it time to finish; a program that
  // stalls for longer is stopped.
  void WaitForEnd() {
    std::size_t unread = Unread();
    auto lastProgress = SteadyTime::now();
    while (Running()) {
      const std::size_t now = Unread();
      if (now < unread) lastProgress = SteadyTime::now();
      unread = now;
      const Millis allowed = unread > 0 ? limit_ : limit_ * ProgramFinishFactor;
      if (SteadyTime::now() - lastProgress >= allowed) {
        Stop();
        return;
      }
      std::this_thread::sleep_for(std::min(WaitSlice, limit_));
    }
  }

  // Ends a program that is still running: politely first, then for good.
  void Stop() {
    if (!Running()) return;
    ::kill(*pid_, SIGTERM);
    const auto asked = SteadyTime::now();
    while (Running()) {
      if (SteadyTime::now() - asked >= TerminateGrace) {
        ::kill(*pid_, SIGKILL);
        int status = 0;
        while (::waitpid(*pid_, &status, 0) < 0 && errno == EINTR) {
        }
        exitStatus_ = status;
        return;
      }
      std::this_thread::sleep_for(WaitSlice / 5);
    }
  }

  std::string Ending() const {
    if (!exitStatus_ || *exitStatus_ < 0) return EndedUnseenText;
    if (WIFSIGNALED(*exitStatus_)) return KilledText + std::to_string(WTERMSIG(*exitStatus_));
    const int code = WEXITSTATUS(*exitStatus_);
    if (code == ExitProgramNotFound) return NotFoundText;
    if (code == 0) return PartialJobText;
    return ExitStatusText + std::to_string(code);
  }

  std::vector<std::string> words_;
  Millis limit_;
  std::optional<pid_t> pid_;
  std::optional<int> exitStatus_;
  UniqueFd readEnd_;
  UniqueFd writeEnd_;
  std::vector<std::uint8_t> job_;      // every completed step since the open
  std::size_t fed_ = 0;                // bytes of job_ the running program has been given
  std::vector<std::uint8_t> partial_;  // first bytes of a cut-short step it has been given
  bool restartDue_ = false;  // the program ended early and that was reported
  bool closed_ = false;
};

}  // namespace

std::optional<std::uint8_t> ReadPrinterStatus(int fd) {
  int status = 0;
  if (::ioctl(fd, LPGETSTATUS, &status) != 0) return std::nullopt;
  return static_cast<std::uint8_t>(status & PrinterStatusMask);
}

std::vector<std::string> DefaultPrinterDevices() { return DefaultDevices; }

PrinterSettingKind KindOfPrinterSetting(const std::string& setting) {
  if (setting.empty()) return PrinterSettingKind::DefaultDevice;
  return setting.front() == PrinterProgramMarker ? PrinterSettingKind::Program : PrinterSettingKind::Path;
}

std::string ResolvePrinterSetting(std::string setting) {
  // The drive services change the working directory; a relative path means the one at start.
  if (KindOfPrinterSetting(setting) != PrinterSettingKind::Path) return setting;
  std::error_code ignored;
  const auto absolute = std::filesystem::absolute(setting, ignored);
  return ignored ? setting : absolute.string();
}

ErrorCode ClassifyPrinterFailure(PrinterPhase phase, int error, std::optional<std::uint8_t> status) {
  // A printer that cannot be claimed is unavailable, whatever the reason.
  if (phase == PrinterPhase::Open) return ErrorDeviceUnavailable;
  switch (error) {
    case EPIPE:
    case ENODEV:
    case ENXIO:
      return ErrorDeviceUnavailable;  // the reader or the device is gone; no status to ask
    case ENOSPC:
    case EDQUOT:
      return ErrorOutOfPaper;  // the driver's own word for paper out, whatever else the status shows
    default:
      break;
  }
  if (status) {
    const std::uint8_t bits = *status & PrinterStatusMask;
    if (bits & PrinterStatusPaperOut) return ErrorOutOfPaper;
    if (!(bits & PrinterStatusSelected)) return ErrorDeviceTimeout;
    if (!(bits & PrinterStatusNoError)) return ErrorDeviceFault;
  }
  switch (error) {
    case ETIMEDOUT:
    case EAGAIN:
      return ErrorDeviceTimeout;
    case EIO:
      return ErrorDeviceFault;
    default:
      return ErrorDeviceUnavailable;  // a write the device refuses
  }
}

std::vector<std::string> SplitProgramWords(const std::string& command) {
  std::vector<std::string> words;
  std::size_t at = command.find_first_not_of(ProgramBlanks);
  while (at != std::string::npos) {
    const std::size_t end = command.find_first_of(ProgramBlanks, at);
    words.push_back(command.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? end : command.find_first_not_of(ProgramBlanks, end);
  }
  return words;
}

HostPrinterPort::HostPrinterPort(std::string setting, std::chrono::milliseconds noProgressLimit)
    : HostPrinterPort(std::move(setting), noProgressLimit, DefaultDevices) {}

HostPrinterPort::HostPrinterPort(std::string setting, std::chrono::milliseconds noProgressLimit,
                                 std::vector<std::string> defaultDevices)
    : setting_(ResolvePrinterSetting(std::move(setting))),
      noProgressLimit_(noProgressLimit),
      defaultDevices_(std::move(defaultDevices)) {}

std::unique_ptr<PrinterConnection> HostPrinterPort::Open() {
  const PrinterSettingKind kind = KindOfPrinterSetting(setting_);
  if (kind == PrinterSettingKind::DefaultDevice) return OpenDefaultDevice();
  if (kind == PrinterSettingKind::Path) return OpenPath(setting_);
  auto words = SplitProgramWords(setting_.substr(1));
  if (words.empty()) FailUnavailable(NoProgramText);
  auto connection = std::make_unique<ProgramConnection>(std::move(words), noProgressLimit_);
  connection->Start();
  return connection;
}

std::unique_ptr<PrinterConnection> HostPrinterPort::OpenPath(const std::string& path) {
  auto connection = std::make_unique<PathConnection>(path, noProgressLimit_);
  connection->OpenNow();
  return connection;
}

std::unique_ptr<PrinterConnection> HostPrinterPort::OpenDefaultDevice() {
  std::vector<std::string> present;
  for (const auto& device : defaultDevices_) {
    struct stat info {};
    if (::stat(device.c_str(), &info) == 0) present.push_back(device);
  }
  if (present.empty()) FailUnavailable(NoDeviceText);
  // A node with no hardware behind it (ENXIO, ENODEV) must not hide the next one; any
  // other failure is this printer's and is reported as such.
  for (std::size_t k = 0; k + 1 < present.size(); ++k) {
    auto connection = std::make_unique<PathConnection>(present[k], noProgressLimit_);
    const int error = connection->TryOpen();
    if (error == 0) return connection;
    if (error != ENXIO && error != ENODEV) Fail(PrinterPhase::Open, error, std::nullopt, present[k]);
  }
  return OpenPath(present.back());
}

}  // namespace tagsmith
