/*
 * Runs a program as a child process and collects its output, errors, exit status and peak memory.
 * RunProgram sets up pipes or files, starts the child, lets Exchange move the data until the pipes
 * close, and then waits for the child to end. RunTagsmith puts the path of the built program in
 * front of the arguments and takes the same route.
 */
#include "ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "host/UniqueFd.h"

extern char** environ;

namespace tagsmith::testing {

namespace fs = std::filesystem;

namespace {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// Close-on-exec keeps the child from inheriting the original ends; the dup2 copies on 0, 1 and 2
// lose that flag and stay open. A child that held the write end of its own input would never see
// its end. On failure both ends are left empty.
Pipe MakePipe() {
  int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC) != 0) return {};
  return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// Feeds `input` to the child and reads its output and errors until both are closed;
// poll keeps a child that writes much before it reads from blocking either side.
void Exchange(UniqueFd& in, const std::string& input, UniqueFd& out, std::string& outText, UniqueFd& err,
              std::string& errText) {
  std::size_t written = 0;
  // A blocking write of a long input would wait until the pipe had taken it all, while the child
  // might itself be stuck writing output that nobody reads.
  if (in) ::fcntl(in.get(), F_SETFL, O_NONBLOCK);
  // Closing at once lets a child that reads its input see the end straight away.
  if (in && input.empty()) in.Reset();
  char buffer[65536];
  while (in || out || err) {
    // Rebuilt each round, so that ends closed in the last round drop out.
    pollfd fds[3];
    int count = 0;
    if (in) fds[count++] = {in.get(), POLLOUT, 0};
    if (out) fds[count++] = {out.get(), POLLIN, 0};
    if (err) fds[count++] = {err.get(), POLLIN, 0};
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int k = 0; k < count; ++k) {
      // A hang-up or error also sets revents, and the read or write below then finds it and closes
      // the end.
      if (fds[k].revents == 0) continue;
      if (in && fds[k].fd == in.get()) {
        const ssize_t n = ::write(in.get(), input.data() + written, input.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        // A child that stops reading ends its input (EPIPE), as a shell's pipe would.
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) in.Reset();
        continue;
      }
      UniqueFd& from = fds[k].fd == out.get() ? out : err;
      std::string& text = fds[k].fd == out.get() ? outText : errText;
      const ssize_t n = ::read(from.get(), buffer, sizeof buffer);
      if (n > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        from.Reset();
      }
    }
  }
}

}  // namespace

Environment InheritedEnvironment() {
  Environment environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text(*entry);
    const auto equals = text.find('=');
    // Splits at the first equals sign, so "A=b=c" gives the name A and the value "b=c"; entries
    // without one are left out.
    if (equals != std::string::npos) environment.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return environment;
}

ProgramRun RunProgram(const std::vector<std::string>& command, const RunOptions& options) {
  ProgramRun run;
  if (command.empty()) return run;
  // The spawn calls want pointers to writable characters, so the words are copied. Pointers are
  // taken once a list is complete, since growing it could move the strings.
  std::vector<std::string> words = command;
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> entries;
  // A given environment replaces the inherited one entirely.
  if (options.environment) {
    for (const auto& [name, value] : *options.environment) entries.push_back(name + "=" + value);
  } else {
    for (char** entry = environ; *entry; ++entry) entries.emplace_back(*entry);
  }
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  const bool feedInput = options.inputFile.empty();
  // With an input file the pair stays empty, and Exchange skips that side.
  Pipe in = feedInput ? MakePipe() : Pipe{};
  Pipe out = options.outputFile.empty() ? MakePipe() : Pipe{};
  Pipe err = MakePipe();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (feedInput) {
    posix_spawn_file_actions_adddup2(&actions, in.read.get(), 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, options.inputFile.c_str(), O_RDONLY, 0);
  }
  if (options.outputFile.empty()) {
    posix_spawn_file_actions_adddup2(&actions, out.write.get(), 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  if (options.errorsIntoOut) {
    // The actions run in order, so descriptor 1 already leads to the pipe or file and the errors
    // follow it there. The error pipe then ends without data, and run.errors stays empty.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_adddup2(&actions, err.write.get(), 2);
  }
  // Comes after the opens, so relative input and output file names are resolved from the caller's
  // folder, not from this one.
  if (!options.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
  // The child starts with the signals as a shell would give them: none blocked, SIGPIPE default.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const bool byPath = command[0].find('/') != std::string::npos;
  const int error = byPath ? posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data())
                           : posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent must drop its copies of the child's ends. While it held a write end, Exchange would
  // wait forever for the end of the output; while it held the read end, a child that stopped
  // reading would not cause EPIPE.
  in.read.Reset();
  out.write.Reset();
  err.write.Reset();
  // The spawn calls return the error number, which is why errno isn't used.
  if (error != 0) {
    run.errors = "cannot start " + command[0] + ": " + std::strerror(error);
    return run;
  }
  // A child that leaves its input unread must not end the test with SIGPIPE: the signal is
  // held while the input is written, and one that came is taken back before it is let go.
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
  Exchange(in.write, options.input, out.read, run.out, err.read, run.errors);
  // A zero timeout makes sigtimedwait return at once when no signal is pending.
  const timespec now{0, 0};
  while (sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);

  int status = 0;
  rusage usage{};
  // Waits after the pipes are drained, so the child can't be stuck on a full one. wait4 also gives
  // the resource usage of this one child.
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  // Just one of the two is set: a child killed by a signal has no exit status, so run.status keeps
  // its initial value.
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.peakKilobytes = usage.ru_maxrss;
  return run;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  // Runs of blanks give no empty words: "  a  -b" becomes "a" and "-b". After a last word without
  // a blank behind it, at is npos and the search ends the loop. Quotes have no special meaning.
  while ((at = line.find_first_not_of(' ', at)) != std::string::npos) {
    const std::size_t end = line.find(' ', at);
    words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end;
  }
  return words;
}

fs::path TagsmithProgram() {
  const char* build = std::getenv("TAGSMITH_BUILD_DIR");
  // Made absolute so that the path still holds when the child is started in another folder;
  // without the variable, the current folder is used.
  return fs::absolute(fs::path(build ? build : ".") / "tagsmith");
}

ProgramRun RunTagsmith(const std::vector<std::string>& arguments, const RunOptions& options) {
  std::vector<std::string> command{TagsmithProgram().string()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunProgram(command, options);
}

}  // namespace tagsmith::testing
