#include "libtool/LibraryNames.h"

#include <cctype>
#include <sstream>

#include "core/Cp437.h"
#include "core/LibraryFormat.h"
#include "core/StringTools.h"
#include "libtool/LibraryFiles.h"

namespace tagsmith::libtool {
namespace {

constexpr char NumberMark = '#';
constexpr std::uintmax_t MaxNameListBytes = std::uintmax_t{16} << 20;

bool IsFill(char c) { return c == ' ' || c == '\0'; }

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

bool HasInnerNul(const std::string& record) { return TrimmedName(record).find('\0') != std::string::npos; }

std::string NameRecord(const std::string& name, char fill) {
  std::string record = name.substr(0, NameRecordBytes);
  record.resize(NameRecordBytes, fill);
  return record;
}

char FillOf(const std::string& names) {
  const std::size_t whole = names.size() / NameRecordBytes * NameRecordBytes;
  return whole > 0 && names[whole - 1] == '\0' ? '\0' : ' ';
}

void CheckNewName(const std::string& name, const std::string& source) {
  if (name.size() > NameRecordBytes) throw LibraryError(source, "name \"" + name + "\" is longer than 16 characters");
  if (NameKeyOf(name).empty()) throw LibraryError(source, "name is empty");
  if (static_cast<std::uint8_t>(name[0]) == HiddenNameMark)
    throw LibraryError(source, "name starts with byte 26 and would be hidden");
  if (name.find('\0') != std::string::npos) throw LibraryError(source, "name holds a NUL byte");
}

std::optional<std::size_t> FindGraphic(const std::vector<std::string>& records, const std::string& wanted) {
  if (wanted.size() > 1 && wanted[0] == NumberMark &&
      wanted.find_first_not_of("0123456789", 1) == std::string::npos && wanted.size() < 12) {
    const std::size_t number = std::stoul(wanted.substr(1));
    if (number < 1 || number > records.size()) return std::nullopt;
    return number - 1;
  }
  const std::string key = NameKeyOf(wanted);
  if (key.empty()) return std::nullopt;
  for (std::size_t k = 0; k < records.size(); ++k)
    if (NameKeyOf(records[k]) == key) return k;
  return std::nullopt;
}

std::string NameFromPictureFile(const std::filesystem::path& picture) {
  return Upper(picture.stem().string());
}

std::vector<std::string> ReadNameList(const std::filesystem::path& list) {
  const SmallFile file = ReadSmallFile(list, MaxNameListBytes);
  if (!file.refusal.empty()) throw LibraryError(list, file.refusal);
  std::vector<std::string> names;
  std::istringstream lines(file.bytes);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    names.push_back(line);
  }
  return names;
}

}  // namespace tagsmith::libtool
