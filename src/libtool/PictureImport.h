#pragma once
// Pictures from files to graphics, many at once.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "libtool/DotConversion.h"
#include "libtool/Picture.h"

namespace tagsmith::libtool {

struct PictureImport {
  std::optional<ImportedGraphic> graphic;
  std::string error;  // the reason, when there is no graphic
};

// One result per file, in the order given. The files are decoded on several threads, but
// no more at a time than keeps their decoding within a memory budget.
std::vector<PictureImport> ImportPictures(const std::vector<std::filesystem::path>& files, const ImportOptions& options);

}  // namespace tagsmith::libtool
