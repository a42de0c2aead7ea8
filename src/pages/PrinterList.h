#pragma once
// The CUPS destinations and what the doctor says of each, for `tagsmith printers`.
#include "ports/PrinterList.h"

namespace tagsmith::pages {

// Never throws: a server that cannot be asked is the list's problem.
PrinterList ListPrinters(const PrinterListRequest& request) noexcept;

}  // namespace tagsmith::pages
