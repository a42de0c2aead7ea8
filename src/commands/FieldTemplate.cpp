/*
 * Turns an option's text into literal and column parts once, then joins them anew for each row.
 * The constructor does the parsing and the checking, so a bad brace or an unknown column stops
 * with InputError before any row is expanded. Columns are kept as header indexes, and Expand must
 * therefore get its fields in the order of that header.
 */
#include "commands/FieldTemplate.h"

#include <optional>

#include "commands/LabelRecord.h"
#include "core/StringTools.h"

namespace tagsmith {
namespace {

// An exact match anywhere in the header wins over an earlier one in other case: with the columns
// City and city, "city" gives 1, while "CITY" gives 0.
std::optional<std::size_t> FindColumn(const std::string& name, const std::vector<std::string>& header) {
  for (std::size_t k = 0; k < header.size(); ++k)
    if (Trimmed(header[k]) == name) return k;
  for (std::size_t k = 0; k < header.size(); ++k)
    if (Lower(Trimmed(header[k])) == Lower(name)) return k;
  return std::nullopt;
}

std::string UnknownColumn(const std::string& name, const std::vector<std::string>& header, const std::string& option,
                          const std::string& listName) {
  std::string text = option + ": " + listName + " has no column '" + name + "'; its columns:";
  std::size_t closest = 0;
  std::size_t best = std::string::npos;
  for (std::size_t k = 0; k < header.size(); ++k) {
    text += (k ? ", " : " ") + Trimmed(header[k]);
    const std::size_t distance = EditDistance(Lower(name), Lower(Trimmed(header[k])));
    // The strict comparison keeps the leftmost of equally close columns.
    if (distance < best) best = distance, closest = k;
  }
  if (!header.empty()) text += "; the closest: " + Trimmed(header[closest]);
  return text;
}

}  // namespace

bool FieldTemplate::Names(std::string_view text) { return text.find_first_of("{}") != std::string_view::npos; }

FieldTemplate::FieldTemplate(std::string_view text, const std::vector<std::string>& header, const std::string& option,
                             const std::string& listName) {
  std::string literal;
  const auto flush = [&] {
    if (!literal.empty()) parts_.push_back({literal, 0, false});
    literal.clear();
  };
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    // Doubled braces are taken before single ones are judged, so "{{City}}" becomes the plain text
    // "{City}" and names no column.
    if ((c == '{' || c == '}') && at + 1 < text.size() && text[at + 1] == c) {
      literal.push_back(c);
      ++at;
      continue;
    }
    if (c == '}') throw InputError(option + ": a '}' without its '{' (write }} for a brace in the text)");
    if (c != '{') {
      literal.push_back(c);
      continue;
    }
    const std::size_t close = text.find('}', at + 1);
    if (close == std::string_view::npos)
      throw InputError(option + ": a '{' without its '}' (write {{ for a brace in the text)");
    const std::string name = Trimmed(text.substr(at + 1, close - at - 1));
    const auto column = FindColumn(name, header);
    if (!column) throw InputError(UnknownColumn(name, header, option, listName));
    flush();
    parts_.push_back({"", *column, true});
    columns_.push_back(*column);
    // Stops on the closing brace; the loop's own step then moves past it.
    at = close;
  }
  flush();
}

std::string FieldTemplate::Expand(const std::vector<std::string>& fields) const {
  std::string text;
  for (const Part& part : parts_) {
    // A row shorter than the header adds nothing for the columns it lacks.
    if (!part.isColumn) text += part.text;
    else if (part.column < fields.size()) text += fields[part.column];
  }
  return text;
}

}  // namespace tagsmith
