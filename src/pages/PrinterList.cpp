#include "pages/PrinterList.h"

#include <cups/cups.h>

#include <exception>
#include <utility>

#include "pages/IppPrinter.h"
#include "pages/PrinterState.h"

namespace tagsmith::pages {
namespace {

struct Dests {
  cups_dest_t* list = nullptr;
  int count = 0;
  explicit Dests(http_t* http) { count = cupsGetDests2(http, &list); }
  ~Dests() { cupsFreeDests(count, list); }
  Dests(const Dests&) = delete;
  Dests& operator=(const Dests&) = delete;
};

struct Connection {
  http_t* http;
  ~Connection() {
    if (http) httpClose(http);
  }
};

// "host:port" as a user would write it for CUPS_SERVER; a local socket as its path.
std::string ServerName() {
  const std::string host = cupsServer();
  return host.starts_with("/") ? host : host + ":" + std::to_string(ippPort());
}

}  // namespace

PrinterList ListPrinters(const PrinterListRequest& request) noexcept {
  PrinterList out;
  try {
    if (request.server && !request.server->empty()) cupsSetServer(request.server->c_str());
    out.server = ServerName();
    // Connected here, so that a server that is not there is said so, within the limit.
    const int limit = static_cast<int>(request.noProgressLimit.count());
    const Connection connection{httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, limit, nullptr)};
    if (!connection.http) {
      // libcups keeps no reason for a failed connection (errno is gone by then).
      out.problem = "no CUPS server answers at " + out.server;
      return out;
    }
    Dests dests(connection.http);
    // No destinations is an empty list, not a failure; a server that refuses is.
    const ipp_status_t status = cupsLastError();
    if (dests.count == 0 && status > IPP_STATUS_OK_EVENTS_COMPLETE && status != IPP_STATUS_ERROR_NOT_FOUND) {
      const char* why = cupsLastErrorString();
      out.problem = "the CUPS server " + out.server + " did not list its destinations (" +
                    PrinterText(why ? why : ippErrorString(status)) + ")";
      return out;
    }
    for (int k = 0; k < dests.count; ++k) {
      const cups_dest_t& dest = dests.list[k];
      ListedPrinter printer;
      // Named by the server: shown as printer text.
      printer.name = PrinterText(dest.instance ? std::string(dest.name) + "/" + dest.instance : std::string(dest.name));
      printer.isDefault = dest.is_default != 0;
      PagePrinterRequest ask;
      // An instance prints to its queue; the options it adds do not change the doctor's answer.
      ask.target = "cups:" + std::string(dest.name);
      ask.media = request.media;
      ask.noProgressLimit = request.noProgressLimit;
      printer.report = DescribePagePrinter(ask);
      if (printer.isDefault) out.printers.insert(out.printers.begin(), std::move(printer));
      else out.printers.push_back(std::move(printer));
    }
  } catch (const std::exception& error) {
    out.problem = error.what();
  } catch (...) {
    out.problem = "the CUPS destinations could not be listed";
  }
  return out;
}

}  // namespace tagsmith::pages
