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

int RemoveChar(std::string& text, char ch);
int TrimBlanks(std::string& text, int flags);
int RemoveRange(std::string& text, std::uint8_t low, std::uint8_t high);

struct ParsedNumber {
  int status = -1;  // 0 on success, -1 otherwise
  int value = 0;
};
ParsedNumber ParseNumber(const std::string& text, int base);

}  // namespace tagsmith
