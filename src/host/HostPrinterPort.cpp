#include "core/StringTools.h"
#include "host/HostPrinterPort.h"
#include "core/LabelStream.h"
#include "host/PagePrinterModule.h"
#include "host/PrinterIo.h"
#include "host/PrinterLog.h"
#include "host/ProgramPath.h"
#include "host/SocketPrinter.h"
#include "host/UniqueFd.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>

extern char** environ;

namespace tagsmith {
namespace {

using Millis = std::chrono::milliseconds;
using SteadyTime = std::chrono::steady_clock;
using WaitCheck = std::shared_ptr<const std::function<void()>>;

const std::vector<std::string> DefaultDevices{"/dev/lp0", "/dev/usb/lp0"};
constexpr std::string_view SocketScheme = "socket://";
constexpr std::array<std::string_view, 3> PageSchemes{"ipp://", "ipps://", "cups:"};
constexpr const char* NoPrinterHostText = " names no printer host";
constexpr const char* BadQueueText = " is no CUPS queue name";
constexpr const char* BadPortText = " has a port outside 1-65535";
constexpr const char* ProgramBlanks = " \t";
constexpr const char* DiscardedOutput = "/dev/null";
constexpr std::string_view DevFolder = "/dev/";
constexpr mode_t NewFileMode = 0666;  // narrowed by the umask
constexpr Millis TerminateGrace{1000};
constexpr int ExitProgramNotFound = 127;

// What a DeviceError says besides its code, for logs and debugging.
constexpr const char* MessagePrefix = "printer: ";
constexpr const char* NoDeviceText = "no printer device";
constexpr const char* NoProgramText = "no program named after '|'";
constexpr const char* NotSocketText = " is not socket://HOST:PORT";
constexpr const char* AfterCloseText = ": written after close";
constexpr const char* PipeText = "pipe";
constexpr const char* TakesNoInputText = " takes no input";
constexpr const char* PartialJobText = " ended before taking the whole job";
constexpr const char* NotFoundText = " was not found";
constexpr const char* EndedUnseenText = " ended unseen";
constexpr const char* KilledText = " was killed by signal ";
constexpr const char* ExitStatusText = " ended with status ";
constexpr const char* ErrorsName = "tagsmith-printer-errors";
constexpr std::size_t ErrorTailBytes = 2048;
constexpr std::size_t ErrorTailLines = 3;
// The start-up refusals.
constexpr const char* SettingName = "TAGSMITH_PRINTER";
constexpr const char* RefusedFileText =
    ": refusing to print into this file: it is not empty and does not begin with a printer reset (ESC @)";
constexpr const char* UnreadableFileText =
    ": refusing to print into this file: it is not empty and cannot be read to see whether it holds printer output";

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

}  // namespace

bool IsUnderDev(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().string().starts_with(DevFolder);
}

namespace {

bool StartsWith(std::span<const std::uint8_t> bytes, const std::vector<std::uint8_t>& start) {
  return start.size() <= bytes.size() && std::equal(start.begin(), start.end(), bytes.begin());
}

// A printer device, a FIFO or a regular file. After a failure that says the device went
// away the descriptor is dropped and the next write opens the path again, so a printer
// plugged back in carries on where it stopped.
class PathConnection final : public PrinterConnection {
 public:
  PathConnection(std::string path, Millis noProgressLimit, WaitCheck check)
      : path_(std::move(path)), limit_(noProgressLimit), check_(std::move(check)) {}

