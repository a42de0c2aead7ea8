#include "host/PagePrinterModule.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "ports/DeviceError.h"

namespace tagsmith {
namespace {

#ifndef TAGSMITH_MODULES_FROM_BIN
#define TAGSMITH_MODULES_FROM_BIN "../libexec/tagsmith"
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

namespace {

// Loaded once and kept: connections it made may outlive any one call.
void* Entry(const char* symbol) {
  static void* module = nullptr;
  const std::string path = PagePrinterModulePath();
  if (!module) module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = ::dlerror();
    throw DeviceError(ErrorDeviceUnavailable, "printer: cannot load " + path + ": " + (why ? why : "unknown error"));
  }
  void* entry = ::dlsym(module, symbol);
  if (!entry) throw DeviceError(ErrorDeviceUnavailable, "printer: " + path + " has no " + symbol);
  return entry;
}

}  // namespace

std::unique_ptr<PrinterConnection> OpenPagePrinterModule(const PagePrinterRequest& request) {
  std::unique_ptr<PrinterConnection> connection;
  reinterpret_cast<OpenPagePrinterEntry>(Entry(OpenPagePrinterSymbol))(request, connection);
  return connection;
}

PagePrinterReport DescribePagePrinterModule(const PagePrinterRequest& request) {
  PagePrinterReport report;
  try {
    reinterpret_cast<DescribePagePrinterEntry>(Entry(DescribePagePrinterSymbol))(request, report);
  } catch (const DeviceError& error) {
    report.problem = error.what();
    report.code = error.code;
  }
  return report;
}

std::vector<std::string> ListPagePrintersModule() {
  std::vector<std::string> names;
  reinterpret_cast<ListPagePrintersEntry>(Entry(ListPagePrintersSymbol))(names);
  return names;
}

std::vector<std::pair<std::string, std::string>> ListStocksModule(std::vector<std::string>& problems) {
  std::vector<std::pair<std::string, std::string>> stocks;
  reinterpret_cast<ListStocksEntry>(Entry(ListStocksSymbol))(stocks, problems);
  return stocks;
}

int FindStockModule(const std::string& name, std::string& why) {
  return reinterpret_cast<FindStockEntry>(Entry(FindStockSymbol))(name, why);
}

bool PreviewPagesModule(const PagePreviewRequest& request, const std::vector<std::uint8_t>& stream,
                        std::vector<std::string>& written, std::string& why) {
  return reinterpret_cast<PreviewPagesEntry>(Entry(PreviewPagesSymbol))(request, stream, written, why);
}

}  // namespace tagsmith
