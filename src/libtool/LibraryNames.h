#pragma once
// Graphic names: as stored (16-byte records, code page 437), as shown, as looked up, and
// the rules a new name must pass.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tagsmith::libtool {

bool IsHiddenRecord(const std::string& record);
// The stored bytes without their trailing blanks and NUL fill.
std::string TrimmedName(const std::string& record);
// As a terminal shows it (UTF-8), without fill and without the hidden mark.
std::string ShownName(const std::string& record);
bool HasInnerNul(const std::string& record);

// A record of exactly 16 bytes: the name filled out with `fill`.
std::string NameRecord(const std::string& name, char fill);
// The fill the records of a library use: NUL when its last full record ends in one.
char FillOf(const std::string& names);

// Throws LibraryError("SOURCE: reason") for a name longer than 16 bytes, an empty one, one
// that would be hidden, or one holding a NUL or another control character.
void CheckNewName(const std::string& name, const std::string& source);

// "#N" (counted from 1) or a name, looked up as the wizard does: the first record whose
// name matches without regard to blanks and NUL bytes.
std::optional<std::size_t> FindGraphic(const std::vector<std::string>& records, const std::string& wanted);

// A graphic named after its picture: the file name without folder and extension, in
// upper case. Accented letters become plain ones (é to e, ß to ss); control characters,
// characters with no plain form and bytes that are not UTF-8 become "_". `changes` says
// what was replaced, e.g. "the control character \x1B became _".
struct PictureName {
  std::string name;
  std::vector<std::string> changes;
};
PictureName NameFromPictureFile(const std::filesystem::path& picture);

// A name from a file name cut to 16 characters and numbered so that no name in `taken`
// (compared as the wizard compares them) has it: IMG_20240512_1~1, IMG_20240512_1~2, ...
std::string ShortenedName(const std::string& name, const std::vector<std::string>& taken);
// One name per line (a CR before the line end is dropped).
std::vector<std::string> ReadNameList(const std::filesystem::path& list);

}  // namespace tagsmith::libtool
