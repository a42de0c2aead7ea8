// The label editor's text rules for lines from outside, with --cut and --transliterate.
#include "commands/TextRules.h"

#include <gtest/gtest.h>

#include <clocale>

namespace tagsmith {
namespace {

std::string Filled(const std::string& line) { return line + std::string(25 - line.size(), ' '); }

TEST(TextRules, LinesFollowTheEditorsRules) {
  struct Case {
    std::string text;
    bool cut;
    bool transliterate;
    std::string line;     // filled to 25 when there is no problem
    std::string problem;
  };
  const std::string full(24, 'w');
  const Case cases[] = {
      {"", false, false, "", ""},
      {" ~Tab-free text!", false, false, " ~Tab-free text!", ""},
      {full, false, false, full, ""},
      {full + "Z", false, false, "", "'Z' is character 25: a line holds 24 (--cut shortens long lines)"},
      {full + "Zq", true, false, full, ""},
      {"Jos\xC3\xA9", false, false, "",
       "character '\xC3\xA9' (U+00E9) cannot be printed: only characters 32 to 126 can "
       "(--transliterate turns accented letters into plain ones)"},
      {"Jos\xC3\xA9 M\xC3\xBCller \xC3\x85sa", false, true, "Jose Muller Asa", ""},
      {"Stra\xC3\x9F" "e", false, true, "Strasse", ""},
      // A combining accent has no plain form of its own: it goes, the letter stays.
      {"Jose\xCC\x81", false, true, "Jose", ""},
      // Transliteration can make a line longer; --cut then shortens it.
      {std::string(22, 'a') + "\xC3\x86\xC3\x86", false, true, "",
       "'A' is character 25: a line holds 24 (--cut shortens long lines)"},
      {std::string(22, 'a') + "\xC3\x86\xC3\x86", true, true, std::string(22, 'a') + "AE", ""},
      // What has no plain form is refused, never turned into "?".
      {"\xE6\x97\xA5", false, true, "", "character '\xE6\x97\xA5' (U+65E5) has no plain form"},
      {"a\tb", false, true, "", "character U+0009 cannot be printed: only characters 32 to 126 can"},
      {"x\x7F", false, false, "", "character U+007F cannot be printed: only characters 32 to 126 can"},
      {"caf\xE9", false, false, "", "byte 0xE9 at byte 4 is not UTF-8 text"},
      {"\xC3", true, true, "", "byte 0xC3 at byte 1 is not UTF-8 text"},
      {"\xC0\xA0", false, false, "", "byte 0xC0 at byte 1 is not UTF-8 text"},  // an overlong blank
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const LineRules rules(TextOptions{c.cut, c.transliterate});
    const CheckedLine checked = rules.Check(c.text);
    EXPECT_EQ(checked.problem, c.problem);
    if (c.problem.empty()) {
      EXPECT_EQ(checked.line, Filled(c.line));
    }
  }
}

TEST(TextRules, TransliterationLeavesTheProgramsLocaleAlone) {
  const char* before = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = before ? before : "";
  const LineRules rules(TextOptions{false, true});
  EXPECT_EQ(rules.Check("\xC3\xB1").line, Filled("n"));
  EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), saved);
}

}  // namespace
}  // namespace tagsmith