  // 0, or the errno of the failed open.
  int TryOpen() {
    struct stat info {};
    const bool exists = ::stat(path_.c_str(), &info) == 0;
    // Under /dev only a device, a FIFO or a socket is a printer: a mistyped device name
    // must not become a file there.
    if (IsUnderDev(path_)) {
      if (!exists) return ENOENT;
      if (!S_ISCHR(info.st_mode) && !S_ISFIFO(info.st_mode) && !S_ISSOCK(info.st_mode)) return ENODEV;
    }
    int flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    // A FIFO or device opened non-blocking: no open may wait for a reader or a printer.
    if (!exists || S_ISREG(info.st_mode)) flags |= O_CREAT | O_APPEND;
    UniqueFd fd(::open(path_.c_str(), flags, NewFileMode));
    if (!fd) return errno;
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) opened.st_mode = 0;
    isDevice_ = S_ISCHR(opened.st_mode);
    isFile_ = S_ISREG(opened.st_mode);
    kind_ = S_ISFIFO(opened.st_mode) || S_ISSOCK(opened.st_mode) ? DescriptorKind::Fifo : DescriptorKind::Plain;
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
    if (isFile_) {
      WriteToFile(bytes);
      return;
    }
    WriteOutcome outcome;
    WriteWithDeadline(fd_.get(), kind_, bytes, WriteWait{limit_, {}, check_.get()}, outcome);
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
  // A regular file takes everything or fails at once: no wait, no poll, one write(2) a
  // step. A printer prints the part of a failed step it got, but a file would keep it and
  // the repetition would double it, so the part is cut off again before the failure is
  // reported.
  void WriteToFile(std::span<const std::uint8_t> bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t n = ::write(fd_.get(), bytes.data() + written, bytes.size() - written);
      if (n > 0) {
        written += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      const int error = n < 0 ? errno : ENOSPC;
      TakeBack(written);
      Fail(PrinterPhase::Write, error, std::nullopt, path_);
    }
  }

  void TakeBack(std::size_t written) {
    if (written == 0) return;
    // Appending leaves the offset at the end of what this step wrote.
    const off_t end = ::lseek(fd_.get(), 0, SEEK_CUR);
    if (end < static_cast<off_t>(written)) return;
    if (::ftruncate(fd_.get(), end - static_cast<off_t>(written)) != 0) {
      // Nothing more can be done; the failure itself is reported all the same.
    }
  }

  std::string path_;
  Millis limit_;
  WaitCheck check_;
  UniqueFd fd_;
  DescriptorKind kind_ = DescriptorKind::Plain;
  bool isDevice_ = false;
  bool isFile_ = false;
  bool closed_ = false;
};

// A program fed through a pipe. We keep a read end of the pipe ourselves: a program that
// dies never raises SIGPIPE, and after it ended the bytes it left unread are still there
// to be counted, so "exit 0 without taking the whole job" is seen as the failure it is.
//
// The job is one unit: the program always receives a prefix of the bytes written so
// far. A step cut short leaves its first bytes in the pipe, and its repetition sends only
// the rest. A program that ended early fails the write (or the close) with 68; the
// repetition starts the program again and gives it the whole job from its first byte.
// The completed steps are not kept: the JobReplay makes them again (only a connection
// without one keeps them).
class ProgramConnection final : public PrinterConnection {
 public:
  ProgramConnection(std::vector<std::string> words, std::optional<Environment> environment, Millis noProgressLimit,
                    WaitCheck check)
      : words_(std::move(words)), environment_(std::move(environment)), limit_(noProgressLimit), check_(std::move(check)) {}
  // Abandoned: the program gets the end of its input and is left to finish on its own.
  ~ProgramConnection() override {
    writeEnd_.Reset();
    readEnd_.Reset();
    Running();  // reaps it if it has ended
  }

  void SetReplay(const JobReplay* replay) override { replay_ = replay; }
  // Nothing is printed before the program has taken the whole job and ended well.
  std::optional<std::uint64_t> ConfirmedBytes() const override { return closed_ ? jobBytes_ : 0; }
  bool ConfirmsOnlyWhole() const override { return true; }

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
    // Its errors are kept, so that a failure can say why in the program's own words.
    errors_ = UniqueFd(::memfd_create(ErrorsName, MFD_CLOEXEC));
    if (errors_) {
      posix_spawn_file_actions_adddup2(&actions, errors_.get(), STDERR_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, DiscardedOutput, O_WRONLY, 0);
    }
    // Library files and the terminal stay ours.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGXFSZ}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    for (auto& word : words_) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> entries;
    std::vector<char*> envp;
    pid_t pid = -1;
    int error = 0;
    if (environment_) {
      entries = environment_->Entries();
      for (auto& entry : entries) envp.push_back(entry.data());
      envp.push_back(nullptr);
      // Looked for along the command's PATH, not the process's.
      const bool named = words_[0].find('/') == std::string::npos;
      const auto file = named ? FindProgram(words_[0], environment_->Find("PATH")) : std::filesystem::path(words_[0]);
      error = file ? posix_spawn(&pid, file->c_str(), &actions, &attributes, argv.data(), envp.data()) : ENOENT;
    } else {
      error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) FailUnavailable(Describe(words_[0], error));

