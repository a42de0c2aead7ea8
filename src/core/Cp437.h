#pragma once
// Code page 437, the character set of every cell on screen, as a terminal can show it.
#include <cstdint>
#include <string>

namespace tagsmith {

// The Unicode code point of a cell's character byte (0 gives a blank).
char32_t Cp437ToUnicode(std::uint8_t code);
// The same glyph as UTF-8 bytes.
std::string Cp437ToUtf8(std::uint8_t code);
// Without Unicode: the letter of the VT100 line-drawing set ('q' horizontal line,
// 'x' vertical line, ...) that stands for the code, or '\0' when there is none.
char Cp437LineDrawing(std::uint8_t code);
// Without Unicode or line drawing: printable ASCII as itself, 0 as a blank, "?" for the rest.
char Cp437ToAscii(std::uint8_t code);

}  // namespace tagsmith
