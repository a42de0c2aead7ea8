#pragma once
// A key press as the program sees it: "" (no key), one character, or NUL
// followed by the key's scan code for an extended key.
#include <string>

namespace tagsmith {

using KeyString = std::string;

inline KeyString ExtendedKey(unsigned char scanCode) { return KeyString(1, '\0') + static_cast<char>(scanCode); }

inline const KeyString KeyNone;
inline const KeyString KeyEnter = "\r";
inline const KeyString KeyEsc = "\x1b";
inline const KeyString KeySpace = " ";
inline const KeyString KeyBackspace = "\b";
inline const KeyString KeyUp = ExtendedKey(72);
inline const KeyString KeyDown = ExtendedKey(80);
inline const KeyString KeyLeft = ExtendedKey(75);
inline const KeyString KeyRight = ExtendedKey(77);
inline const KeyString KeyEnd = ExtendedKey(79);
inline const KeyString KeyHome = ExtendedKey(71);
inline const KeyString KeyPageUp = ExtendedKey(73);
inline const KeyString KeyPageDown = ExtendedKey(81);
inline const KeyString KeyInsert = ExtendedKey(82);
inline const KeyString KeyDelete = ExtendedKey(83);
inline const KeyString KeyF1 = ExtendedKey(59);  // F1..F9 are scan codes 59..67
inline const KeyString KeyF5 = ExtendedKey(63);
// Taken out of the key stream once the quit key is armed; never delivered after that.
inline const KeyString KeyF10 = ExtendedKey(68);
// Any key the terminal sends that the program has no name for.
inline const KeyString KeyUnknown = ExtendedKey(255);

inline KeyString FunctionKey(int n) {  // n = 1..10
  return ExtendedKey(static_cast<unsigned char>(58 + n));
}

inline bool IsExtendedKey(const KeyString& key) { return key.size() == 2 && key[0] == '\0'; }

}  // namespace tagsmith
