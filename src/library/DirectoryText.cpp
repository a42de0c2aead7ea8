/*
 * Takes one directory name from a line of text, quoted or bare, and gives nothing when a second
 * field follows it.
 */
#include "library/DirectoryText.h"

namespace tagsmith {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

bool OnlySpaces(std::string_view text) {
  for (char c : text)
    if (!IsSpace(c)) return false;
  return true;
}

}  // namespace

// A bare name loses the blanks around it and ends at the first comma; quotes keep both, so "A,B"
// in quotes gives A,B while bare A,B gives nothing. An empty line gives an empty name.
std::optional<std::string> ParseDirectoryText(std::string_view line) {
  std::size_t pos = 0;
  while (pos < line.size() && IsSpace(line[pos])) ++pos;
  std::string_view field;
  std::string_view rest;
  if (pos < line.size() && line[pos] == '"') {
    const std::size_t close = line.find('"', pos + 1);
    // Without a closing quote the rest of the line is the name, trailing blanks included.
    if (close == std::string_view::npos) return std::string(line.substr(pos + 1));
    field = line.substr(pos + 1, close - pos - 1);
    rest = line.substr(close + 1);
    const std::size_t comma = rest.find(',');
    if (comma != std::string_view::npos && !OnlySpaces(rest.substr(comma + 1))) return std::nullopt;
    return std::string(field);
  }
  const std::size_t comma = line.find(',', pos);
  field = line.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
  // A comma with only blanks after it is accepted.
  if (comma != std::string_view::npos && !OnlySpaces(line.substr(comma + 1))) return std::nullopt;
  while (!field.empty() && IsSpace(field.back())) field.remove_suffix(1);
  return std::string(field);
}

}  // namespace tagsmith
