#include "core/PrinterKind.h"

#include "core/StringTools.h"

namespace tagsmith {

std::string_view PrinterKindName(PrinterKind kind) {
  return kind == PrinterKind::Ibm ? PrinterKindNames[0] : PrinterKindNames[1];
}

std::optional<PrinterKind> ParsePrinterKind(std::string_view name) {
  const std::string upper = Upper(name);
  if (upper == Upper(PrinterKindNames[0])) return PrinterKind::Ibm;
  if (upper == Upper(PrinterKindNames[1])) return PrinterKind::Epson;
  return std::nullopt;
}

}  // namespace tagsmith
