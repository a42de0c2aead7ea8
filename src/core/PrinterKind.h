#pragma once
// The two command sets a label printer understands, and their names on a command line.
#include <array>
#include <optional>
#include <string_view>

namespace tagsmith {

enum class PrinterKind : int { Epson = 0, Ibm = 1 };

// "ibm" and "epson", in the order the commands list them.
inline constexpr std::array<std::string_view, 2> PrinterKindNames = {"ibm", "epson"};

std::string_view PrinterKindName(PrinterKind kind);

// The kind a name gives, in any case ("IBM", "epson"); nothing for another name.
std::optional<PrinterKind> ParsePrinterKind(std::string_view name);

}  // namespace tagsmith
