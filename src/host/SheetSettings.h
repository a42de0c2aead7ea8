#pragma once
// The label stock settings of a page printer: --stock/TAGSMITH_STOCK, --skip and
// --offset/TAGSMITH_OFFSET, read into what the page printer module is handed.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ports/PagePrinter.h"

namespace tagsmith {

inline constexpr const char* StockSetting = "TAGSMITH_STOCK";
inline constexpr const char* OffsetSetting = "TAGSMITH_OFFSET";
// A calibration moves a label a little; more than this either way is a typing slip.
inline constexpr double LargestOffsetHundredths = 2540;

// "1.5mm,-0.02in": right and down, each a number with mm or in (0 may go without), in
// hundredths of a millimetre. Nothing, with the reason, for anything else.
std::optional<std::pair<double, double>> ParseSheetOffset(std::string_view text, std::string& why);

}  // namespace tagsmith
