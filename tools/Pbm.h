#pragma once
// Reading netpbm bitmaps (P1 plain and P4 raw) of exactly one graphic's size.
#include <string>
#include <string_view>
#include <variant>

#include "core/LibraryFormat.h"

namespace tagsmith::tools {

inline constexpr int GraphicWidth = 88;
inline constexpr int GraphicHeight = 52;

struct PbmError {
  std::string message;
};

// The first image in bytes as a graphic bitmap (1 = black = a printed dot), or why not.
std::variant<GraphicBitmap, PbmError> ParsePbm(std::string_view bytes);

}  // namespace tagsmith::tools
