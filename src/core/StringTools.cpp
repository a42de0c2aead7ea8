#include "core/StringTools.h"

#include <algorithm>
#include <vector>

namespace tagsmith {
namespace {

template <class Drop>
int RemoveWhere(std::string& text, Drop drop) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!drop(static_cast<unsigned char>(text[i]))) text[kept++] = text[i];
  return static_cast<int>(kept);
}

bool IsBlank(unsigned char c) { return c <= 32; }

}  // namespace

char UpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = UpperChar(c);
  return result;
}

int RemoveChar(std::string& text, char ch) {
  return RemoveWhere(text, [ch](unsigned char c) { return c == static_cast<unsigned char>(ch); });
}

int RemoveRange(std::string& text, std::uint8_t low, std::uint8_t high) {
  return RemoveWhere(text, [low, high](unsigned char c) { return low <= c && c <= high; });
}

int TrimBlanks(std::string& text, int flags) {
  std::size_t n = text.size();
  if (n == 0 || (flags & (TrimLeading | TrimTrailing)) == 0) return static_cast<int>(n);
  if (flags & TrimTrailing) {
    while (n > 0 && IsBlank(static_cast<unsigned char>(text[n - 1]))) --n;
    if (n == 0) return 0;
  }
  if (flags & TrimLeading) {
    std::size_t k = 0;
    while (k < n && IsBlank(static_cast<unsigned char>(text[k]))) ++k;
    if (k == n) return 0;
    for (std::size_t i = 0; i < n - k; ++i) text[i] = text[i + k];
    n -= k;
  }
  return static_cast<int>(n);
}

ParsedNumber ParseNumber(const std::string& text, int base) {
  if (base < 2 || base > 35 || text.empty()) return {};
  std::size_t pos = 0;
  const bool negative = text[0] == '-';
  if (negative) ++pos;
  if (pos == text.size()) return {};
  std::uint32_t value = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'Z') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'z') {
      digit = c - 'a' + 10;
    } else {
      return {};
    }
    if (digit >= base) return {};
    value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
    if (value > 0xFFFFu) return {};
  }
  if (negative) {
    if (value > 32768u) return {};
    return {0, -static_cast<int>(value)};
  }
  return {0, static_cast<int>(value)};
}

std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string CountOf(std::uint64_t count, std::string_view singular, std::string_view plural) {
  return std::to_string(count) + " " + std::string(count == 1 ? singular : plural);
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace tagsmith

namespace tagsmith {

std::string WithoutPassword(std::string_view address) {
  const std::size_t scheme = address.find("://");
  if (scheme == std::string_view::npos) return std::string(address);
  const std::size_t start = scheme + 3;
  const std::size_t end = std::min(address.find_first_of("/?#", start), address.size());
  const std::string_view authority = address.substr(start, end - start);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  const std::size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return std::string(address);
  return std::string(address.substr(0, start + colon + 1)) + "***" + std::string(address.substr(start + at));
}

}  // namespace tagsmith
