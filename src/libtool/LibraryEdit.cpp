/*
 * Edits a library in memory, as two byte strings: record k of the names belongs to record k of the
 * graphics. Adding and removing therefore change both strings at the same index, and callers
 * should run RequireMatchingFiles first, because on files that are out of step the pairs would
 * shift. NamesForPictures supplies the names for new graphics, and RepeatedNames finds names that
 * hide one another.
 */
#include "libtool/LibraryEdit.h"

#include <map>

#include "core/StringTools.h"
#include "libtool/LibraryNames.h"

namespace fs = std::filesystem;

namespace tagsmith::libtool {

std::vector<NamedPicture> NamesForPictures(const std::vector<fs::path>& pictures, const fs::path& namesList,
                                           const std::vector<std::string>& taken) {
  std::vector<NamedPicture> named;
  if (!namesList.empty()) {
    const std::vector<std::string> names = ReadNameList(namesList);
    // Names and pictures are paired by position alone, so a differing count would give pictures
    // the wrong names. On this path `taken` plays no part.
    if (names.size() != pictures.size())
      throw LibraryError(namesList, "has " + CountOf(names.size(), "name", "names") + " for " +
                                        CountOf(pictures.size(), "image", "images"));
    for (std::size_t k = 0; k < names.size(); ++k) {
      CheckNewName(names[k], namesList.string() + " line " + std::to_string(k + 1));
      named.push_back({names[k], ""});
    }
    return named;
  }
  std::vector<PictureName> fromFiles;
  std::vector<std::string> used = taken;
  for (const fs::path& picture : pictures) {
    fromFiles.push_back(NameFromPictureFile(picture));
    // Names that already fit are all noted before any is shortened, so a shortened name cannot
    // take one that belongs to a later picture.
    if (fromFiles.back().name.size() <= NameRecordBytes) used.push_back(fromFiles.back().name);
  }
  for (std::size_t k = 0; k < pictures.size(); ++k) {
    PictureName& name = fromFiles[k];
    std::string note;
    for (const std::string& change : name.changes) note += (note.empty() ? "" : ", ") + change;
    if (name.name.size() > NameRecordBytes) {
      const std::string whole = name.name;
      name.name = ShortenedName(whole, used);
      used.push_back(name.name);
      note += std::string(note.empty() ? "" : "; ") + Escaped(whole) + " is longer than 16 characters";
    }
    // Checked only now, so that a long name is judged in its shortened form.
    CheckNewName(name.name, pictures[k].string());
    named.push_back({name.name, note.empty() ? "" : "named " + name.name + " (" + note + ")"});
  }
  return named;
}

LibraryContents BuildContents(const std::vector<NewGraphic>& graphics, LibraryKind kind, char fill) {
  LibraryContents contents;
  AppendGraphics(contents, kind, graphics, fill);
  return contents;
}

void RequireMatchingFiles(const LibraryPaths& paths, const LibraryContents& contents) {
  const std::size_t recordBytes = paths.RecordBytes();
  const std::size_t names = contents.names.size() / NameRecordBytes;
  // Equal counts are not enough, as the division hides leftovers: 70 bytes of names count as 4
  // records with 6 bytes over, and anything appended would start in the middle of a record.
  const bool whole = contents.names.size() % NameRecordBytes == 0 && contents.graphics.size() % recordBytes == 0;
  if (!whole || contents.graphics.size() / recordBytes != names)
    throw LibraryError(paths.graphicFile,
                       "its name file and graphic file do not match record for record, so it is left as it is "
                       "(tagsmith lib check tells what is wrong)");
}

void AppendGraphics(LibraryContents& contents, LibraryKind kind, const std::vector<NewGraphic>& graphics, char fill) {
  for (const NewGraphic& graphic : graphics) {
    contents.graphics += GraphicRecord(graphic.bitmap, kind);
    contents.names += NameRecord(graphic.name, fill);
  }
}

// The index counts from 0 and must exist in both strings; `kind` must be the layout the graphics
// are in. Index 2 cuts 16 name bytes at offset 32, and every later record moves down by one.
void RemoveGraphic(LibraryContents& contents, LibraryKind kind, std::size_t index) {
  const std::size_t recordBytes = kind == LibraryKind::PrintShop ? PrintShopRecordBytes : PrintMasterRecordBytes;
  contents.names.erase(index * NameRecordBytes, NameRecordBytes);
  contents.graphics.erase(index * recordBytes, recordBytes);
}

void RenameGraphic(LibraryContents& contents, std::size_t index, const std::string& name, char fill) {
  // The index must be that of an existing record, or the subtraction below wraps round. With 36
  // bytes of names, index 2 gives offset 32, and only the 4 bytes left there are replaced.
  const std::size_t offset = index * NameRecordBytes;
  // A short last record becomes a whole one.
  contents.names.replace(offset, std::min(NameRecordBytes, contents.names.size() - offset), NameRecord(name, fill));
}

std::string ConvertGraphics(const std::string& graphics, LibraryKind from, LibraryKind to) {
  const std::size_t recordBytes = from == LibraryKind::PrintShop ? PrintShopRecordBytes : PrintMasterRecordBytes;
  // Rounds up, so that a partial last graphic is converted too and keeps its place beside its
  // name.
  const std::size_t records = (graphics.size() + recordBytes - 1) / recordBytes;
  std::string converted;
  for (std::size_t n = 0; n < records; ++n) converted += GraphicRecord(BitmapAt(graphics, from, n), to);
  return converted;
}

std::vector<RepeatedName> RepeatedNames(const std::vector<std::string>& records) {
  std::vector<RepeatedName> repeats;
  std::map<std::string, std::size_t> first;
  for (std::size_t k = 0; k < records.size(); ++k) {
    const std::string key = NameKeyOf(records[k]);
    if (key.empty() || IsHiddenRecord(records[k])) continue;
    // emplace leaves an existing entry alone, so each repeat points to the first holder of the
    // name: STAR, SUN, STAR, STAR gives {2, 0} and {3, 0}. A hidden record is never entered and so
    // cannot be that first holder.
    const auto [it, isNew] = first.emplace(key, k);
    if (!isNew) repeats.push_back({k, it->second});
  }
  return repeats;
}

std::string DescribeRepeat(const std::vector<std::string>& records, const RepeatedName& repeat) {
  return "#" + std::to_string(repeat.later + 1) + " \"" + ShownName(records[repeat.later]) +
         "\" has the same name as #" + std::to_string(repeat.first + 1);
}

}  // namespace tagsmith::libtool
