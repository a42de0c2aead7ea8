#include "host/PagePrinterModule.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "ports/DeviceError.h"

namespace tagsmith {
namespace {

#ifndef TAGSMITH_MODULES_FROM_BIN
#define TAGSMITH_MODULES_FROM_BIN "../lib/tagsmith"
#endif

constexpr const char* ModuleName = "tagsmith-pages.so";
constexpr const char* OwnProgram = "/proc/self/exe";

}  // namespace

std::string PagePrinterModulePath() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink(OwnProgram, error);
  const std::filesystem::path folder = error ? std::filesystem::path(".") : program.parent_path();
  // The build tree keeps the module beside the program; an installation under lib.
  const std::filesystem::path beside = folder / ModuleName;
  if (std::filesystem::exists(beside, error)) return beside.string();
  return (folder / TAGSMITH_MODULES_FROM_BIN / ModuleName).lexically_normal().string();
}

std::unique_ptr<PrinterConnection> OpenPagePrinterModule(const PagePrinterRequest& request) {
  // Loaded once and kept: connections it made may outlive any one call.
  static void* module = nullptr;
  static OpenPagePrinterEntry entry = nullptr;
  if (!entry) {
    const std::string path = PagePrinterModulePath();
    if (!module) module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      const char* why = ::dlerror();
      throw DeviceError(ErrorDeviceUnavailable, "printer: cannot load " + path + ": " + (why ? why : "unknown error"));
    }
    entry = reinterpret_cast<OpenPagePrinterEntry>(::dlsym(module, OpenPagePrinterSymbol));
    if (!entry) throw DeviceError(ErrorDeviceUnavailable, "printer: " + path + " has no " + OpenPagePrinterSymbol);
  }
  std::unique_ptr<PrinterConnection> connection;
  entry(request, connection);
  return connection;
}

}  // namespace tagsmith
