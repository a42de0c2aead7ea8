/*
 * Runs real print servers as child processes for tests and reads back what they print. The server
 * classes prepare a folder, start their daemons and use StartOnFreePort to find a port; the lprint
 * and CUPS ones then take commands through RunToEnd. Daemons and commands alike are forked in
 * Spawn. Output arrives either at an AppSocketListener, whose thread collects the bytes sent to a
 * loopback port, or as files in a spool folder, and DecodeLabelWriter and DecodePwg turn it into
 * dots. Missing() gives the reason a server cannot run here, and destructors stop what was
 * started.
 */
#include "PrinterApps.h"

#include "TempDir.h"

#include <cups/raster.h>
#include <sys/file.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tagsmith::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The silence after which WaitQuiet takes the output as finished, as a plain socket stream carries
// no end mark of its own. A sender that pauses longer than this between two writes looks finished
// too early.
constexpr auto Quiet = 300ms;
// LprintServer hands its folders to id 65534 and expects that number in the name of the control
// socket, so this user and group have to resolve to it.
constexpr const char* UnprivilegedUser = "nobody";
constexpr const char* UnprivilegedGroup = "nogroup";

bool IsRoot() { return ::geteuid() == 0; }

// The program's file, looked up on PATH as a shell would (before the fork: the child
// only makes system calls).
std::string ProgramFile(const std::string& name) {
  // A name with a slash is a path already and is not searched for.
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty entry in PATH stands for the current directory: with ":/bin" the first file tried
    // is "./name".
    const std::string file = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (::access(file.c_str(), X_OK) == 0) return file;
  }
  // Nothing was found, so the bare name goes to execve, which does not search PATH; if that fails,
  // the child exits with 127.
  return name;
}

// Started with the test's environment, changed by `environment`; as nobody when it must
// not run as root. It is killed when the test process ends, however that ends, so a test
// killed from outside leaves no server behind. The signal is sent when the thread that
// started it ends: servers are started from the test's own thread.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const fs::path& output, bool unprivileged) {
  // execve wants writable char pointers, so the words are copied. The pointers lead into these
  // strings, which must neither change nor go away before the exec.
  std::vector<std::string> words = argv;
  std::vector<char*> args;
  for (auto& word : words) args.push_back(word.data());
  args.push_back(nullptr);
  std::vector<std::string> env = environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    // The "=" is part of the comparison so that whole names are matched: an override of TMPDIR
    // does not remove an inherited TMP.
    for (const auto& mine : environment) replaced = replaced || mine.starts_with(name + "=");
    if (!replaced) env.push_back(entry);
  }
  // Pointers are taken once env is complete, because a push_back can move the strings and leave
  // earlier pointers dangling.
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const std::string program = ProgramFile(argv.at(0));
  // setpriv would do the same, but a change of user clears the parent-death signal, so
  // the user is changed here, before the signal is set.
  const bool drop = unprivileged && IsRoot();
  uid_t uid = 0;
  gid_t gid = 0;
  if (drop) {
    // Looked up before the fork because these calls allocate and may take locks. The child has
    // just the forking thread, so a lock held at that moment by another one, such as a listener's,
    // would never be released there.
    const passwd* user = ::getpwnam(UnprivilegedUser);
    const group* nogroup = ::getgrnam(UnprivilegedGroup);
    if (!user || !nogroup) return -1;
    uid = user->pw_uid;
    gid = nogroup->gr_gid;
  }
  // Remembered so that the child can tell whether its parent is still the process that forked it.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  // The parent leaves here with the child's id, or with -1 if the fork failed. What follows runs
  // in the child, which ends in execve or _exit and never returns to the test's code.
  if (pid != 0) return pid;
  const int in = ::open("/dev/null", O_RDONLY);
  // Opened for appending, since repeated commands and repeated starts of a server write to the
  // same file.
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
  if (in < 0 || out < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0 ||
      ::dup2(out, STDERR_FILENO) < 0)
    ::_exit(127);
  // The copies made by dup2 are enough, so the originals are closed, unless a descriptor already
  // is one of the standard three.
  if (in > STDERR_FILENO) ::close(in);
  if (out > STDERR_FILENO) ::close(out);
  // The order matters: once setuid has given up root, the process may no longer change its groups.
  if (drop && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) ::_exit(127);
  // If the parent ended before prctl took effect, no signal will come any more. The changed parent
  // id shows this, and the child quits instead of staying behind.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
  ::execve(program.c_str(), args.data(), envp.data());
  ::_exit(127);
}

}  // namespace

