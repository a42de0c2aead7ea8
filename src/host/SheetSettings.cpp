/*
 * Turns an offset text into two signed lengths in hundredths of a millimetre. The text is split at
 * its first comma and each half is parsed on its own; the size limit is applied only after both
 * parse, so a malformed text and an oversized one give different reasons.
 */
#include "host/SheetSettings.h"

#include <charconv>
#include <cmath>

namespace tagsmith {
namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<double> Length(std::string_view text) {
  text = Trimmed(text);
  double unit = 0;
  if (text.ends_with("mm")) unit = 100;
  else if (text.ends_with("in")) unit = 2540;
  if (unit != 0) text.remove_suffix(2);
  text = Trimmed(text);
  // from_chars takes a minus sign but no plus, so a plus is dropped here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text, so a second comma is refused.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  if (unit == 0 && value != 0) return std::nullopt;
  // "-0.02in" gives -0.02 * 2540 = -50.8; a bare "0" gives 0.
  return value * unit;
}

}  // namespace

std::optional<std::pair<double, double>> ParseSheetOffset(std::string_view text, std::string& why) {
  const std::string shown(text);
  const std::size_t comma = text.find(',');
  const auto x = comma == std::string_view::npos ? std::nullopt : Length(text.substr(0, comma));
  const auto y = comma == std::string_view::npos ? std::nullopt : Length(text.substr(comma + 1));
  if (!x || !y) {
    why = "the offset must be X,Y, each in mm or in, such as 1.5mm,-0.02in (got '" + shown + "')";
    return std::nullopt;
  }
  if (std::abs(*x) > LargestOffsetHundredths || std::abs(*y) > LargestOffsetHundredths) {
    why = "the offset may move a label at most 25.4mm (1in) either way (got '" + shown + "')";
    return std::nullopt;
  }
  return std::make_pair(*x, *y);
}

}  // namespace tagsmith
