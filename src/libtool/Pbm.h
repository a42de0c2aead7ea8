#pragma once
// Netpbm bitmaps (P1 plain and P4 raw) of any size, read and written. Black is a dot.
#include <string>
#include <string_view>
#include <variant>

#include "libtool/Picture.h"

namespace tagsmith::libtool {

bool LooksLikePbm(std::string_view bytes);
std::variant<GreyPicture, PictureError> ParsePbm(std::string_view bytes);

// A P4 file: every pixel darker than mid-grey is a dot.
std::string EncodePbm(const GreyPicture& picture);

}  // namespace tagsmith::libtool
