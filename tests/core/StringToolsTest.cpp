// The in-place text tools.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/StringTools.h"

namespace tagsmith {
namespace {

TEST(TrimBlanks, FlagsDecideWhichEndsGo) {
  const struct {
    std::string text;
    int flags;
    int length;
    std::string kept;
  } cases[] = {
      {"  AB  ", TrimTrailing, 4, "  AB"},
      {"  AB  ", TrimLeading, 4, "AB  "},
      {"  AB  ", TrimLeading | TrimTrailing, 2, "AB"},
      {"  AB  ", 0, 6, "  AB  "},
      {"    ", TrimTrailing, 0, ""},
      {"    ", TrimLeading, 0, ""},
      {"    ", 3, 0, ""},
      {"", 3, 0, ""},
      {std::string("\0\t A\x1f", 5), 3, 1, "A"},  // every code up to 32 is a blank
      {"A B", 3, 3, "A B"},
      {"!AB", TrimLeading, 3, "!AB"},  // 33 is no blank
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    const int n = TrimBlanks(text, c.flags);
    EXPECT_EQ(n, c.length) << c.text << " flags " << c.flags;
    EXPECT_EQ(text.substr(0, static_cast<std::size_t>(n)), c.kept) << c.text << " flags " << c.flags;
    EXPECT_EQ(text.size(), c.text.size()) << c.text;  // the text keeps its length
  }
}

TEST(RemoveCharAndRange, KeptCharactersCloseUpInOrder) {
  const struct {
    std::string text;
    char ch;
    int length;
    std::string kept;
  } removeChar[] = {
      {"A B C", ' ', 3, "ABC"},
      {"ABC", ' ', 3, "ABC"},
      {"", ' ', 0, ""},
      {"   ", ' ', 0, ""},
      {std::string("HE\0A\0RT", 7), '\0', 5, "HEART"},
  };
  for (const auto& c : removeChar) {
    std::string text = c.text;
    const int n = RemoveChar(text, c.ch);
    EXPECT_EQ(n, c.length) << c.text;
    EXPECT_EQ(text.substr(0, static_cast<std::size_t>(n)), c.kept) << c.text;
  }

  const struct {
    std::string text;
    std::uint8_t low, high;
    std::string kept;
  } removeRange[] = {
      {"a1b2c3", '0', '9', "abc"},
      {"abc", 'a', 'a', "bc"},
      {"\x80\xFF" "A\x7F", 0x80, 0xFF, "A\x7F"},  // codes count unsigned
      {"ABC", 'C', 'A', "ABC"},                     // an empty range removes nothing
      {"ABC", 0, 255, ""},
  };
  for (const auto& c : removeRange) {
    std::string text = c.text;
    const int n = RemoveRange(text, c.low, c.high);
    EXPECT_EQ(text.substr(0, static_cast<std::size_t>(n)), c.kept) << c.text;
  }
}

TEST(Upper, OnlyTheLettersAToZChange) {
  const struct {
    std::string text, upper;
  } cases[] = {
      {"gr1.dat", "GR1.DAT"},
      {"MiXeD", "MIXED"},
      {"az`{@[", "AZ`{@["},                // the neighbours of a, z, A and Z stay
      {"\x84\x94\x81", "\x84\x94\x81"},    // code page 437 small letters with marks stay
      {std::string("a\0b", 3), std::string("A\0B", 3)},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Upper(c.text), c.upper);
  }
}

TEST(ParseNumber, DigitsBaseSignAndSixteenBits) {
  const struct {
    std::string text;
    int base;
    int status;
    int value;
  } cases[] = {
      {"123", 10, 0, 123},     {"-123", 10, 0, -123},   {"ff", 16, 0, 255},     {"FF", 16, 0, 255},
      {"1010", 2, 0, 10},      {"65535", 10, 0, 65535}, {"65536", 10, -1, 0},   {"-32768", 10, 0, -32768},
      {"-32769", 10, -1, 0},   {"", 10, -1, 0},         {"-", 10, -1, 0},       {"12", 1, -1, 0},
      {"12", 36, -1, 0},       {"Y", 35, 0, 34},        {"2", 2, -1, 0},        {"1 2", 10, -1, 0},
      {"+1", 10, -1, 0},       {"0", 2, 0, 0},          {"100000000000000000", 2, -1, 0},
  };
  for (const auto& c : cases) {
    const ParsedNumber parsed = ParseNumber(c.text, c.base);
    EXPECT_EQ(parsed.status, c.status) << c.text << " base " << c.base;
    if (c.status == 0) {
      EXPECT_EQ(parsed.value, c.value) << c.text << " base " << c.base;
    }
  }
}

}  // namespace
}  // namespace tagsmith

namespace tagsmith {
namespace {

TEST(WithoutPassword, OnlyThePasswordOfTheAddressIsHidden) {
  const struct {
    const char* address;
    const char* shown;
  } cases[] = {
      {"ipp://user:s3cret@printer:631/ipp/print", "ipp://user:***@printer:631/ipp/print"},
      {"ipps://user:p%40ss:w@[::1]/ipp", "ipps://user:***@[::1]/ipp"},
      {"ipp://:s3cret@h/x", "ipp://:***@h/x"},
      {"ipp://user@printer/ipp/print", "ipp://user@printer/ipp/print"},
      {"ipp://printer:631/ipp/print", "ipp://printer:631/ipp/print"},
      // An '@' in the path is no user.
      {"ipp://printer/a:b@c", "ipp://printer/a:b@c"},
      {"cups:Label:Writer@x", "cups:Label:Writer@x"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutPassword(c.address), c.shown) << c.address;
}

}  // namespace
}  // namespace tagsmith
