// The module's one entry point, found by name when the host loads it.
#include "pages/IppPrinter.h"

extern "C" void TagsmithOpenPagePrinter(const tagsmith::PagePrinterRequest& request,
                                        std::unique_ptr<tagsmith::PrinterConnection>& out) {
  out = tagsmith::pages::OpenPagePrinter(request);
}

extern "C" void TagsmithDescribePagePrinter(const tagsmith::PagePrinterRequest& request,
                                            tagsmith::PagePrinterReport& out) {
  out = tagsmith::pages::DescribePagePrinter(request);
}

extern "C" void TagsmithListPagePrinters(std::vector<std::string>& out) {
  out = tagsmith::pages::ListCupsDestinations();
}