// Binds to port 0, lets the kernel choose a number and gives it back by closing the socket.
// Another process can take the port before the server binds it, which is why StartOnFreePort
// checks the owner and tries again.
std::uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

namespace {

// The inodes of the TCP sockets (IPv4 and IPv6) listening on the port.
std::vector<std::string> ListeningOn(std::uint16_t port) {
  constexpr const char* Listen = "0A";
  std::vector<std::string> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      // Each of these columns is one word without spaces, the paired ones joined by a colon, so
      // the inode is the tenth word read.
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      const auto colon = local.rfind(':');
      if (colon == std::string::npos || state != Listen) continue;
      // The port is hexadecimal after the colon: a local address of 0100007F:0277 is port 631.
      if (std::stoul(local.substr(colon + 1), nullptr, 16) == port) inodes.push_back(inode);
    }
  }
  return inodes;
}

}  // namespace

// Compares the inodes of the port's listening sockets with the sockets the process holds open.
// Child is returned only if the process holds all of them; one foreign socket, on IPv4 or IPv6,
// makes it Other. Sockets held just by the process's own children count as foreign.
PortOwner OwnerOfPort(pid_t pid, std::uint16_t port) {
  const std::vector<std::string> listening = ListeningOn(port);
  if (listening.empty()) return PortOwner::Nobody;
  std::vector<std::string> own;
  std::error_code error;
  // With the error code, a process that has already gone gives an empty list instead of an
  // exception, and a port that is being listened on is then reported as Other.
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = fs::read_symlink(fd.path(), error).string();
    // Cuts the number out of the link: "socket:[12345]" has 14 characters, so 5 are taken from
    // position 8.
    if (target.starts_with("socket:[") && target.ends_with("]")) own.push_back(target.substr(8, target.size() - 9));
  }
  for (const std::string& inode : listening)
    if (std::find(own.begin(), own.end(), inode) == own.end()) return PortOwner::Other;
  return PortOwner::Child;
}

// Starts the server on a fresh port up to five times and returns true once the child itself
// listens there and `ready`, if given, agrees. The limit holds for one attempt, so 20 s can become
// about 100 s in all. The port is stored before `start` and `ready` run, so both may use the
// variable. On failure the child has been stopped.
bool StartOnFreePort(Child& child, std::uint16_t& port, const std::function<Child(std::uint16_t)>& start,
                     std::chrono::milliseconds limit, const std::function<bool()>& ready) {
  constexpr int Attempts = 5;
  for (int attempt = 0; attempt < Attempts; ++attempt) {
    port = FreePort();
    child = start(port);
    const auto until = std::chrono::steady_clock::now() + limit;
    while (child.Running() && std::chrono::steady_clock::now() < until) {
      const PortOwner owner = OwnerOfPort(child.Pid(), port);
      // Ownership is tested first so that `ready` does not question a stranger's server that
      // happens to have the port.
      if (owner == PortOwner::Child && (!ready || ready())) return true;
      // Someone else took the port in between; waiting would not help, so the next attempt starts
      // at once.
      if (owner == PortOwner::Other) break;
      std::this_thread::sleep_for(50ms);
    }
    child.Stop();
  }
  return false;
}

// A pace of 0 bytes stands for no limit: reads use the whole buffer and no pause follows.
AppSocketListener::AppSocketListener() : AppSocketListener(Pace{0, std::chrono::milliseconds(0)}) {}

