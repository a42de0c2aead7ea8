#include "host/Transliteration.h"

#include <iconv.h>
#include <locale.h>

namespace tagsmith {
namespace {

// glibc's transliteration tables belong to the locale; the plain C locale has none.
constexpr const char* TranslitLocales[] = {"C.UTF-8", "C.utf8"};
constexpr const char* TranslitTarget = "ASCII//TRANSLIT";
constexpr const char* TranslitSource = "UTF-8";
// What iconv puts where it knows no plain form.
constexpr std::string_view NoPlainForm = "?";
constexpr std::size_t TranslitRoom = 16;
constexpr char FirstPlain = 32;
constexpr char LastPlain = 126;

}  // namespace

// `at` must lie inside the text, as the lead byte is read unchecked. For the bytes C3 A9 the lead
// gives 3 and the next byte 0x29, so the value is 3 * 64 + 41 = 233, with length 2.
Utf8Character DecodeUtf8(std::string_view text, std::size_t at) {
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
  // Indexed by length: the smallest value that needs that many bytes. E0 80 80 decodes to 0, below
  // 0x800, and is refused as overlong.
  static constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < Smallest[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return {};
  return {value, length};
}

struct Transliterator::State {
  locale_t locale{};
  iconv_t converter{};
};

Transliterator::Transliterator() : state_(new State) {
  for (const char* name : TranslitLocales) {
    state_->locale = newlocale(LC_CTYPE_MASK, name, locale_t{});
    if (state_->locale) break;
  }
  if (!state_->locale) {
    // The destructor does not run when a constructor throws, so each failure path frees what has
    // been acquired so far.
    delete state_;
    throw TransliterationUnavailable("--transliterate needs the C.UTF-8 locale, which this system lacks");
  }
  // uselocale changes the calling thread only. The locale must be current while iconv_open runs,
  // since glibc takes its transliteration rules from it.
  const locale_t previous = uselocale(state_->locale);
  state_->converter = iconv_open(TranslitTarget, TranslitSource);
  uselocale(previous);
  if (state_->converter == reinterpret_cast<iconv_t>(-1)) {
    freelocale(state_->locale);
    delete state_;
    throw TransliterationUnavailable("--transliterate: this system's iconv cannot transliterate to ASCII");
  }
}

Transliterator::~Transliterator() {
  iconv_close(state_->converter);
  freelocale(state_->locale);
  delete state_;
}

// The call is const but still moves the shared converter's state, so two threads must not use one
// object at the same time.
std::optional<std::string> Transliterator::PlainForm(std::string_view character) const {
  std::string input(character);
  std::string output(TranslitRoom, '\0');
  char* in = input.data();
  std::size_t inLeft = input.size();
  char* out = output.data();
  std::size_t outLeft = output.size();
  const locale_t previous = uselocale(state_->locale);
  // Puts the converter back in its initial state, so that nothing left by an earlier failed
  // conversion affects this one.
  iconv(state_->converter, nullptr, nullptr, nullptr, nullptr);
  const std::size_t result = iconv(state_->converter, &in, &inLeft, &out, &outLeft);
  uselocale(previous);
  if (result == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
  output.resize(output.size() - outLeft);
  // A real question mark ends here too, and so counts as having no plain form.
  if (output == NoPlainForm) return std::nullopt;
  for (char c : output)
    if (c < FirstPlain || c > LastPlain) return std::nullopt;
  return output;
}

}  // namespace tagsmith
