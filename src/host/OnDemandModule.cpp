/*
 * Opens shared modules by name and finds functions in them, with loaded modules and entry results
 * held in maps for the life of the program. ModuleSymbol and OpenModuleEntry both take the one
 * lock and go through SymbolOf, which loads a module at its first request and then looks the
 * symbol up. A failed load is kept too, so later requests get the same error without another
 * search of the folders.
 */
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
// Taken relative to the program's own folder: /usr/bin/tagsmith gives /usr/libexec/tagsmith.
#define TAGSMITH_MODULES_FROM_BIN "../libexec/tagsmith"
#endif

constexpr const char* OwnProgram = "/proc/self/exe";

struct Loaded {
  void* handle = nullptr;
  std::string error;
};

struct Called {
  const void* table = nullptr;
  std::string error;
};

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

std::vector<fs::path> Folders() {
  std::error_code error;
  const fs::path program = fs::read_symlink(OwnProgram, error);
  if (error) return {};
  const fs::path folder = program.parent_path();
  // Beside the program (and the tests) in the build folder; then the installed one.
  return {folder, (folder / TAGSMITH_MODULES_FROM_BIN).lexically_normal()};
}

Loaded Load(const std::string& name) {
  const std::string file = name + ".so";
  std::string places;
  for (const fs::path& folder : Folders()) {
    const fs::path path = folder / file;
    std::error_code error;
    if (!fs::exists(path, error)) {
      places += (places.empty() ? "" : ", ") + folder.string();
      continue;
    }
    // RTLD_NOW makes an unresolved function fail here, with a reason, instead of in the middle of
    // a later call. A file that exists but will not open ends the search, so the next folder is
    // not tried.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      return {nullptr, path.string() + " cannot be opened: " + (why ? why : "unknown reason")};
    }
    return {handle, {}};
  }
  return {nullptr, file + " is not installed (looked in " + places + ")"};
}

// Under Lock().
void* SymbolOf(const std::string& name, const std::string& symbol, std::string& error) {
  static std::map<std::string, Loaded> loaded;
  auto it = loaded.find(name);
  if (it == loaded.end()) it = loaded.emplace(name, Load(name)).first;
  if (it->second.handle == nullptr) {
    error = it->second.error;
    return nullptr;
  }
  void* address = ::dlsym(it->second.handle, symbol.c_str());
  if (address == nullptr) error = name + ".so has no " + symbol;
  return address;
}

}  // namespace

void* ModuleSymbol(const std::string& name, const std::string& symbol, std::string& error) {
  const std::lock_guard<std::mutex> guard(Lock());
  return SymbolOf(name, symbol, error);
}

const void* OpenModuleEntry(const std::string& name, const std::string& entry, std::string& error) {
  const std::lock_guard<std::mutex> guard(Lock());
  static std::map<std::string, Called> called;
  // The newline keeps pairs apart: "ab" with "c" and "a" with "bc" would otherwise share a key.
  const std::string key = name + "\n" + entry;
  auto it = called.find(key);
  if (it == called.end()) {
    Called result;
    using Entry = const void* (*)();
    // Runs with the lock held, and std::mutex is not recursive, so an entry must not call back
    // into ModuleSymbol or OpenModuleEntry.
    if (const auto function = reinterpret_cast<Entry>(SymbolOf(name, entry, result.error))) result.table = function();
    it = called.emplace(key, result).first;
  }
  error = it->second.error;
  return it->second.table;
}

}  // namespace tagsmith
