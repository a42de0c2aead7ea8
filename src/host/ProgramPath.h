#pragma once
// Where a program named by a printer setting is found when it is started.
#include <filesystem>
#include <optional>
#include <string>

namespace tagsmith {

// The program as posix_spawnp finds it: a name with a slash as it is, else the first
// runnable regular file along `pathSetting` (PATH; unset: /bin:/usr/bin; an empty
// element is the current folder).
std::optional<std::filesystem::path> FindProgram(const std::string& name,
                                                 const std::optional<std::string>& pathSetting);

}  // namespace tagsmith
