// The module's one entry point, found by name when the host loads it.
#include <exception>

#include "pages/IppPrinter.h"
#include "pages/LabelStock.h"
#include "pages/PagePreview.h"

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

// No exception crosses into the host, which has a runtime of its own: the stock entries
// hand back their failures as text.
extern "C" void TagsmithListStocks(std::vector<std::pair<std::string, std::string>>& out,
                                   std::vector<std::string>& problems) {
  out.clear();
  try {
    for (const tagsmith::pages::LabelStock& stock : tagsmith::pages::AllStocks(problems))
      out.emplace_back(stock.name, stock.description);
  } catch (const std::exception& error) {
    problems.emplace_back(error.what());
  } catch (...) {
    problems.emplace_back("the label stocks could not be read");
  }
}

extern "C" int TagsmithFindStock(const std::string& name, std::string& why) {
  try {
    const auto stock = tagsmith::pages::FindStock(name, why);
    return stock ? stock->Count() : 0;
  } catch (const std::exception& error) {
    why = error.what();
  } catch (...) {
    why = "the label stocks could not be read";
  }
  return 0;
}

extern "C" bool TagsmithPreviewPages(const tagsmith::PagePreviewRequest& request, const std::vector<std::uint8_t>& stream,
                                     std::vector<std::string>& written, std::string& why) {
  try {
    return tagsmith::pages::PreviewPages(request, stream, written, why);
  } catch (const std::exception& error) {
    why = error.what();
  } catch (...) {
    why = "the pages could not be made";
  }
  return false;
}
