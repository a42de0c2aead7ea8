// peak_of REPORT PROGRAM ARGS...: runs PROGRAM and writes its peak resident size (KiB) and
// CPU seconds (user + system) to REPORT; exits with its status. Started fresh and small,
// so that the program's own figures are not those of the benchmark that wants them (a
// program started from the benchmark itself inherits the benchmark's high-water mark).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const pid_t pid = ::fork();
  if (pid < 0) return 126;
  if (pid == 0) {
    ::execv(argv[2], argv + 2);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return 126;
  std::FILE* report = std::fopen(argv[1], "w");
  if (report == nullptr) return 126;
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::fprintf(report, "%ld %.6f\n", usage.ru_maxrss, cpu);
  std::fclose(report);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}
