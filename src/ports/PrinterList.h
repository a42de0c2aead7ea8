#pragma once
// What `tagsmith printers` asks of the page printer module: the CUPS destinations of the
// server libcups finds, each with what `tagsmith doctor` would say of it. The module has
// its own C++ runtime, so this is plain data, and nothing is thrown across.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ports/PagePrinter.h"

namespace tagsmith {

struct ListedPrinter {
  std::string name;  // the queue, "QUEUE/INSTANCE" for an lpoptions instance
  bool isDefault = false;
  PagePrinterReport report;  // as the doctor has it: lines ("state", "a label", ...) and problem
};

struct PrinterList {
  std::string server;                 // the server asked, as libcups names it
  std::optional<std::string> problem; // the list itself could not be had
  std::vector<ListedPrinter> printers;  // the default first
};

struct PrinterListRequest {
  std::optional<std::string> server;  // HOST[:PORT] or a socket path; unset: the one libcups finds
  std::optional<std::string> media;  // as TAGSMITH_MEDIA or --media
  std::chrono::milliseconds noProgressLimit{5000};
};

struct PrinterListModule {
  int version;
  void (*list)(const PrinterListRequest& request, PrinterList& out) noexcept;
};

inline constexpr const char* PrinterListModuleName = PagePrinterModuleName;
inline constexpr const char* PrinterListEntry = "TagsmithPrinterListModule";
inline constexpr int PrinterListVersion = 1;

}  // namespace tagsmith
