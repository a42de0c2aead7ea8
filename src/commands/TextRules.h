#pragma once
// The label editor's rules for a line of text (core/LabelRules.h), for text that comes
// from outside: at most 24 characters, codes 32 to 126 only. UTF-8 input is read as such, so a problem
// names the character the user sees.
#include <memory>
#include <string>
#include <string_view>

namespace tagsmith {


struct TextOptions {
  bool cut = false;            // shorten long lines instead of refusing them
  bool transliterate = false;  // accented letters to their plain forms
};

struct CheckedLine {
  std::string line;     // the line as the label stream sends it (25 characters)
  std::string problem;  // empty when the text follows the rules
};

class LineRules {
 public:
  // Throws InputError when transliteration is asked for but the host cannot do it.
  explicit LineRules(TextOptions options);
  ~LineRules();
  LineRules(const LineRules&) = delete;
  LineRules& operator=(const LineRules&) = delete;

  CheckedLine Check(std::string_view text) const;

 private:
  class Transliterator;
  TextOptions options_;
  std::unique_ptr<Transliterator> transliterator_;
};

// How a character is named in a message: 'é' (U+00E9), or U+000A for a control.
std::string DescribeCodePoint(char32_t codePoint);

}  // namespace tagsmith
