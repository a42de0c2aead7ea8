#pragma once
// How PC attribute bytes and cells look on a terminal. Pure: no terminal is touched.
#include <cstdint>
#include <string>
#include <vector>

#include "ports/Cell.h"

namespace tagsmith {

enum class ColorDepth {
  Monochrome,  // no colour: shown as a monochrome adapter would
  Eight,       // bright foregrounds become bold
  Sixteen,
};

// Colours are terminal (ANSI) numbers, -1 for none.
struct CellStyle {
  int foreground = -1;
  int background = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  friend bool operator==(const CellStyle&, const CellStyle&) = default;
};

// The depth a terminal with this many colours (terminfo "colors"; 0 or less for none)
// is drawn in: NO_COLOR, or fewer than 8 colours, give the monochrome screen.
ColorDepth ChooseColorDepth(bool noColor, int colors);

// PC colour 0-7 to the terminal's: the two orders swap red and blue.
int AnsiColor(int pcColor);

CellStyle StyleForAttribute(std::uint8_t attribute, ColorDepth depth);

// The SGR sequence that sets exactly this style, starting from the default.
std::string SgrForStyle(const CellStyle& style);

inline constexpr int MinimumColumns = ScreenColumns;
inline constexpr int MinimumRows = 24;

bool TerminalFits(int columns, int rows);
// Screen rows a terminal of this height shows: row 25 only when there is room for it.
int VisibleRows(int terminalRows);
std::string TooSmallMessage(int columns, int rows);
// The text broken at blanks into lines of at most `width` characters (a longer word is
// cut), so a narrow window still shows all of a message.
std::vector<std::string> WrapToWidth(const std::string& text, int width);

// The first `rows` rows as text for the normal screen, each ended by a style reset and
// CR LF; glyphs as UTF-8 or, without it, as ASCII.
std::string ScreenRowsAsText(const ScreenCells& cells, int rows, bool utf8, ColorDepth depth);

}  // namespace tagsmith