// The socket listens and port_ is set before the thread starts, so a client may connect as soon as
// the constructor returns; until Serve accepts it, the connection waits in the backlog.
AppSocketListener::AppSocketListener(Pace pace) : pace_(pace) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (pace_.bytes > 0) {
    // Taken by every accepted connection: the sender's bytes wait in its own buffers.
    const int small = 4096;
    ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
  ::listen(listener_, 8);
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

// The thread is joined before the listener is closed, because Serve still polls that descriptor.
// It notices stop_ after at most one poll timeout and, with a pace, the pause of a round in
// progress.
AppSocketListener::~AppSocketListener() {
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

// One thread serves all connections. Entry 0 of fds is the listener, and entry k belongs to entry
// k - 1 of asked and slot, so the three must grow and shrink together. connections_ and times_
// keep the entries of closed connections, hence the separate slot numbers. The lock covers just
// the members that the test's thread reads.
void AppSocketListener::Serve() {
  std::vector<pollfd> fds{{listener_, POLLIN, 0}};
  std::vector<std::string> asked;  // per connection, what was read since the last answer
  std::vector<std::size_t> slot;    // per connection, its entry in connections_
  while (!stop_) {
    for (auto& fd : fds) fd.revents = 0;
    // The timeout of 50 ms brings the loop back to stop_ even when nobody sends anything.
    if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection >= 0) {
        // Added with no events, so the loop below skips the new connection until the next poll has
        // looked at it.
        fds.push_back({connection, POLLIN, 0});
        asked.emplace_back();
        std::lock_guard lock(mutex_);
        slot.push_back(connections_.size());
        connections_.emplace_back();
        times_.emplace_back();
      }
    }
    for (std::size_t k = 1; k < fds.size(); ++k) {
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      // With a pace, a connection gives up at most this many bytes in a round, and the pause after
      // the round makes it a slow printer.
      const std::size_t most = pace_.bytes > 0 ? std::min(pace_.bytes, sizeof buffer) : sizeof buffer;
      const ssize_t n = ::read(fds[k].fd, buffer, most);
      if (n <= 0) {
        ::close(fds[k].fd);
        // Only marked here: removing the entry at once would shift the indices this loop is using.
        // What the connection sent stays in connections_.
        fds[k].fd = -1;
        continue;
      }
      std::string& pending = asked[k - 1];
      pending.append(buffer, static_cast<std::size_t>(n));
      // A Zebra driver asks for the host status and the error status and waits for
      // the answers; a label length of 0 leaves its media as it is.
      for (const char* question : {"~HQES", "~HS"}) {
        std::size_t at;
        while ((at = pending.find(question)) != std::string::npos) {
          const std::string answer = std::string(question) == "~HS"
                                         ? "\x02" "030,0,0,0000,000,0,0,0,000,0,0,0\x03\r\n\x02" "000,0,0,0,0,2,4,0,00000000,1,000\x03\r\n\x02" "1234,0\x03\r\n"
                                         : "\x02\r\n  PRINTER STATUS\r\n   ERRORS:         0 00000000 00000000\r\n   WARNINGS:       0 00000000 00000000\r\n\x03";
          if (::write(fds[k].fd, answer.data(), answer.size()) < 0) break;
          // Drops the text up to and including the question, so that it is not answered a second
          // time.
          pending.erase(0, at + std::strlen(question));
        }
      }
      // Keeps a tail for a question split between two reads. The longest has 5 characters, so at
      // most 4 of them can have come before, and 8 are enough.
      if (pending.size() > 64) pending.erase(0, pending.size() - 8);
      std::lock_guard lock(mutex_);
      received_.append(buffer, static_cast<std::size_t>(n));
      connections_[slot[k - 1]].append(buffer, static_cast<std::size_t>(n));
      lastData_ = std::chrono::steady_clock::now();
      auto& [first, last] = times_[slot[k - 1]];
      // A default time point means that this connection has sent nothing yet, so its first time is
      // set once and then left alone.
      if (first == std::chrono::steady_clock::time_point{}) first = lastData_;
      last = lastData_;
    }
    // The lock is not held here, so the test can read the results during the pause.
    if (pace_.bytes > 0) std::this_thread::sleep_for(pace_.pause);
    // Runs backwards so that an erase does not move entries still to be visited. With three
    // entries it looks at 2 and then 1, and leaves the listener at 0 alone.
    for (std::size_t k = fds.size(); k-- > 1;) {
      if (fds[k].fd >= 0) continue;
      fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(k));
      asked.erase(asked.begin() + static_cast<std::ptrdiff_t>(k - 1));
      slot.erase(slot.begin() + static_cast<std::ptrdiff_t>(k - 1));
    }
  }
  for (std::size_t k = 1; k < fds.size(); ++k) ::close(fds[k].fd);
}

std::string AppSocketListener::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

// The times of the first and last bytes, in the same order as Connections(). Both are default time
// points for a connection that sent nothing.
std::vector<std::pair<std::chrono::steady_clock::time_point, std::chrono::steady_clock::time_point>>
AppSocketListener::Times() const {
  std::lock_guard lock(mutex_);
  return times_;
}

std::vector<std::string> AppSocketListener::Connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

