/*
 * Resolves a program name to a runnable regular file by testing candidates along a colon-separated
 * list in order, without starting anything.
 */
#include "host/ProgramPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace tagsmith {
namespace {

constexpr const char* PathWhenUnset = "/bin:/usr/bin";

bool Runnable(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::filesystem::path> FindProgram(const std::string& name,
                                                 const std::optional<std::string>& pathSetting) {
  if (name.find('/') != std::string::npos)
    return Runnable(name) ? std::optional<std::filesystem::path>(name) : std::nullopt;
  const std::string path = pathSetting ? *pathSetting : PathWhenUnset;
  std::size_t at = 0;
  // The bound is inclusive so that a trailing colon counts: for "/bin:" the second pass starts at
  // 5, the size, finds an empty element and tries the current folder.
  while (at <= path.size()) {
    const std::size_t end = std::min(path.find(':', at), path.size());
    const std::filesystem::path candidate = std::filesystem::path(end == at ? "." : path.substr(at, end - at)) / name;
    if (Runnable(candidate)) return candidate;
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace tagsmith
