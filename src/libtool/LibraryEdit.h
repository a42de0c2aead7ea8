#pragma once
// Changes to a library's bytes: made from graphics, added to, taken from, renamed, and
// turned from one layout into the other. Writing them is LibraryFiles' business.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "libtool/LibraryFiles.h"

namespace tagsmith::libtool {

struct NewGraphic {
  std::string name;
  GraphicBitmap bitmap{};
};

// One name per picture: from the list file, line for line, or else from each picture's
// file name. Every name must pass CheckNewName; the list must have as many as there are
// pictures. A name from a file name that is too long is shortened, unique among the
// library's names (`taken`) and the other new ones; `note` then says so, and what else
// was replaced in it (empty: the file name as it is).
struct NamedPicture {
  std::string name;
  std::string note;
};
std::vector<NamedPicture> NamesForPictures(const std::vector<std::filesystem::path>& pictures,
                                           const std::filesystem::path& namesList,
                                           const std::vector<std::string>& taken = {});

LibraryContents BuildContents(const std::vector<NewGraphic>& graphics, LibraryKind kind, char fill);

// Refuses a library whose files do not match record for record (a short record, bytes
// left over, or counts that differ): adding or removing would pair names with the wrong
// graphics. `check` tells what is wrong.
void RequireMatchingFiles(const LibraryPaths& paths, const LibraryContents& contents);

void AppendGraphics(LibraryContents& contents, LibraryKind kind, const std::vector<NewGraphic>& graphics, char fill);
void RemoveGraphic(LibraryContents& contents, LibraryKind kind, std::size_t index);
void RenameGraphic(LibraryContents& contents, std::size_t index, const std::string& name, char fill);

// Every graphic record in the other layout, bitmaps unchanged; a short last record is
// completed with blank dots, as the wizard reads it.
std::string ConvertGraphics(const std::string& graphics, LibraryKind from, LibraryKind to);

// A record whose name an earlier record already has; the wizard only ever loads the first.
struct RepeatedName {
  std::size_t later = 0;
  std::size_t first = 0;
};
// Hidden and empty names are left out.
std::vector<RepeatedName> RepeatedNames(const std::vector<std::string>& records);
// "#7 "STAR" has the same name as #2" (numbers from 1).
std::string DescribeRepeat(const std::vector<std::string>& records, const RepeatedName& repeat);

}  // namespace tagsmith::libtool