    pid_ = pid;
    exitStatus_.reset();
    stoppedIdle_ = false;
    readEnd_ = std::move(readEnd);
    writeEnd_ = std::move(writeEnd);
    fed_ = 0;
    partial_.clear();
    inputEnded_ = false;
  }

  void Write(std::span<const std::uint8_t> bytes) override {
    if (closed_ || inputEnded_) FailUnavailable(words_[0] + AfterCloseText);
    if (restartDue_) {
      // The failure was shown; this is the repetition: a fresh program gets the whole job.
      Start();
      restartDue_ = false;
    } else if (!Running()) {
      restartDue_ = true;
      FailProgram(words_[0] + Ending());
    } else if (!StartsWith(bytes, partial_)) {
      // Not the step that was cut short: its first bytes cannot be taken back out of the job.
      Stop();
      Start();
    }
    CatchUp();
    std::size_t given = partial_.size();
    int error = 0;
    try {
      error = Give(bytes, given, given);
    } catch (...) {
      partial_.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(given));
      throw;
    }
    if (error == 0) {
      ++steps_;
      jobBytes_ += bytes.size();
      fed_ = jobBytes_;
      partial_.clear();
      if (!replay_) kept_.insert(kept_.end(), bytes.begin(), bytes.end());
      return;
    }
    partial_.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(given));
    Failed(error);
  }

  void Close() override {
    if (closed_) return;
    if (!inputEnded_) {
      if (restartDue_) {
        Start();
        restartDue_ = false;
      }
      // One that ended already is judged below by what it took.
      if (Running()) CatchUp();
      writeEnd_.Reset();  // end of input: the program may now finish the job
      inputEnded_ = true;
    }
    WaitForEnd();
    const std::size_t unread = Unread();
    const bool cleanExit = exitStatus_ && WIFEXITED(*exitStatus_) && WEXITSTATUS(*exitStatus_) == 0;
    if (cleanExit && unread == 0 && fed_ == jobBytes_) {
      closed_ = true;
      readEnd_.Reset();
      return;
    }
    // Shown as a failure; the repetition of the close starts the program again.
    restartDue_ = true;
    inputEnded_ = false;
    FailProgram(words_[0] + (cleanExit ? PartialJobText + ErrorTail() : Ending()));
  }

 private:
  // Hands bytes[from ..] to the running program and adds what it took to `counter`, also
  // when the wait check throws. 0, or the errno of the failure.
  int Give(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t& counter) {
    WriteOutcome outcome{from, 0, false};
    const WriteWait wait{limit_, [this] { return !Running(); }, check_.get()};
    try {
      WriteWithDeadline(writeEnd_.get(), DescriptorKind::Plain, bytes, wait, outcome);
    } catch (...) {
      counter += outcome.written - from;
      throw;
    }
    counter += outcome.written - from;
    return outcome.stalled ? ETIMEDOUT : outcome.error;
  }

  // Brings the running program up to the end of the completed steps; a program started
  // anew gets them all again.
  void CatchUp() {
    if (fed_ >= jobBytes_) return;
    std::size_t at = 0;  // where the step being made again begins in the job
    int error = 0;
    const auto send = [&](std::span<const std::uint8_t> step) {
      const std::size_t end = at + step.size();
      if (end > fed_) error = Give(step, fed_ - at, fed_);
      at = end;
      return error == 0;
    };
    if (replay_) {
      replay_->Replay(steps_, send);
    } else {
      send(kept_);
    }
    if (error != 0) Failed(error);
  }

  [[noreturn]] void Failed(int error) {
    if (error == ETIMEDOUT) {
      throw DeviceError(ErrorDeviceTimeout, Describe(words_[0] + TakesNoInputText, ETIMEDOUT));
    }
    Stop();
    restartDue_ = true;
    FailProgram(words_[0] + Ending());
  }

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

  // Waits while the program takes its input and finishes the job. A program that reads
  // nothing of what it was given for the no-progress limit is stopped; one that has read
  // everything may take as long as its work takes (a long preview, a spooler handing the
  // job over). The wait check may end the wait at any slice.
  void WaitForEnd() {
    std::size_t unread = Unread();
    auto lastProgress = SteadyTime::now();
    while (Running()) {
      const std::size_t now = Unread();
      if (now < unread || now == 0) lastProgress = SteadyTime::now();
      unread = now;
      if (unread > 0 && SteadyTime::now() - lastProgress >= limit_) {
        stoppedIdle_ = true;
        Stop();
        return;
      }
      PauseWithCheck(check_.get(), limit_);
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
      std::this_thread::sleep_for(PrinterWaitSlice / 5);
    }
  }

  std::string Ending() const { return Status() + ErrorTail(); }

  std::string Status() const {
    if (stoppedIdle_) {
      const auto tenths = (limit_.count() + 50) / 100;
      const std::string seconds = std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "");
      return " read nothing for " + seconds + " s and was stopped by tagsmith's no-progress limit";
    }
    if (!exitStatus_ || *exitStatus_ < 0) return EndedUnseenText;
    if (WIFSIGNALED(*exitStatus_)) return KilledText + std::to_string(WTERMSIG(*exitStatus_));
    const int code = WEXITSTATUS(*exitStatus_);
    if (code == ExitProgramNotFound) return NotFoundText;
    if (code == 0) return PartialJobText;
    return ExitStatusText + std::to_string(code);
  }

  [[noreturn]] void FailProgram(const std::string& why) const {
    RecordPrinterFailure(words_, why);
    FailUnavailable(why);
  }

  // The last lines the program wrote to its standard error, as " (line / line)".
  std::string ErrorTail() const {
    if (!errors_) return "";
    struct stat info {};
    if (::fstat(errors_.get(), &info) != 0 || info.st_size <= 0) return "";
    const std::size_t size = static_cast<std::size_t>(info.st_size);
    const std::size_t from = size > ErrorTailBytes ? size - ErrorTailBytes : 0;
    std::string text(size - from, '\0');
    const ssize_t n = ::pread(errors_.get(), text.data(), text.size(), static_cast<off_t>(from));
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    std::vector<std::string> lines;
    std::string line;
    for (char c : text + "\n") {
      if (c == '\n' || c == '\r') {
        if (line.find_first_not_of(' ') != std::string::npos) lines.push_back(line);
        line.clear();
      } else {
        // Nothing of it may act on the terminal the message is shown on.
        line.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c);
      }
    }
    if (from > 0 && !lines.empty()) lines.erase(lines.begin());  // cut at its start
    if (lines.empty()) return "";
    std::string tail;
    for (std::size_t k = lines.size() > ErrorTailLines ? lines.size() - ErrorTailLines : 0; k < lines.size(); ++k)
      tail += (tail.empty() ? "" : " / ") + lines[k];
    return " (" + tail + ")";
  }

  std::vector<std::string> words_;
  std::optional<Environment> environment_;
  UniqueFd errors_;
  bool stoppedIdle_ = false;
  Millis limit_;
  WaitCheck check_;
  const JobReplay* replay_ = nullptr;
  std::optional<pid_t> pid_;
  std::optional<int> exitStatus_;
  UniqueFd readEnd_;
  UniqueFd writeEnd_;
  std::size_t steps_ = 0;              // completed steps since the open
  std::size_t jobBytes_ = 0;           // their bytes
  std::size_t fed_ = 0;                // bytes of them the running program has been given
  std::vector<std::uint8_t> partial_;  // first bytes of a cut-short step it has been given
  std::vector<std::uint8_t> kept_;     // the completed steps, when there is no replay
  bool restartDue_ = false;            // the program failed and that was reported
  bool inputEnded_ = false;            // the close has ended the running program's input
  bool closed_ = false;                // the close succeeded
};

