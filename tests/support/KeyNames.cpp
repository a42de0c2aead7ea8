/*
 * Turns keys into readable text for test messages by trying the most telling form first: a fixed
 * name, a function key, a scan code, a quoted character and finally the raw bytes in hex.
 */
#include "KeyNames.h"

#include <array>
#include <cstdio>
#include <utility>

namespace tagsmith::testing {

std::string KeyName(const KeyString& key) {
  static const std::array<std::pair<const KeyString*, const char*>, 16> named{{
      {&KeyEnter, "ENTER"},   {&KeyEsc, "ESC"},         {&KeySpace, "SPACE"},        {&KeyBackspace, "BACKSPACE"},
      {&KeyUp, "Up"},         {&KeyDown, "Down"},       {&KeyLeft, "Left"},          {&KeyRight, "Right"},
      {&KeyEnd, "End"},       {&KeyHome, "Home"},       {&KeyPageUp, "PageUp"},      {&KeyPageDown, "PageDown"},
      {&KeyInsert, "Insert"}, {&KeyDelete, "Delete"},   {&KeyUnknown, "unknown key"}, {&KeyNone, "no key"},
  }};
  // Comes before the general forms, which would show keys such as the space as hex.
  for (const auto& [constant, name] : named)
    if (key == *constant) return name;
  for (int n = 1; n <= 10; ++n)
    if (key == FunctionKey(n)) return "F" + std::to_string(n);
  char text[16];
  if (IsExtendedKey(key)) {
    // The cast keeps codes above 127 from printing as negative numbers.
    std::snprintf(text, sizeof text, "scan %d", static_cast<unsigned char>(key[1]));
    return text;
  }
  if (key.size() == 1 && static_cast<unsigned char>(key[0]) > 32 && static_cast<unsigned char>(key[0]) < 127)
    return "'" + key + "'";
  // Whatever is left is shown byte by byte: the two bytes 1 and 171 give "<01 AB>".
  std::string bytes;
  for (unsigned char c : key) {
    std::snprintf(text, sizeof text, "%s%02X", bytes.empty() ? "" : " ", c);
    bytes += text;
  }
  return "<" + bytes + ">";
}

std::string KeyNames(const std::vector<KeyString>& keys) {
  if (keys.empty()) return "no key";
  std::string names;
  for (const KeyString& key : keys) names += (names.empty() ? "" : " ") + KeyName(key);
  return names;
}

}  // namespace tagsmith::testing
