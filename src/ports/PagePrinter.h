#pragma once
// What the host hands the page printer module (loaded on first use, so that a run that
// prints to no page printer never loads the IPP client library).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ports/DeviceError.h"

#include "ports/PrinterPort.h"

namespace tagsmith {

// Labels N-up on the sheets of a label stock (--stock, TAGSMITH_STOCK), for a printer
// whose media is a sheet of paper.
struct SheetRequest {
  std::string stock;               // a built-in stock's name, or a gLabels template's ("avery-5161")
  int skip = 0;                    // labels of the first sheet already used (--skip)
  double offsetX = 0, offsetY = 0; // moves every label right and down, hundredths of a millimetre (--offset)
};

struct PagePrinterRequest {
  // "ipp://HOST[:PORT]/PATH", "ipps://...", "cups:QUEUE" or "cups:" (the default queue).
  std::string target;
  std::optional<std::string> media;  // a PWG media name the user chose (--media, TAGSMITH_MEDIA)
  std::optional<SheetRequest> sheet;
  // How long one wait for the printer may last before it counts as not ready.
  std::chrono::milliseconds noProgressLimit{5000};
  // Called while the printer is waited for; may throw to abandon the wait (the quit key).
  std::shared_ptr<const std::function<void()>> waitCheck;
};

// What `tagsmith doctor` says of a page printer: lines of (what, text), and the problem
// that would stop a print, with the code the wizard would show for it.
struct PagePrinterReport {
  std::vector<std::pair<std::string, std::string>> lines;
  std::optional<std::string> problem;
  ErrorCode code = 0;
};

// The module's entry points, looked up by these names.
//
// The module has a runtime of its own: no exception crosses between it and the program,
// either way. A connection is a handle and a table of plain functions; each call says how
// it ended in a PageCall, which the host side turns back into a DeviceError. The wait
// check crosses as a plain function that answers false to abandon the wait.
struct PageCall {
  bool failed = false;     // a printer failure: `code` and `message`
  bool abandoned = false;  // the wait check said to stop (the quit key)
  ErrorCode code = 0;
  char message[512] = {};
};
struct PageWaitCheck {
  bool (*keepWaiting)(void* context) = nullptr;
  void* context = nullptr;
};
// What a job's steps were, for a resend; `send` answers false to stop.
struct PageReplay {
  void (*replay)(void* context, std::size_t steps, bool (*send)(void* sink, const std::uint8_t* bytes, std::size_t size),
                 void* sink) = nullptr;
  void* context = nullptr;
};
// Told whenever what the printer reported printed grew; `grew` must not fail.
struct PageConfirmWatch {
  void (*grew)(void* context) = nullptr;
  void* context = nullptr;
};
// What the printer reported printed so far: PrinterConnection::ConfirmedBytes (when
// `known`) and ConfirmsOnlyWhole.
struct PageConfirmed {
  bool known = false;
  std::uint64_t bytes = 0;
  bool onlyWhole = false;
};
struct PageConnection;  // the module's own
struct PageConnectionCalls {
  // `request.waitCheck` is ignored: `check` stands for it. Null with `call` saying why.
  PageConnection* (*open)(const PagePrinterRequest& request, PageWaitCheck check, PageCall& call);
  void (*write)(PageConnection* connection, const std::uint8_t* bytes, std::size_t size, PageCall& call);
  void (*close)(PageConnection* connection, PageCall& call);
  void (*setReplay)(PageConnection* connection, PageReplay replay);
  void (*setTextDocument)(PageConnection* connection);
  void (*destroy)(PageConnection* connection);
  void (*confirmed)(const PageConnection* connection, PageConfirmed& out);
  void (*setConfirmWatch)(PageConnection* connection, PageConfirmWatch watch);
  // As PrinterConnection::TryClose: `done` true once the job is complete.
  void (*tryClose)(PageConnection* connection, bool& done, PageCall& call);
  std::size_t (*jobsAtOnce)(PageConnection* connection);
};
// The module (NAME.so) that holds the entries below.
inline constexpr const char* PagePrinterModuleName = "tagsmith-pages";
inline constexpr const char* PageConnectionCallsSymbol = "TagsmithPageConnectionCalls";
using PageConnectionCallsEntry = const PageConnectionCalls* (*)();
inline constexpr const char* DescribePagePrinterSymbol = "TagsmithDescribePagePrinter";
using DescribePagePrinterEntry = void (*)(const PagePrinterRequest& request, PagePrinterReport& out);
// The CUPS destinations for `tagsmith printers`: the default's name ("" when there is
// none), then every destination's name.
inline constexpr const char* ListPagePrintersSymbol = "TagsmithListPagePrinters";
using ListPagePrintersEntry = void (*)(std::vector<std::string>& out);

// `tagsmith preview --media NAME [--stock NAME]`: the pages such a printer would get,
// made by the same code, written to `output` (.pdf, .png, or .pwg: the PWG raster the
// printer would be sent).
struct PagePreviewRequest {
  std::optional<std::string> media;
  std::optional<SheetRequest> sheet;
  int dotsPerInch = 300;
  std::string output;
};
// The files written (none when the stream prints no label); on failure false, with the
// reason in `why`.
inline constexpr const char* PreviewPagesSymbol = "TagsmithPreviewPages";
using PreviewPagesEntry = bool (*)(const PagePreviewRequest& request, const std::vector<std::uint8_t>& stream,
                                   std::vector<std::string>& written, std::string& why);

// The label stocks that can be named, (name, what it is), built-in ones first; files of
// gLabels templates that could not be read are named in `problems`.
inline constexpr const char* ListStocksSymbol = "TagsmithListStocks";
using ListStocksEntry = void (*)(std::vector<std::pair<std::string, std::string>>& out, std::vector<std::string>& problems);
// The labels a sheet of that stock holds; 0 when there is no such stock, and `why` then
// says so and names the nearest.
inline constexpr const char* FindStockSymbol = "TagsmithFindStock";
using FindStockEntry = int (*)(const std::string& name, std::string& why);

}  // namespace tagsmith