bool IsBlanks(std::string_view text) { return text.find_first_not_of(ProgramBlanks) == std::string_view::npos; }

bool HasScheme(std::string_view setting, std::string_view scheme) {
  if (setting.size() < scheme.size()) return false;
  for (std::size_t k = 0; k < scheme.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(setting[k])) != scheme[k]) return false;
  return true;
}

bool HasSocketScheme(std::string_view setting) { return HasScheme(setting, SocketScheme); }

// ipp://[USER[:PASSWORD]@]HOST[:PORT]/PATH needs a host, and a port from 1 to 65535 if
// any; a queue name has no blanks, slashes or '#'. A problem never shows the password.
void CheckPageTarget(std::string_view setting, PrinterTarget& target) {
  target.path = std::string(setting);
  const std::string shown = "'" + WithoutPassword(setting) + "'";
  if (HasScheme(setting, "cups:")) {
    const std::string_view queue = setting.substr(5);
    if (queue.find_first_of(" \t/#") != std::string_view::npos) target.problem = shown + BadQueueText;
    return;
  }
  std::string_view authority = setting.substr(setting.find("//") + 2);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  const bool bracketed = authority.starts_with('[');
  const std::size_t hostEnd = bracketed ? authority.find(']') + 1 : authority.find(':');
  const std::string_view host = authority.substr(0, hostEnd);
  if (host.empty() || host == "[]" || (bracketed && hostEnd == 0) || host.find_first_of(" \t") != std::string_view::npos) {
    target.problem = shown + NoPrinterHostText;
    return;
  }
  if (hostEnd >= authority.size()) return;
  const std::string_view portText = authority.substr(hostEnd);
  unsigned port = 0;
  const char* first = portText.data() + 1;
  const char* last = portText.data() + portText.size();
  const auto [end, error] = std::from_chars(first, last, port);
  if (portText.front() != ':' || first == last || error != std::errc{} || end != last || port < 1 || port > 65535)
    target.problem = shown + BadPortText;
}

