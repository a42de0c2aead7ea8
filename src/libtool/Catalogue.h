#pragma once
// The catalogue sheet: every graphic of a library at its printed size, with its number
// and name, many to a page, for any printer (PDF) or the screen (PNG).
#include <filesystem>
#include <string>
#include <vector>

#include "libtool/LibraryFiles.h"

namespace tagsmith::libtool {

enum class Paper { Letter, A4 };

struct CatalogueOptions {
  Paper paper = Paper::Letter;
  int pixelsPerInch = 150;  // PNG pages only
};

struct CatalogueLayout {
  int columns = 0;
  int rows = 0;
  int PerPage() const { return columns * rows; }
};
CatalogueLayout LayoutFor(Paper paper);

// Writes the catalogue; the kind follows the ending of `output` (.pdf or .png, any case).
// A PDF is one file of all pages; PNG pages are OUTPUT, then OUTPUT-2.png, OUTPUT-3.png, ...
// Each file appears only once it is complete. Gives the files written.
std::vector<std::filesystem::path> WriteCatalogue(const LibraryPaths& paths, const LibraryContents& contents,
                                                  const std::filesystem::path& output, const CatalogueOptions& options);

// True when the ending of `output` is one WriteCatalogue can make.
bool IsCatalogueFile(const std::filesystem::path& output);

// The line at the top of every page: "GRSTAR.DAT  Print Shop library, 12 graphics".
std::string CatalogueHeading(const LibraryPaths& paths, std::size_t graphics);

}  // namespace tagsmith::libtool
