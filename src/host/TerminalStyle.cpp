/*
 * Turns PC screen cells into text with SGR colour sequences, and works out what a terminal has
 * room for. An attribute byte goes through StyleForAttribute to a CellStyle and from there through
 * SgrForStyle to an escape sequence; ScreenRowsAsText runs that path for each cell but writes a
 * sequence only where the style changes. The functions share no state but constants, so they can
 * be called in any order.
 */
#include "host/TerminalStyle.h"

#include <algorithm>

#include "core/Cp437.h"

namespace tagsmith {
namespace {

const std::string SgrReset = "\x1b[0m";
const std::string LineEnd = "\r\n";
constexpr int LightGrey = 7;
constexpr int MinimumColors = 8;
constexpr int FullColors = 16;

// The normal screen gets plain ASCII without UTF-8, so lines are drawn with - | +.
char AsciiGlyph(std::uint8_t code) {
  // The letters are those of the DEC line drawing set: q and x are the straight lines, the others
  // the corners, tees and crossing, which all become +.
  switch (Cp437LineDrawing(code)) {
    case 'q': return '-';
    case 'x': return '|';
    case 'l': case 'k': case 'm': case 'j': case 't': case 'u': case 'v': case 'w': case 'n': return '+';
    default: return Cp437ToAscii(code);
  }
}

}  // namespace

ColorDepth ChooseColorDepth(bool noColor, int colors) {
  if (noColor || colors < MinimumColors) return ColorDepth::Monochrome;
  return colors >= FullColors ? ColorDepth::Sixteen : ColorDepth::Eight;
}

// Swaps bits 0 and 2 and leaves bit 1 alone: PC blue 1 becomes 4, and PC brown 6 (binary 110)
// becomes 3 (011).
int AnsiColor(int pcColor) {
  return (pcColor & ~5) | ((pcColor & 1) << 2) | ((pcColor & 4) >> 2);
}

// Bits 0-3 are the foreground, 4-6 the background and 7 blink. Attribute 0x1E has foreground 14 on
// background 1: with sixteen colours that is 11 on 4, with eight it is 3 on 4 in bold, and in
// monochrome just bold.
CellStyle StyleForAttribute(std::uint8_t attribute, ColorDepth depth) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  CellStyle style;
  style.blink = (attribute & 0x80) != 0;
  switch (depth) {
    case ColorDepth::Monochrome:
      style.reverse = background == LightGrey;
      style.bold = (foreground & 8) != 0;
      break;
    case ColorDepth::Eight:
      style.foreground = AnsiColor(foreground & 7);
      style.background = AnsiColor(background);
      style.bold = (foreground & 8) != 0;
      break;
    case ColorDepth::Sixteen:
      style.foreground = AnsiColor(foreground & 7) + (foreground & 8);
      style.background = AnsiColor(background);
      break;
  }
  return style;
}

// The leading 0 clears whatever style came before, so only the attributes that are set need a
// code. Foreground 11 on background 4 gives ESC[0;93;44m.
std::string SgrForStyle(const CellStyle& style) {
  std::string sgr = "\x1b[0";
  if (style.bold) sgr += ";1";
  if (style.blink) sgr += ";5";
  if (style.reverse) sgr += ";7";
  if (style.foreground >= 0) {
    sgr += style.foreground >= 8 ? ";9" + std::to_string(style.foreground - 8)
                                 : ";3" + std::to_string(style.foreground);
  }
  if (style.background >= 0) sgr += ";4" + std::to_string(style.background);
  return sgr + "m";
}

bool TerminalFits(int columns, int rows) { return columns >= MinimumColumns && rows >= MinimumRows; }

int VisibleRows(int terminalRows) { return std::clamp(terminalRows, MinimumRows, ScreenRows); }

std::string TooSmallMessage(int columns, int rows) {
  return "tagsmith needs a terminal of at least " + std::to_string(MinimumColumns) + " x " +
         std::to_string(MinimumRows) + " (this one is " + std::to_string(columns) + " x " + std::to_string(rows) +
         ")";
}

// Runs of blanks shrink to one, and a width below 1 gives no lines. With width 4, "ab cdefgh i"
// becomes "ab", "cdef" and "gh i": the rest of a cut word starts a line that later words may join.
std::vector<std::string> WrapToWidth(const std::string& text, int width) {
  std::vector<std::string> lines;
  if (width < 1) return lines;
  const auto limit = static_cast<std::size_t>(width);
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    // Without a further blank, find gives npos and the minimum makes it the end of the text; `at`
    // then lands past the end and the loop stops.
    const std::size_t end = std::min(text.find(' ', at), text.size());
    std::string word = text.substr(at, end - at);
    at = end + 1;
    while (word.size() > limit) {
      if (!line.empty()) lines.push_back(std::move(line));
      // A moved-from string has no promised content, so it is cleared before it is used again.
      line.clear();
      lines.push_back(word.substr(0, limit));
      word.erase(0, limit);
    }
    if (word.empty()) continue;
    if (!line.empty() && line.size() + 1 + word.size() > limit) {
      lines.push_back(std::move(line));
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::string ScreenRowsAsText(const ScreenCells& cells, int rows, bool utf8, ColorDepth depth) {
  std::string text;
  rows = std::clamp(rows, 0, ScreenRows);
  for (int row = 0; row < rows; ++row) {
    bool first = true;
    CellStyle current;
    for (int column = 0; column < ScreenColumns; ++column) {
      const Cell& cell = cells[static_cast<std::size_t>(row * ScreenColumns + column)];
      const CellStyle style = StyleForAttribute(cell.attr, depth);
      // Each row starts with its own sequence, because the row before it ended in a reset.
      if (first || !(style == current)) text += SgrForStyle(style);
      first = false;
      current = style;
      if (utf8) {
        text += Cp437ToUtf8(cell.ch);
      } else {
        text.push_back(AsciiGlyph(cell.ch));
      }
    }
    text += SgrReset + LineEnd;
  }
  return text;
}

}  // namespace tagsmith
