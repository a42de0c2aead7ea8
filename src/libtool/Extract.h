#pragma once
// A library's graphics out as pictures, one file each, with the list of their names.
#include <filesystem>
#include <string>
#include <vector>

#include "libtool/LibraryFiles.h"
#include "libtool/Picture.h"

namespace tagsmith::libtool {

enum class PictureFileFormat { Png, Pbm };

// Beside the pictures: the graphics' names in order, as `make --names` reads them.
inline constexpr std::string_view NameListFile = "names.txt";

// The graphic as a picture: 88 x 52 pixels, one a dot; or as printed, 264 x 260 pixels
// of 1/360 in, each dot 3 pixels wide and 5 high, so that importing it gives the same dots.
GreyPicture PictureOfGraphic(const GraphicBitmap& bitmap, bool asPrinted);

std::string EncodePng(const GreyPicture& picture);

// A file name stem for each name: letters, digits, "-" and "_" kept, blanks as "_", the
// rest dropped; "GRAPHIC" when nothing is left; "-2", "-3", ... where a stem repeats
// (without regard to case).
std::vector<std::string> SafeFileStems(const std::vector<std::string>& names);

struct ExtractOptions {
  PictureFileFormat format = PictureFileFormat::Png;
  bool asPrinted = false;
  bool replace = false;  // files already there are refused unless this is set
};

struct ExtractResult {
  std::vector<std::filesystem::path> pictures;  // in library order
  std::vector<std::size_t> hidden;              // record numbers (from 0) left out
  // Record numbers whose names hold control characters (a line end, say), written to the
  // name list with "_" in their place so that make can read the list back.
  std::vector<std::size_t> controlsReplaced;
};

// Hidden records are left out, as the chooser never offers them. Nothing is written when
// any file to be written is already there (without `replace`).
ExtractResult ExtractLibrary(const LibraryContents& contents, LibraryKind kind, const std::filesystem::path& folder,
                             const ExtractOptions& options);

}  // namespace tagsmith::libtool
