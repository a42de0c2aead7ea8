#pragma once
// Finding a name the chooser showed again in its name file.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "ports/Disk.h"

namespace tagsmith {

// The number of the first record whose NameKey equals the chosen name without its
// blanks. Nothing when that key is empty (an empty slot) or when the file ends first
// (it changed since the page was listed). `beforeEachRecord` runs before every record
// is taken and may end the search by throwing.
std::optional<std::int32_t> FindGraphicIndex(ReadableFile& nameFile, std::string_view chosenName,
                                             const std::function<void()>& beforeEachRecord = {});

}  // namespace tagsmith
