#include "commands/TextRules.h"

#include <iconv.h>
#include <locale.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "commands/LabelRecord.h"
#include "core/LabelRules.h"
#include "core/LabelStream.h"

namespace tagsmith {
namespace {

// glibc's transliteration tables belong to the locale; the plain C locale has none.
constexpr const char* TranslitLocales[] = {"C.UTF-8", "C.utf8"};
constexpr const char* TranslitTarget = "ASCII//TRANSLIT";
constexpr const char* TranslitSource = "UTF-8";
// What iconv puts where it knows no plain form.
constexpr std::string_view NoPlainForm = "?";
constexpr std::size_t TranslitRoom = 16;

bool IsTyped(char c) { return IsTypedCode(static_cast<unsigned char>(c)); }

struct Decoded {
  char32_t codePoint = 0;
  std::size_t length = 0;  // 0: not UTF-8 at this byte
};

Decoded DecodeUtf8(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length;
  char32_t value;
  if (lead < 0x80) return {lead, 1};
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07;
  } else {
    return {};
  }
  if (at + length > text.size()) return {};
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return {};
    value = (value << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and values past the last code point are not UTF-8.
  static constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < Smallest[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return {};
  return {value, length};
}

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

}  // namespace

std::string DescribeCodePoint(char32_t codePoint) {
  const std::string number = "U+" + Hex(static_cast<unsigned>(codePoint), 4);
  if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0)) return number;
  std::string glyph;
  if (codePoint < 0x80) {
    glyph.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    glyph += static_cast<char>(0xC0 | (codePoint >> 6));
    glyph += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    glyph += static_cast<char>(0xE0 | (codePoint >> 12));
    glyph += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    glyph += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    glyph += static_cast<char>(0xF0 | (codePoint >> 18));
    glyph += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    glyph += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    glyph += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
  return "'" + glyph + "' (" + number + ")";
}

// iconv's transliteration in a UTF-8 locale of our own, switched on only around each
// conversion so that nothing else in the program sees it.
class LineRules::Transliterator {
 public:
  Transliterator() {
    for (const char* name : TranslitLocales) {
      locale_ = newlocale(LC_CTYPE_MASK, name, locale_t{});
      if (locale_) break;
    }
    if (!locale_) throw InputError("--transliterate needs the C.UTF-8 locale, which this system lacks");
    const locale_t previous = uselocale(locale_);
    converter_ = iconv_open(TranslitTarget, TranslitSource);
    uselocale(previous);
    if (converter_ == reinterpret_cast<iconv_t>(-1)) {
      freelocale(locale_);
      throw InputError("--transliterate: this system's iconv cannot transliterate to ASCII");
    }
  }
  ~Transliterator() {
    iconv_close(converter_);
    freelocale(locale_);
  }
  Transliterator(const Transliterator&) = delete;
  Transliterator& operator=(const Transliterator&) = delete;

  // The plain form of one UTF-8 character (possibly empty, for a combining mark), or
  // nothing when it has none.
  std::optional<std::string> PlainForm(std::string_view character) const {
    std::string input(character);
    std::string output(TranslitRoom, '\0');
    char* in = input.data();
    std::size_t inLeft = input.size();
    char* out = output.data();
    std::size_t outLeft = output.size();
    const locale_t previous = uselocale(locale_);
    iconv(converter_, nullptr, nullptr, nullptr, nullptr);
    const std::size_t result = iconv(converter_, &in, &inLeft, &out, &outLeft);
    uselocale(previous);
    if (result == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
    output.resize(output.size() - outLeft);
    if (output == NoPlainForm) return std::nullopt;
    for (char c : output)
      if (!IsTyped(c)) return std::nullopt;
    return output;
  }

 private:
  locale_t locale_{};
  iconv_t converter_{};
};

LineRules::LineRules(TextOptions options) : options_(options) {
  if (options_.transliterate) transliterator_ = std::make_unique<Transliterator>();
}

LineRules::~LineRules() = default;

CheckedLine LineRules::Check(std::string_view text) const {
  CheckedLine checked;
  std::string& line = checked.line;
  for (std::size_t at = 0; at < text.size();) {
    if (IsTyped(text[at])) {
      line.push_back(text[at++]);
      continue;
    }
    const Decoded decoded = DecodeUtf8(text, at);
    if (decoded.length == 0) {
      checked.problem = "byte 0x" + Hex(static_cast<unsigned char>(text[at]), 2) +
                        " at byte " + std::to_string(at + 1) + " is not UTF-8 text";
      return checked;
    }
    const std::string_view character = text.substr(at, decoded.length);
    if (transliterator_ && decoded.codePoint >= 0x80) {
      if (auto plain = transliterator_->PlainForm(character)) {
        line += *plain;
        at += decoded.length;
        continue;
      }
      checked.problem = "character " + DescribeCodePoint(decoded.codePoint) + " has no plain form";
      return checked;
    }
    checked.problem = "character " + DescribeCodePoint(decoded.codePoint) +
                      " cannot be printed: only characters " + std::to_string(FirstTypedCode) + " to " +
                      std::to_string(LastTypedCode) + " can";
    if (decoded.codePoint >= 0x80) checked.problem += " (--transliterate turns accented letters into plain ones)";
    return checked;
  }
  if (line.size() > TypedLineLength) {
    if (!options_.cut) {
      checked.problem = "'" + line.substr(TypedLineLength, 1) + "' is character " + std::to_string(TypedLineLength + 1) +
                        ": a line holds " + std::to_string(TypedLineLength) + " (--cut shortens long lines)";
      return checked;
    }
    line.resize(TypedLineLength);
  }
  line = PadLabelLine(line);
  return checked;
}

}  // namespace tagsmith