// Returns true when something has been received and nothing more came for Quiet, false when the
// limit passes first. Received data is not cleared, so after an earlier job a call can return at
// once on that job's silence.
bool AppSocketListener::WaitQuiet(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    {
      std::lock_guard lock(mutex_);
      if (!received_.empty() && std::chrono::steady_clock::now() - lastData_ >= Quiet) return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// If the fork fails, pid_ is -1 and Running() is false from the start. A program that cannot be
// executed shows up instead as a child that soon exits.
Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             const fs::path& output, bool unprivileged)
    : pid_(Spawn(argv, environment, output, unprivileged)) {}

Child::~Child() { Stop(); }

// Also collects the exit status of a child that has ended. After that the kernel may give its
// number to another process, so pid_ is forgotten and Stop cannot signal a stranger.
bool Child::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
  pid_ = -1;
  return false;
}

// Asks with SIGTERM, waits about a second (50 times 20 ms), then kills and collects the child.
// Calling it again, or after the child ended by itself, does nothing.
void Child::Stop() {
  if (!Running()) return;
  ::kill(pid_, SIGTERM);
  for (int k = 0; k < 50 && Running(); ++k) std::this_thread::sleep_for(20ms);
  if (Running()) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

// Returns the program's exit status, or -1 if it was not started, was ended by a signal or passed
// the limit. A status of 127 also comes from Spawn's child when its setup or the exec fails.
int RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             const fs::path& output, bool unprivileged, std::chrono::milliseconds limit) {
  const pid_t pid = Spawn(argv, environment, output, unprivileged);
  if (pid <= 0) return -1;
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    // The child is waited for after the kill so that no zombie remains.
    if (std::chrono::steady_clock::now() >= until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// No value means that the server can be tried; otherwise the text says what is lacking.
std::optional<std::string> LprintServer::Missing() {
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/"})
    if (::access((std::string(dir) + "lprint").c_str(), X_OK) == 0) {
      if (IsRoot() && ::getpwnam(UnprivilegedUser) == nullptr) return std::string("there is no user nobody");
      return std::nullopt;
    }
  return std::string("lprint is not installed (scripts/install-deps --with-ipp)");
}

// Prepares the folders, opens them to nobody if the test runs as root, and starts the server. It
// counts as started when it owns its port and its control socket exists.
LprintServer::LprintServer(const fs::path& folder) : folder_(folder), unprivileged_(IsRoot()) {
  for (const char* sub : {"home", "spool", "tmp"}) fs::create_directories(folder_ / sub);
  if (unprivileged_) {
    // The server runs as nobody: it must be able to write its folders.
    for (const auto& entry : fs::recursive_directory_iterator(folder_))
      if (::chown(entry.path().c_str(), 65534, 65534) != 0) break;
    ::chown(folder_.c_str(), 65534, 65534);
    fs::permissions(folder_, fs::perms::all, fs::perm_options::add);
    // and reach them through the test's own folder (made private by mkdtemp).
    fs::permissions(folder_.parent_path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
  }
  // Its commands go through its control socket: without it, lprint would start a
  // server of its own for them.
  const fs::path control = folder_ / "tmp" / ("lprint" + std::to_string(unprivileged_ ? 65534 : ::getuid()) + ".sock");
  started_ = StartOnFreePort(
      server_, port_,
      [&](std::uint16_t port) {
        // A socket left by an earlier attempt would make the new server seem ready before it has
        // created its own.
        fs::remove(control);
        return Child({"lprint", "server", "-o", "server-port=" + std::to_string(port), "-o", "listen-hostname=localhost",
                      "-o", "spool-directory=" + (folder_ / "spool").string(), "-o",
                      "log-file=" + (folder_ / "server.log").string(), "-o", "log-level=info", "-o",
                      "server-options=multi-queue"},
                     Environment(), folder_ / "server.out", unprivileged_);
      },
      20s, [&] { return fs::exists(control); });
}

LprintServer::~LprintServer() { server_.Stop(); }

// Shared by the server and its commands: with the same TMPDIR and the same user they meet at the
// same control socket, and HOME keeps them away from the user's own settings.
std::vector<std::string> LprintServer::Environment() const {
  return {"HOME=" + (folder_ / "home").string(), "TMPDIR=" + (folder_ / "tmp").string()};
}

std::string LprintServer::LogText() const {
  return FileText(folder_ / "server.log");
}

// The printer's device is a loopback port, such as that of an AppSocketListener. True means that
// lprint ended with status 0 within 20 s.
bool LprintServer::AddPrinter(const std::string& name, std::uint16_t devicePort, const std::string& driver) {
  return RunToEnd({"lprint", "add", "-d", name, "-v", "socket://127.0.0.1:" + std::to_string(devicePort), "-m", driver},
                  Environment(), folder_ / "commands.out", unprivileged_, 20s) == 0;
}

// For verbs that need nothing but the printer's name.
bool LprintServer::Command(const std::string& verb, const std::string& name) {
  return RunToEnd({"lprint", verb, "-d", name}, Environment(), folder_ / "commands.out", unprivileged_, 20s) == 0;
}

bool LprintServer::CancelAll(const std::string& name) {
  return RunToEnd({"lprint", "cancel", "-d", name, "-a"}, Environment(), folder_ / "commands.out", unprivileged_, 20s) == 0;
}

std::string LprintServer::Uri(const std::string& name) const {
  return "ipp://localhost:" + std::to_string(port_) + "/ipp/print/" + name;
}

std::optional<std::string> CupsServer::Missing() {
  if (!IsRoot()) return std::string("a private cupsd runs its filters as lp, which needs root");
  if (::access("/usr/sbin/cupsd", X_OK) != 0) return std::string("cupsd is not installed (scripts/install-deps --with-ipp)");
  if (::access("/usr/lib/cups/filter/raster2dymolw", X_OK) != 0)
    return std::string("the LabelWriter driver is not installed (printer-driver-dymo)");
  return std::nullopt;
}

// Writes the configuration and starts cupsd as root. files.conf does not depend on the port and is
// written once, while cupsd.conf names it and is written again for each attempt.
CupsServer::CupsServer(const fs::path& folder) : folder_(folder) {
  for (const char* sub : {"spool", "cache", "state", "log", "tmp"}) fs::create_directories(folder_ / sub);
  // The filters run as lp: they must reach the folders and write their temporary files.
  fs::permissions(folder_ / "tmp", fs::perms::all | fs::perms::sticky_bit);
  // Execute permission without read lets lp pass through the parent folder without listing it.
  fs::permissions(folder_.parent_path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
  const std::string root = folder_.string();
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // cupsd reads it.
  std::ofstream(folder_ / "files.conf") << "ServerRoot " << root << "\nRequestRoot " << root << "/spool\nCacheDir " << root
                                        << "/cache\nStateDir " << root << "/state\nTempDir " << root << "/tmp\nErrorLog "
                                        << root << "/log/error_log\nAccessLog " << root << "/log/access_log\nPageLog "
                                        << root << "/log/page_log\n";
  // StartOnFreePort stores port_ before it calls `ready`, so Server() already names the port of
  // the current attempt when lpstat asks.
  started_ = StartOnFreePort(
      server_, port_,
      [&](std::uint16_t port) {
        std::ofstream(folder_ / "cupsd.conf") << "Listen 127.0.0.1:" << port << "\n"
                                              << "LogLevel warn\nWebInterface No\nBrowsing Off\n"
                                              << "<Location />\n  Order allow,deny\n  Allow from 127.0.0.1\n</Location>\n"
                                              << "<Location /admin>\n  Order allow,deny\n  Allow from 127.0.0.1\n</Location>\n"
                                              << "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
        // With -f cupsd stays in the foreground. It therefore keeps the process id held by the
        // Child, which the port check and Stop rely on.
        return Child({"/usr/sbin/cupsd", "-f", "-c", (folder_ / "cupsd.conf").string(), "-s", (folder_ / "files.conf").string()},
                     {}, folder_ / "cupsd.out", false);
      },
      20s,
      [&] { return RunToEnd({"lpstat", "-r"}, {"CUPS_SERVER=" + Server()}, folder_ / "lpstat.out", false, 5s) == 0; });
}

CupsServer::~CupsServer() { server_.Stop(); }

// The value for CUPS_SERVER, which replaces an inherited one in Spawn and so keeps the commands
// away from the machine's own cupsd.
std::string CupsServer::Server() const { return "127.0.0.1:" + std::to_string(port_); }

// The -E has to follow -p: there it enables the queue and lets it accept jobs, while in front it
// would ask for an encrypted connection.
bool CupsServer::AddQueue(const std::string& name, std::uint16_t devicePort, const std::string& model) {
  return RunToEnd({"lpadmin", "-p", name, "-E", "-v", "socket://127.0.0.1:" + std::to_string(devicePort), "-m", model},
                  {"CUPS_SERVER=" + Server()}, folder_ / "lpadmin.out", false, 30s) == 0;
}

bool CupsServer::Admin(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"lpadmin"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunToEnd(argv, {"CUPS_SERVER=" + Server()}, folder_ / "lpadmin.out", false, 30s) == 0;
}

// The class comes into being with its first member. It must then be enabled, to print, and
// accepting, to take jobs. If a member cannot be added, the earlier ones stay in the class.
bool CupsServer::AddClass(const std::string& name, const std::vector<std::string>& members) {
  const std::vector<std::string> environment{"CUPS_SERVER=" + Server()};
  for (const auto& member : members)
    if (RunToEnd({"lpadmin", "-p", member, "-c", name}, environment, folder_ / "lpadmin.out", false, 30s) != 0) return false;
  return RunToEnd({"cupsenable", name}, environment, folder_ / "lpadmin.out", false, 30s) == 0 &&
         RunToEnd({"cupsaccept", name}, environment, folder_ / "lpadmin.out", false, 30s) == 0;
}

std::string CupsServer::Log() const {
  std::ifstream in(folder_ / "log" / "error_log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {

bool Installed(const char* program) {
  for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/usr/local/bin/", "/usr/local/sbin/"})
    if (::access((std::string(dir) + program).c_str(), X_OK) == 0) return true;
  return false;
}

// Asks once more after the limit, so a condition that became true during the last sleep still
// counts, and a limit of 0 still asks once.
template <class Ready>
bool WaitFor(Ready ready, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (ready()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return ready();
}

}  // namespace

std::optional<std::string> IppEvePrinter::Missing() {
  for (const char* program : {"ippeveprinter", "dbus-daemon", "avahi-daemon"})
    if (!Installed(program)) return std::string(program) + " is not installed (scripts/install-deps --with-ipp)";
  if (::geteuid() != 0) return std::string("avahi-daemon needs root here (it writes /run/avahi-daemon/pid)");
  return std::nullopt;
}

// Starts three daemons in the order in which they need each other: the message bus, avahi on that
// bus, then the printer, which announces itself through avahi. A failure sets busy_ or problem_
// and returns early; the destructor then stops whatever is running.
IppEvePrinter::IppEvePrinter(const fs::path& folder, const std::string& formats, const std::string& command)
    : folder_(folder), spool_(folder / "spool") {
  fs::create_directories(spool_);
  // avahi-daemon writes one fixed pid file, so runs on the same machine take turns by this lock.
  // O_CLOEXEC keeps the descriptor out of the daemons, where an inherited copy would hold the lock
  // after this process closed its own.
  lock_ = ::open(LockFile, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock_ < 0 || !WaitFor([&] { return ::flock(lock_, LOCK_EX | LOCK_NB) == 0; }, 60s)) {
    busy_ = true;  // other runs of this test on the machine kept it for a minute
    return;
  }
  const fs::path bus = folder / "bus";
  std::ofstream(folder / "bus.conf")
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>system</type><listen>unix:path="
      << bus.string()
      << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
         "<allow receive_sender=\"*\"/><allow own=\"*\"/><allow user=\"*\"/></policy></busconfig>\n";
  // Limited to the loopback interface, so the test's printer is not announced on the network.
  std::ofstream(folder / "avahi.conf") << "[server]\nallow-interfaces=lo\nuse-ipv4=yes\nuse-ipv6=no\nenable-dbus=yes\n"
                                          "[wide-area]\nenable-wide-area=no\n[publish]\npublish-workstation=no\n";
  // Leads avahi-daemon and ippeveprinter to the private bus instead of the system's.
  environment_ = {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + bus.string()};
  dbus_ = Child({"dbus-daemon", "--config-file=" + (folder / "bus.conf").string(), "--nofork"}, environment_,
                folder / "dbus.log", false);
  if (!WaitFor([&] { return fs::exists(bus); }, 10s)) {
    problem_ = "dbus-daemon did not start: " + FileText(folder / "dbus.log");
    return;
  }
  avahi_ = Child({"avahi-daemon", "--no-drop-root", "--no-chroot", "-f", (folder / "avahi.conf").string()},
                 environment_, folder / "avahi.log", false);
  // The log is polled for the message that startup is complete; while the file does not exist,
  // FileText gives an empty string and the wait goes on.
  if (!WaitFor([&] { return FileText(folder / "avahi.log").find("Server startup complete") != std::string::npos; }, 10s)) {
    problem_ = "avahi-daemon did not start: " + FileText(folder / "avahi.log");
    return;
  }
  const auto start = [&](std::uint16_t port) {
    // A command to print with: without one, ippeveprinter spends 5 to 15 s on each job.
    return Child({"ippeveprinter", "-k", "-c", command, "-d", spool_.string(), "-f", formats, "-p",
                  std::to_string(port), "tagsmith-sheets"},
                 environment_, folder / "ippeveprinter.log", false);
  };
  // No `ready` is passed: listening on the port is enough. The -k above keeps the job files in the
  // spool folder, where Kept finds them.
  if (!StartOnFreePort(printer_, port_, start, 20s)) {
    problem_ = "ippeveprinter did not start: " + FileText(folder / "ippeveprinter.log");
    return;
  }
}

// Stops in the reverse order, so that no daemon loses one it depends on. The lock goes last:
// released earlier, it would let another run start its avahi-daemon beside this one.
IppEvePrinter::~IppEvePrinter() {
  printer_.Stop();
  avahi_.Stop();
  dbus_.Stop();
  if (lock_ >= 0) ::close(lock_);
}

// The extension is compared with its dot, as in ".pwg".
std::vector<fs::path> IppEvePrinter::Kept(const std::string& extension) const {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(spool_))
    if (entry.path().extension() == extension) files.push_back(entry.path());
  // Named ID-NAME.EXT: in the order the jobs came.
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    // atoi stops at the dash, so the ids compare as numbers: 10 comes after 9, where a comparison
    // of text would put it first.
    return std::atoi(a.filename().c_str()) < std::atoi(b.filename().c_str());
  });
  return files;
}

// Read as binary, so the bytes come unchanged; a file that cannot be opened gives an empty string.
std::string IppEvePrinter::FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The pages of a PWG raster file, through libcups' reader.
std::vector<RasterPage> DecodePwg(const fs::path& file, std::string& error) {
  std::vector<RasterPage> pages;
  const int fd = ::open(file.c_str(), O_RDONLY);
  cups_raster_t* raster = fd >= 0 ? cupsRasterOpen(fd, CUPS_RASTER_READ) : nullptr;
  if (!raster) {
    error = file.string() + ": cannot be read";
    if (fd >= 0) ::close(fd);
    return pages;
  }
  cups_page_header2_t header;
  while (cupsRasterReadHeader2(raster, &header)) {
    // Other depths end the decoding; the pages before this one are still returned, together with
    // the error.
    if (header.cupsBitsPerPixel != 1 && header.cupsBitsPerPixel != 8) {
      error = "a page of " + std::to_string(header.cupsBitsPerPixel) + " bits a pixel";
      break;
    }
    RasterPage page;
    page.width = static_cast<int>(header.cupsWidth);
    page.height = static_cast<int>(header.cupsHeight);
    page.dpi = static_cast<int>(header.HWResolution[0]);
    // Rows are packed at 1 bit a pixel whatever the file's depth, with the last byte filled up:
    // 203 pixels take 26 bytes.
    page.rowBytes = static_cast<std::size_t>(page.width + 7) / 8;
    page.bits.assign(page.rowBytes * static_cast<std::size_t>(page.height), 0);
    std::vector<unsigned char> line(header.cupsBytesPerLine);
    for (int y = 0; y < page.height; ++y) {
      // The rows that did not come stay blank, and the page is returned all the same with the
      // error set.
      if (cupsRasterReadPixels(raster, line.data(), header.cupsBytesPerLine) == 0) {
        error = "page " + std::to_string(pages.size() + 1) + " ends at line " + std::to_string(y);
        break;
      }
      std::uint8_t* row = page.bits.data() + static_cast<std::size_t>(y) * page.rowBytes;
      if (header.cupsBitsPerPixel == 1) {
        std::copy(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(page.rowBytes), row);
      } else {
        // Gray has 0 for black, so values below 128 become ink. The leftmost pixel is the highest
        // bit: x = 10 sets 0x20 in byte 1.
        for (int x = 0; x < page.width; ++x)
          if (line[static_cast<std::size_t>(x)] < 128) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    }
    pages.push_back(std::move(page));
  }
  // Closing the raster stream leaves the descriptor open, so it is closed separately.
  cupsRasterClose(raster);
  ::close(fd);
  return pages;
}

// Walks through the printer's command stream, gathers rows in `label` and moves them to the result
// at a form feed. Line width and tab hold until a command changes them, across labels too. On an
// error the labels completed so far are returned. `error` is not cleared here, so it should come
// in empty.
std::vector<PrintedLabel> DecodeLabelWriter(const std::string& bytes, std::string& error) {
  // The LabelWriter 450's head: 672 dots; a line starts `dotTab` bytes in from the left.
  constexpr int HeadDots = 672;
  std::vector<PrintedLabel> labels;
  PrintedLabel label;
  label.width = HeadDots;
  int bytesPerLine = 0;
  int dotTab = 0;
  auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); };
  // Places a line's dots on a row as wide as the head and drops those beyond its right end. A tab
  // of 2 moves the first dot to column 16, so a full line of 672 dots loses its last 16.
  auto put = [&](const std::vector<bool>& dots) {
    std::vector<bool> row(HeadDots, false);
    for (std::size_t k = 0; k < dots.size() && dotTab * 8 + static_cast<int>(k) < HeadDots; ++k)
      row[static_cast<std::size_t>(dotTab * 8) + k] = dots[k];
    label.rows.push_back(std::move(row));
  };
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::uint8_t b = byte(at);
    if (b == 0x1B) {
      if (at + 1 >= bytes.size()) {
        error = "ends after ESC";
        break;
      }
      const char c = bytes[at + 1];
      std::size_t parameters = 0;
      switch (c) {
        // Steps over one ESC, so the last of the run is read again together with its command
        // letter. The `continue` goes to the outer loop and skips the advance below the switch.
        case 0x1B: at += 1; continue;  // the run of ESC that starts a job
        case '@': case 'c': case 'd': case 'e': case 'g': case 'h': case 'i': case 'A': break;
        case 'q': parameters = 1; break;
        case 'B':
          parameters = 1;
          if (at + 2 < bytes.size()) dotTab = byte(at + 2);
          break;
        case 'D':
          parameters = 1;
          if (at + 2 < bytes.size()) bytesPerLine = byte(at + 2);
          break;
        case 'Q': case 'L': parameters = 2; break;
        // The second parameter is a number of blank rows to add, so parameters 1 and 5 give five;
        // the first is skipped unread.
        case 'f':
          parameters = 2;
          if (at + 3 < bytes.size())
            for (int k = 0; k < byte(at + 3); ++k) label.rows.emplace_back(HeadDots, false);
          break;
        case 'E': case 'G':
          // A feed right after a feed (the CUPS driver ends the job with one) is no label.
          if (!label.rows.empty()) labels.push_back(label);
          label.rows.clear();
          break;
        default:
          // Without knowing how many parameters follow, the next command cannot be found, so
          // decoding stops here.
          error = "unknown ESC " + std::to_string(static_cast<int>(static_cast<unsigned char>(c))) + " at " + std::to_string(at);
          return labels;
      }
      at += 2 + parameters;
    } else if (b == 0x16) {
      // A raw line has exactly the width last set by ESC D; anything shorter at the end of the
      // stream is an error.
      if (at + 1 + static_cast<std::size_t>(bytesPerLine) > bytes.size()) {
        error = "cut raster line";
        break;
      }
      std::vector<bool> dots(static_cast<std::size_t>(bytesPerLine * 8));
      // The highest bit is the leftmost dot: k = 10 is bit 5 of the line's second byte.
      for (int k = 0; k < bytesPerLine * 8; ++k) dots[static_cast<std::size_t>(k)] = (byte(at + 1 + k / 8) >> (7 - k % 8)) & 1;
      put(dots);
      at += 1 + static_cast<std::size_t>(bytesPerLine);
    } else if (b == 0x17) {
      // A run-length line: each byte a run, bit 7 its colour, bits 0-6 its length less
      // one, until the line's width is covered.
      std::vector<bool> dots;
      ++at;
      while (dots.size() < static_cast<std::size_t>(bytesPerLine * 8) && at < bytes.size()) {
        const std::uint8_t run = byte(at++);
        // A byte of 0x85 adds six inked dots, and 0x05 adds six blank ones.
        dots.insert(dots.end(), (run & 0x7F) + 1u, (run & 0x80) != 0);
      }
      // Cuts off a last run that went past the width, and fills the line with blanks if the stream
      // ended early.
      dots.resize(static_cast<std::size_t>(bytesPerLine * 8));
      put(dots);
    } else {
      error = "unknown byte " + std::to_string(b) + " at " + std::to_string(at);
      break;
    }
  }
  // Rows after the last form feed are reported and not returned as a label. An earlier error is
  // kept, as it explains the missing feed.
  if (!label.rows.empty() && error.empty()) error = "the last label has no form feed";
  return labels;
}

}  // namespace tagsmith::testing