// socket://HOST[:PORT][/], HOST a name, an IPv4 address or an IPv6 address in brackets.
void ParseSocketAddress(std::string_view setting, PrinterTarget& target) {
  std::string_view rest = setting.substr(SocketScheme.size());
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  std::string_view host;
  std::optional<std::string_view> portText;
  bool wellFormed = true;
  const bool bracketed = !rest.empty() && rest.front() == '[';
  if (bracketed) {
    const std::size_t close = rest.find(']');
    wellFormed = close != std::string_view::npos;
    if (wellFormed) {
      host = rest.substr(1, close - 1);
      const std::string_view after = rest.substr(close + 1);
      if (!after.empty()) {
        wellFormed = after.front() == ':';
        portText = after.substr(1);
      }
    }
  } else {
    const std::size_t colon = rest.find(':');
    host = rest.substr(0, colon);
    if (colon != std::string_view::npos) portText = rest.substr(colon + 1);
  }
  wellFormed = wellFormed && !host.empty() && host.find_first_of("/?#@[] \t") == std::string_view::npos &&
               (bracketed || host.find(':') == std::string_view::npos);
  unsigned port = DefaultSocketPort;
  if (wellFormed && portText) {
    const char* first = portText->data();
    const char* last = first + portText->size();
    const auto [end, error] = std::from_chars(first, last, port);
    wellFormed = !portText->empty() && error == std::errc{} && end == last && port >= 1 && port <= 65535;
  }
  if (!wellFormed) {
    target.problem = "'" + std::string(setting) + "'" + NotSocketText;
    return;
  }
  target.host = std::string(host);
  target.port = static_cast<std::uint16_t>(port);
}

PathKind KindOfPath(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return PathKind::Missing;
  if (S_ISREG(info.st_mode)) return PathKind::Regular;
  if (S_ISCHR(info.st_mode)) return PathKind::CharacterDevice;
  if (S_ISDIR(info.st_mode)) return PathKind::Directory;
  return PathKind::Other;
}

}  // namespace

std::optional<std::uint8_t> ReadPrinterStatus(int fd) {
  int status = 0;
  if (::ioctl(fd, LPGETSTATUS, &status) != 0) return std::nullopt;
  return static_cast<std::uint8_t>(status & PrinterStatusMask);
}

std::vector<std::string> DefaultPrinterDevices() { return DefaultDevices; }

