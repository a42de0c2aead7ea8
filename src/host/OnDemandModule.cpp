#include "host/OnDemandModule.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

namespace tagsmith {
namespace {

namespace fs = std::filesystem;

#ifndef TAGSMITH_MODULES_FROM_BIN
#define TAGSMITH_MODULES_FROM_BIN "../libexec/tagsmith"
#endif

constexpr const char* OwnProgram = "/proc/self/exe";

struct Opened {
  const void* table = nullptr;
  std::string error;
};

std::vector<fs::path> Folders() {
  std::error_code error;
  const fs::path program = fs::read_symlink(OwnProgram, error);
  if (error) return {};
  const fs::path folder = program.parent_path();
  // Beside the program (and the tests) in the build folder; then the installed one.
  return {folder, (folder / TAGSMITH_MODULES_FROM_BIN).lexically_normal()};
}

Opened Open(const std::string& name, const std::string& entry) {
  const std::string file = name + ".so";
  std::string places;
  for (const fs::path& folder : Folders()) {
    const fs::path path = folder / file;
    std::error_code error;
    if (!fs::exists(path, error)) {
      places += (places.empty() ? "" : ", ") + folder.string();
      continue;
    }
    // Kept open for the life of the program: its code may be running until the end.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      return {nullptr, path.string() + " cannot be opened: " + (why ? why : "unknown reason")};
    }
    using Entry = const void* (*)();
    const auto function = reinterpret_cast<Entry>(::dlsym(handle, entry.c_str()));
    if (function == nullptr) return {nullptr, path.string() + " has no " + entry};
    return {function(), {}};
  }
  return {nullptr, file + " is not installed (looked in " + places + ")"};
}

}  // namespace

const void* OpenModuleEntry(const std::string& name, const std::string& entry, std::string& error) {
  static std::mutex lock;
  static std::map<std::string, Opened> opened;
  const std::lock_guard<std::mutex> guard(lock);
  auto it = opened.find(name + "\n" + entry);
  if (it == opened.end()) it = opened.emplace(name + "\n" + entry, Open(name, entry)).first;
  error = it->second.error;
  return it->second.table;
}

}  // namespace tagsmith
