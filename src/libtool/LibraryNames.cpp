/*
 * Moves graphic names between their stored records, the text shown to a user and the keys they are
 * compared by. NameFromPictureFile and ReadNameList neither limit a name's length nor refuse an
 * empty one; CheckNewName does, and has to run before NameRecord, which cuts a long name silently.
 * FindGraphic, ShortenedName and the test for an empty name go through NameKeyOf, so they agree on
 * what counts as the same name.
 */
#include "libtool/LibraryNames.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <sstream>

#include "core/Cp437.h"
#include "core/LibraryFormat.h"
#include "core/StringTools.h"
#include "host/Transliteration.h"
#include "libtool/LibraryFiles.h"

namespace tagsmith::libtool {
namespace {

constexpr char NumberMark = '#';
constexpr std::uintmax_t MaxNameListBytes = std::uintmax_t{16} << 20;

bool IsFill(char c) { return c == ' ' || c == '\0'; }
// Bytes 1 to 31 and 127: the names a terminal or a text file line cannot carry. NUL has
// its own rule: it is the fill.
bool IsControl(char c) { return (c > 0 && c < ' ') || c == '\x7F'; }

}  // namespace

bool IsHiddenRecord(const std::string& record) {
  return !record.empty() && static_cast<std::uint8_t>(record.front()) == HiddenNameMark;
}

std::string TrimmedName(const std::string& record) {
  std::size_t end = record.size();
  while (end > 0 && IsFill(record[end - 1])) --end;
  return record.substr(0, end);
}

std::string ShownName(const std::string& record) {
  std::string name = TrimmedName(record);
  if (IsHiddenRecord(name)) name.erase(0, 1);
  std::string shown;
  for (char c : name) shown += Cp437ToUtf8(static_cast<std::uint8_t>(c));
  return shown;
}

// Trimming first keeps NUL fill out of the search: "AB\0\0" has no inner NUL, "A\0B" has one.
bool HasInnerNul(const std::string& record) { return TrimmedName(record).find('\0') != std::string::npos; }

std::string NameRecord(const std::string& name, char fill) {
  std::string record = name.substr(0, NameRecordBytes);
  record.resize(NameRecordBytes, fill);
  return record;
}

char FillOf(const std::string& names) {
  // 40 bytes round down to 32, so byte 31 decides and the 8 left over are ignored. Below 16 bytes
  // there is no full record, and the answer is a blank.
  const std::size_t whole = names.size() / NameRecordBytes * NameRecordBytes;
  return whole > 0 && names[whole - 1] == '\0' ? '\0' : ' ';
}

void CheckNewName(const std::string& name, const std::string& source) {
  if (name.size() > NameRecordBytes)
    throw LibraryError(source, "name \"" + Escaped(name) + "\" is longer than 16 characters");
  if (NameKeyOf(name).empty()) throw LibraryError(source, "name is empty");
  if (static_cast<std::uint8_t>(name[0]) == HiddenNameMark)
    throw LibraryError(source, "name starts with byte 26 and would be hidden");
  // IsControl leaves NUL out, so the loop below would let it pass.
  if (name.find('\0') != std::string::npos) throw LibraryError(source, "name holds a NUL byte");
  for (char c : name)
    if (IsControl(c))
      throw LibraryError(source, "name \"" + Escaped(name) + "\" holds the control character " +
                                     Escaped(std::string(1, c)) + "; a name is letters, digits, blanks and signs");
}

std::optional<std::size_t> FindGraphic(const std::vector<std::string>& records, const std::string& wanted) {
  // A mark with one to ten digits is taken as a position and never as a name: with 5 records "#5"
  // gives index 4, while "#0" and "#6" give nothing. "#12A" goes on to the name lookup.
  if (wanted.size() > 1 && wanted[0] == NumberMark &&
      wanted.find_first_not_of("0123456789", 1) == std::string::npos && wanted.size() < 12) {
    const std::size_t number = std::stoul(wanted.substr(1));
    if (number < 1 || number > records.size()) return std::nullopt;
    return number - 1;
  }
  const std::string key = NameKeyOf(wanted);
  // An empty key would otherwise match the first record that is all fill.
  if (key.empty()) return std::nullopt;
  for (std::size_t k = 0; k < records.size(); ++k)
    if (NameKeyOf(records[k]) == key) return k;
  return std::nullopt;
}

PictureName NameFromPictureFile(const std::filesystem::path& picture) {
  const std::string stem = picture.stem().string();
  std::optional<Transliterator> plain;
  try {
    plain.emplace();
  } catch (const TransliterationUnavailable&) {
    // Without it, accented letters become "_" like any other character without a plain form.
  }
  PictureName result;
  for (std::size_t at = 0; at < stem.size();) {
    const Utf8Character c = DecodeUtf8(stem, at);
    // A length of 0 marks a byte that is not UTF-8; taking one byte then keeps the loop moving.
    const std::string_view character = std::string_view(stem).substr(at, std::max<std::size_t>(c.length, 1));
    at += character.size();
    if (c.length == 1 && !IsControl(static_cast<char>(c.codePoint))) {
      result.name += character;
      continue;
    }
    std::string what;
    if (c.length == 0) {
      what = "the byte " + Escaped(character) + ", which is not UTF-8,";
    } else if (c.codePoint < 0xA0) {
      what = "the control character " + Escaped(character);
    } else if (auto replaced = plain ? plain->PlainForm(character) : std::nullopt) {
      result.name += *replaced;
      continue;
    } else {
      what = "'" + std::string(character) + "', which has no plain form,";
    }
    result.name += '_';
    result.changes.push_back(what + " became _");
  }
  // Done last so that plain forms are raised too: ß gives "ss", then "SS".
  result.name = Upper(result.name);
  return result;
}

std::string ShortenedName(const std::string& name, const std::vector<std::string>& taken) {
  std::set<std::string> keys;
  for (const std::string& other : taken) keys.insert(NameKeyOf(other));
  for (std::size_t n = 1;; ++n) {
    const std::string mark = "~" + std::to_string(n);
    // The mark takes its room from the name: "IMG_20240512_123456" keeps 14 characters before "~1"
    // but 13 before "~10". The result is not added to `taken`; a caller naming several graphics
    // must do that between calls.
    std::string candidate = name.substr(0, NameRecordBytes - mark.size());
    while (!candidate.empty() && candidate.back() == ' ') candidate.pop_back();
    candidate += mark;
    if (!keys.contains(NameKeyOf(candidate))) return candidate;
  }
}

std::vector<std::string> ReadNameList(const std::filesystem::path& list) {
  const SmallFile file = ReadSmallFile(list, MaxNameListBytes);
  if (!file.refusal.empty()) throw LibraryError(list, file.refusal);
  std::vector<std::string> names;
  std::istringstream lines(file.bytes);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // An empty line gives an empty name, so names keep the positions of their lines.
    names.push_back(line);
  }
  return names;
}

}  // namespace tagsmith::libtool
