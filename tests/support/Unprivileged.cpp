/*
 * Runs a check without root's rights by forking a child that gives up its user and groups and
 * sends the resulting string back through a pipe. The two path helpers prepare ownership and
 * permission bits beforehand, while the process still has the right to change them.
 */
#include "Unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace tagsmith::testing {
namespace {

constexpr uid_t NobodyId = 65534;

// One write may take only part of the text, so each round goes on where the last one ended.
void WriteAll(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string AsUnprivileged(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();
  int ends[2];
  if (::pipe(ends) != 0) return "(no pipe to the unprivileged child)";
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(ends[0]);
    ::close(ends[1]);
    return "(cannot fork the unprivileged child)";
  }
  if (child == 0) {
    ::close(ends[0]);
    int status = 0;
    // The uid goes last: once it is given up, the process may no longer change its groups or gid.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(NobodyId, NobodyId, NobodyId) != 0 ||
        ::setresuid(NobodyId, NobodyId, NobodyId) != 0 || ::geteuid() != NobodyId) {
      WriteAll(ends[1], "(cannot drop root to nobody)");
      status = 1;
    } else {
      try {
        WriteAll(ends[1], body());
      } catch (const std::exception& error) {
        WriteAll(ends[1], std::string("(the check threw: ") + error.what() + ")");
        status = 1;
      }
    }
    // Neither the test framework nor anything else of the parent's runs again here.
    ::_exit(status);
  }
  ::close(ends[1]);
  std::string answer;
  char buffer[4096];
  // Reads to the end of the pipe before waiting for the child; the other way round, an answer
  // larger than the pipe's buffer would block both sides for ever.
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(ends[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The suffix spoils even a complete answer when the child was killed or left with status 1.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) answer += " (the unprivileged child failed)";
  return answer;
}

void GiveToUnprivileged(const std::filesystem::path& path) {
  if (::geteuid() == 0 && ::chown(path.c_str(), NobodyId, NobodyId) != 0)
    throw std::runtime_error("cannot give " + path.string() + " to nobody");
}

void LetUnprivilegedIn(const std::filesystem::path& path) {
  using std::filesystem::perms;
  std::filesystem::permissions(path, perms::others_read | perms::others_exec, std::filesystem::perm_options::add);
}

}  // namespace tagsmith::testing
