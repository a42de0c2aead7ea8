// The module's one entry point, found by name when the host loads it.
#include "pages/IppPrinter.h"

extern "C" void TagsmithOpenPagePrinter(const tagsmith::PagePrinterRequest& request,
                                        std::unique_ptr<tagsmith::PrinterConnection>& out) {
  out = tagsmith::pages::OpenPagePrinter(request);
}
