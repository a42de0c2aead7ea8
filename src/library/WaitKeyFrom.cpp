#include "library/WaitKeyFrom.h"

namespace tagsmith {

char WaitKeyFrom(Console& console, std::string_view allowed) {
  for (;;) {
    const KeyString key = console.PollKey();
    if (key.empty() || IsExtendedKey(key)) continue;
    char c = key[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (allowed.empty() || allowed.find(c) != std::string_view::npos) return c;
  }
}

}  // namespace tagsmith
