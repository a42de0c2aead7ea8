#include "core/SearchRules.h"

#include <array>

#include "core/StringTools.h"
#include "ports/Disk.h"

namespace tagsmith {
namespace {

constexpr std::size_t PatternBaseWidth = 8;
constexpr std::size_t PatternExtensionWidth = 3;

std::array<char, PatternBaseWidth + PatternExtensionWidth> Expand(std::string_view name) {
  std::array<char, PatternBaseWidth + PatternExtensionWidth> cells;
  cells.fill(' ');
  const std::size_t dot = name.find('.');
  const auto fill = [&](std::string_view part, std::size_t first, std::size_t width) {
    for (std::size_t k = 0; k < width && k < part.size(); ++k) {
      if (part[k] == '*') {
        for (std::size_t j = k; j < width; ++j) cells[first + j] = '?';
        return;
      }
      cells[first + k] = UpperChar(part[k]);
    }
  };
  fill(name.substr(0, dot), 0, PatternBaseWidth);
  if (dot != std::string_view::npos) fill(name.substr(dot + 1), PatternBaseWidth, PatternExtensionWidth);
  return cells;
}

}  // namespace

bool MatchesSearchPattern(std::string_view pattern, std::string_view name) {
  const auto wanted = Expand(pattern);
  const auto have = Expand(name);
  for (std::size_t k = 0; k < wanted.size(); ++k)
    if (wanted[k] != '?' && wanted[k] != have[k]) return false;
  return true;
}

bool AttributesAdmitted(std::uint8_t entryAttributes, std::uint8_t mask) {
  constexpr std::uint8_t onRequest = AttrHidden | AttrSystem | AttrDirectory;
  return (entryAttributes & onRequest & ~mask) == 0;
}

}  // namespace tagsmith
