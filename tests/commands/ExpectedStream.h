#pragma once
// The printer bytes of labels, worked out from the byte table of a print run and the
// band rule (column byte = the 8 dots of a band's column, top dot in bit 7), so that
// tests compare against the rules rather than against the program.
#include <array>
#include <string>

#include "core/LibraryFormat.h"

namespace tagsmith::testing {

enum class Kind { Ibm, Epson };

inline std::string Header(Kind kind) {
  const std::string reset = "\x1b@";
  return reset + (kind == Kind::Ibm ? std::string("\x1b" "A\x04\x1b" "2\x1b" "5\x01") : std::string("\x1b" "A\x08"));
}

inline std::string Band(const GraphicBitmap& bitmap, int band) {
  std::string columns;
  for (int x = 0; x < 88; ++x) {
    int value = 0;
    for (int k = 0; k < 8; ++k) {
      const int row = band * 8 + k;
      const bool dot = row < 52 && (bitmap[static_cast<std::size_t>(row * 11 + x / 8)] >> (7 - x % 8)) & 1;
      if (dot) value |= 1 << (7 - k);
    }
    columns.push_back(static_cast<char>(value));
  }
  return columns;
}

// Lines as typed (at most 24 characters); each goes out filled to 25.
inline std::string Label(const GraphicBitmap& bitmap, std::array<std::string, 4> lines, Kind kind) {
  for (auto& line : lines) line.resize(25, ' ');
  const bool fourLines = lines[3].find_first_not_of(' ') != std::string::npos;
  std::string bytes;
  std::size_t next = 0;
  for (int number = 1; number <= 7; ++number) {
    bytes += std::string("\x1bL\x58\x00", 4) + Band(bitmap, number - 1);
    const bool text = fourLines ? number % 2 == 1 : number % 2 == 0;
    if (text) bytes += "\x1b" "E  " + lines[next++];
    bytes += "\r\n";
  }
  return bytes + (kind == Kind::Ibm ? "\r\r\n\r" : "\r\r\n\r\r\n");
}

}  // namespace tagsmith::testing
