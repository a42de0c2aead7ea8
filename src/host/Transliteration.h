#pragma once
// Plain forms of accented letters (é to e, ß to ss) by the host's iconv, and the UTF-8
// reading that finds the characters to look up.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tagsmith {

struct Utf8Character {
  char32_t codePoint = 0;
  std::size_t length = 0;  // 0: not UTF-8 at this byte
};
// The character that starts at byte `at` of the text (overlong forms, surrogates and
// values past U+10FFFF are not UTF-8).
Utf8Character DecodeUtf8(std::string_view text, std::size_t at);

// iconv's transliteration in a UTF-8 locale of its own, switched on only around each
// conversion so that nothing else in the program sees it.
class Transliterator {
 public:
  // Throws TransliterationUnavailable when the host cannot transliterate.
  Transliterator();
  ~Transliterator();
  Transliterator(const Transliterator&) = delete;
  Transliterator& operator=(const Transliterator&) = delete;

  // The plain form of one UTF-8 character in characters 32 to 126 (possibly empty, for
  // a combining mark), or nothing when it has none.
  std::optional<std::string> PlainForm(std::string_view character) const;

 private:
  struct State;
  State* state_;
};

struct TransliterationUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace tagsmith
