// The module's entry for `tagsmith printers`, found by name when the host loads it.
#include "pages/PrinterList.h"

namespace {

void List(const tagsmith::PrinterListRequest& request, tagsmith::PrinterList& out) noexcept {
  out = tagsmith::pages::ListPrinters(request);
}

constexpr tagsmith::PrinterListModule Table{tagsmith::PrinterListVersion, List};

}  // namespace

extern "C" const void* TagsmithPrinterListModule() { return &Table; }