bool NamesPagePrinter(std::string_view setting) {
  return std::any_of(PageSchemes.begin(), PageSchemes.end(),
                     [&](std::string_view scheme) { return HasScheme(setting, scheme); });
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
    case EFBIG:
      return ErrorOutOfPaper;  // the driver's own word for paper out; for a file, no room left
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

PrinterHostFacts CurrentPrinterHostFacts() {
  std::error_code ignored;
  return {std::filesystem::current_path(ignored).string(), DefaultDevices, KindOfPath};
}

PrinterTarget DescribePrinterTarget(std::string_view setting, const PrinterHostFacts& facts) {
  PrinterTarget target;
  if (IsBlanks(setting)) {
    target.kind = PrinterTargetKind::Device;
    target.isDefault = true;
    for (const auto& device : facts.defaultDevices) {
      if (facts.kindOf(device) != PathKind::Missing) {
        target.path = device;
        break;
      }
    }
    if (target.path.empty() && !facts.defaultDevices.empty()) target.path = facts.defaultDevices.front();
    return target;
  }
  if (setting.front() == PrinterProgramMarker) {
    target.kind = PrinterTargetKind::Program;
    target.argv = SplitProgramWords(std::string(setting.substr(1)));
    if (target.argv.empty()) target.problem = NoProgramText;
    return target;
  }
  if (NamesPagePrinter(setting)) {
    target.kind = PrinterTargetKind::Page;
    CheckPageTarget(setting, target);
    return target;
  }
  if (HasSocketScheme(setting)) {
    target.kind = PrinterTargetKind::Socket;
    ParseSocketAddress(setting, target);
    return target;
  }
  // The drive services change the working directory; a relative path means the one at start.
  const std::filesystem::path path(setting);
  target.path = path.is_absolute() ? path.string() : (std::filesystem::path(facts.startFolder) / path).string();
  target.kind = facts.kindOf(target.path) == PathKind::CharacterDevice ? PrinterTargetKind::Device
                                                                      : PrinterTargetKind::File;
  return target;
}

PrinterTarget DescribePrinterTarget(std::string_view setting) {
  return DescribePrinterTarget(setting, CurrentPrinterHostFacts());
}

std::optional<std::string> PrinterTargetRefusal(const PrinterTarget& target) {
  if (!target.problem.empty()) return std::string(SettingName) + ": " + target.problem;
  if (target.kind != PrinterTargetKind::File) return std::nullopt;
  struct stat info {};
  if (::stat(target.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) return std::nullopt;
  UniqueFd file(::open(target.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  std::array<std::uint8_t, 2> head{};
  static_assert(head.size() == PrinterReset.size());
  std::size_t got = 0;
  while (file && got < head.size()) {
    const ssize_t n = ::read(file.get(), head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (!file) return target.path + UnreadableFileText;
  if (got == head.size() && IsPrinterReset(head)) return std::nullopt;
  return target.path + RefusedFileText;
}

HostPrinterPort::HostPrinterPort(std::string_view setting, std::chrono::milliseconds noProgressLimit)
    : HostPrinterPort(setting, noProgressLimit, DefaultDevices) {}

HostPrinterPort::HostPrinterPort(std::string_view setting, std::chrono::milliseconds noProgressLimit,
                                 std::vector<std::string> defaultDevices)
    : noProgressLimit_(noProgressLimit), defaultDevices_(std::move(defaultDevices)) {
  PrinterHostFacts facts = CurrentPrinterHostFacts();
  facts.defaultDevices = defaultDevices_;
  target_ = DescribePrinterTarget(setting, facts);
}

void HostPrinterPort::SetWaitCheck(std::function<void()> check) { *waitCheck_ = std::move(check); }

std::unique_ptr<PrinterConnection> HostPrinterPort::Open() {
  if (!target_.problem.empty()) FailUnavailable(target_.problem);
  switch (target_.kind) {
    case PrinterTargetKind::Program: {
      auto connection = std::make_unique<ProgramConnection>(target_.argv, programEnvironment_, noProgressLimit_, waitCheck_);
      connection->Start();
      return connection;
    }
    case PrinterTargetKind::Socket:
      return OpenSocketPrinter(target_.host, target_.port, noProgressLimit_, waitCheck_);
    case PrinterTargetKind::Page: {
      PagePrinterRequest request;
      request.target = target_.path;
      request.media = media_;
      request.sheet = sheet_;
      request.noProgressLimit = noProgressLimit_;
      request.waitCheck = waitCheck_;
      return OpenPagePrinterModule(request);
    }
    case PrinterTargetKind::Device:
    case PrinterTargetKind::File:
      break;
  }
  return target_.isDefault ? OpenDefaultDevice() : OpenPath(target_.path);
}

std::unique_ptr<PrinterConnection> HostPrinterPort::OpenPath(const std::string& path) {
  auto connection = std::make_unique<PathConnection>(path, noProgressLimit_, waitCheck_);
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
    auto connection = std::make_unique<PathConnection>(present[k], noProgressLimit_, waitCheck_);
    const int error = connection->TryOpen();
    if (error == 0) return connection;
    if (error != ENXIO && error != ENODEV) Fail(PrinterPhase::Open, error, std::nullopt, present[k]);
  }
  return OpenPath(present.back());
}

}  // namespace tagsmith
