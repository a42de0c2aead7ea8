#pragma once
// The page printer module (IPP and CUPS through libcups), loaded the first time a page
// printer is opened, so that the wizard and every other target start without it.
#include <memory>
#include <string>
#include <vector>

#include "ports/PagePrinter.h"

namespace tagsmith {

// Throws DeviceError 68 when the module cannot be loaded (with the reason), or whatever
// the module throws.
std::unique_ptr<PrinterConnection> OpenPagePrinterModule(const PagePrinterRequest& request);

// What the module says of the printer for `tagsmith doctor`; a module that cannot be
// loaded is the report's problem.
PagePrinterReport DescribePagePrinterModule(const PagePrinterRequest& request);

// The CUPS destinations; throws DeviceError 68 when the module cannot be loaded.
std::vector<std::string> ListPagePrintersModule();

// The label stocks (name, what it is), built-in ones first; throws DeviceError 68 when
// the module cannot be loaded. Template files that cannot be read are in `problems`.
std::vector<std::pair<std::string, std::string>> ListStocksModule(std::vector<std::string>& problems);

// The labels a sheet of the stock holds, 0 when there is none (`why` then says so);
// throws DeviceError 68 when the module cannot be loaded.
int FindStockModule(const std::string& name, std::string& why);

// The pages such a printer would get, written as the request says; false with the
// reason in `why`. Throws DeviceError 68 when the module cannot be loaded.
bool PreviewPagesModule(const PagePreviewRequest& request, const std::vector<std::uint8_t>& stream,
                        std::vector<std::string>& written, std::string& why);

}  // namespace tagsmith
