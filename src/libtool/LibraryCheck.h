#pragma once
// The faults of a library that the wizard would trip over or that keep a graphic from
// ever being printed.
#include <string>
#include <vector>

#include "libtool/LibraryFiles.h"

namespace tagsmith::libtool {

// One line per fault, in the order: the files' sizes, the names, the file name.
std::vector<std::string> CheckLibrary(const LibraryPaths& paths, const LibraryContents& contents);

}  // namespace tagsmith::libtool
