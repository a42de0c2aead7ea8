#pragma once
// In-place text edits: each moves the kept characters to the start and returns how
// many there are; callers take that many characters.
#include <cstdint>
#include <string>
#include <string_view>

namespace tagsmith {

inline constexpr int TrimLeading = 1;
inline constexpr int TrimTrailing = 2;

// Names are matched without regard to case: only a to z change, every other byte
// (code page 437 letters included) stays as it is.
char UpperChar(char c);
std::string Upper(std::string_view text);
std::string Lower(std::string text);

// The text without the blanks and tabs around it.
std::string Trimmed(std::string_view text);

int RemoveChar(std::string& text, char ch);
int TrimBlanks(std::string& text, int flags);
int RemoveRange(std::string& text, std::uint8_t low, std::uint8_t high);

// The fewest single-character insertions, deletions and changes that turn a into b.
std::size_t EditDistance(std::string_view a, std::string_view b);

// "1 label", "2 labels": a count and its noun, singular for one.
std::string CountOf(std::uint64_t count, std::string_view singular, std::string_view plural);

struct ParsedNumber {
  int status = -1;  // 0 on success, -1 otherwise
  int value = 0;
};
ParsedNumber ParseNumber(const std::string& text, int base);

}  // namespace tagsmith

namespace tagsmith {

// A printer address as it may be shown or logged: the password of
// "ipp://user:password@host/..." as "***", everything else as it is.
std::string WithoutPassword(std::string_view address);

}  // namespace tagsmith
