/*
 * Polls the console until an allowed key comes; keys are compared in upper case, so letters in
 * `allowed` must be capitals.
 */
#include "library/WaitKeyFrom.h"

#include "core/StringTools.h"

namespace tagsmith {

char WaitKeyFrom(Console& console, std::string_view allowed) {
  for (;;) {
    const KeyString key = console.PollKey();
    if (key.empty() || IsExtendedKey(key)) continue;
    const char c = UpperChar(key[0]);
    if (allowed.empty() || allowed.find(c) != std::string_view::npos) return c;
  }
}

}  // namespace tagsmith
