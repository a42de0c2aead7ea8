/*
 * Checks a line of outside text against the label's rules and returns either the padded line or a
 * message about the first problem. LineRules::Check copies typed characters as they are, decodes
 * the rest as UTF-8 and, if asked, replaces them with plain forms. Length is judged last, on the
 * converted text.
 */
#include "commands/TextRules.h"

#include <cerrno>
#include <cstdio>
#include <optional>

#include "commands/LabelRecord.h"
#include "core/LabelRules.h"
#include "core/LabelStream.h"
#include "host/Transliteration.h"

namespace tagsmith {
namespace {

bool IsTyped(char c) { return IsTypedCode(static_cast<unsigned char>(c)); }

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

}  // namespace

std::string DescribeCodePoint(char32_t codePoint) {
  const std::string number = "U+" + Hex(static_cast<unsigned>(codePoint), 4);
  // Control characters are given by number only, as printing them could disturb the terminal.
  if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0)) return number;
  std::string glyph;
  if (codePoint < 0x80) {
    glyph.push_back(static_cast<char>(codePoint));
  } else if (codePoint < 0x800) {
    // Encodes the code point as UTF-8, six bits to each following byte. U+00E9 gives 0xC3 and
    // 0xA9.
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

// A nested class of its own lets the header declare it without including the host's
// transliteration header.
class LineRules::Transliterator : public tagsmith::Transliterator {};

LineRules::LineRules(TextOptions options) : options_(options) {
  // transliterator_ then stays null, which Check reads as "not asked for".
  if (!options_.transliterate) return;
  try {
    transliterator_ = std::make_unique<Transliterator>();
  } catch (const TransliterationUnavailable& error) {
    throw InputError(error.what());
  }
}

// Defined here, where Transliterator is complete, as unique_ptr needs that to delete it.
LineRules::~LineRules() = default;

CheckedLine LineRules::Check(std::string_view text) const {
  CheckedLine checked;
  std::string& line = checked.line;
  for (std::size_t at = 0; at < text.size();) {
    if (IsTyped(text[at])) {
      line.push_back(text[at++]);
      continue;
    }
    const Utf8Character decoded = DecodeUtf8(text, at);
    // Length 0 marks bytes that do not decode. The position in the message counts from 1.
    if (decoded.length == 0) {
      checked.problem = "byte 0x" + Hex(static_cast<unsigned char>(text[at]), 2) +
                        " at byte " + std::to_string(at + 1) + " is not UTF-8 text";
      return checked;
    }
    const std::string_view character = text.substr(at, decoded.length);
    // Control characters are below 0x80, so they skip this branch and get the general message
    // below.
    if (transliterator_ && decoded.codePoint >= 0x80) {
      if (auto plain = transliterator_->PlainForm(character)) {
        // The plain form is a string and may change the length, which is why the limit is tested
        // only after the loop.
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
      // Names the first character that does not fit, counted in the converted line.
      checked.problem = "'" + line.substr(TypedLineLength, 1) + "' is character " + std::to_string(TypedLineLength + 1) +
                        ": a line holds " + std::to_string(TypedLineLength) + " (--cut shortens long lines)";
      return checked;
    }
    line.resize(TypedLineLength);
  }
  // Padding comes after the length check, so the blanks it adds are never counted against the
  // limit.
  line = PadLabelLine(line);
  return checked;
}

}  // namespace tagsmith
