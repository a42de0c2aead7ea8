// The drive and directory step's line parse and key wait.
#include <gtest/gtest.h>

#include "Harness.h"
#include "KeyNames.h"
#include "library/DirectoryText.h"
#include "library/WaitKeyFrom.h"

namespace tagsmith {
namespace {

TEST(ParseDirectoryText, OneFieldOrRedo) {
  const struct {
    std::string line;
    std::optional<std::string> field;
  } cases[] = {
      {"", ""},
      {"GRAPHICS", "GRAPHICS"},
      {"  \t GRAPHICS  ", "GRAPHICS"},
      {"PS\\LIBS", "PS\\LIBS"},
      {"MY DIR", "MY DIR"},
      {"\"  SPACED  \"", "  SPACED  "},
      {"  \"A,B\"", "A,B"},     // a comma inside quotes is part of the field
      {"\"OPEN", "OPEN"},       // no closing quote: to the end of the line
      {"A,B", std::nullopt},
      {"A , B", std::nullopt},
      {"\"A\",B", std::nullopt},
      {"A,", "A"},              // nothing follows the comma: still one field
      {"A,  ", "A"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDirectoryText(c.line), c.field) << c.line;
}

TEST(WaitKeyFrom, SkipsWhatIsNotAllowed) {
  const std::string driveKeys = "ABCDE\r";
  const struct {
    std::vector<KeyString> keys;
    std::string allowed;
    char result;
  } cases[] = {
      {{"F", "1", KeyEsc, KeyUp, KeyF1, "c"}, driveKeys, 'C'},
      {{"\x03", KeySpace, KeyEnter}, driveKeys, '\r'},  // Ctrl-C is a key like any other
      {{KeyLeft, KeyHome, "z"}, "", 'Z'},               // empty set: the first ordinary key
      {{KeyEsc}, "", '\x1b'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::KeyNames(c.keys) + " from \"" + c.allowed + "\"");
    testing::Harness h;
    for (const auto& key : c.keys) h.terminal.Type(key);
    EXPECT_EQ(WaitKeyFrom(h.console(), c.allowed), c.result);
    EXPECT_THROW(h.console().PollKey(), testing::ScriptExhausted);  // it took no key past the answer
  }
}

TEST(WaitKeyFrom, F10DoesNotEndTheWait) {
  testing::Harness h;
  h.console().ArmQuitKey();
  h.terminal.Type({KeyF10, "x", "b"});
  EXPECT_EQ(WaitKeyFrom(h.console(), "ABCDE\r"), 'B');
  EXPECT_TRUE(h.console().QuitRequested());
}

}  // namespace
}  // namespace tagsmith
