// Glyphs and colours as the terminal shows them, and the rules for its size.
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "core/Cp437.h"
#include "host/TerminalStyle.h"

namespace tagsmith {
namespace {

// Checks the conversions from screen codes and attribute bytes to terminal output, from single
// glyphs up to whole rows. The Cp437 tests fix the Unicode form of a code and its fallbacks, and
// the style tests take an attribute to a CellStyle and a CellStyle to its escape sequence. The
// size tests cover the smallest window, the rows shown and the wrapped message. The last test
// joins glyphs and styles in ScreenRowsAsText. No test leaves state behind for another.
TEST(Cp437, GlyphsTheProgramDraws) {
  const struct {
    int code;
    char32_t unicode;
    const char* utf8;
  } cases[] = {
      {0, U' ', " "},         {1, U'☺', "\xE2\x98\xBA"}, {24, U'↑', "\xE2\x86\x91"}, {25, U'↓', "\xE2\x86\x93"},
      {26, U'→', "\xE2\x86\x92"}, {27, U'←', "\xE2\x86\x90"}, {65, U'A', "A"},      {127, U'⌂', "\xE2\x8C\x82"},
      {171, U'½', "\xC2\xBD"}, {196, U'─', "\xE2\x94\x80"}, {201, U'╔', "\xE2\x95\x94"}, {205, U'═', "\xE2\x95\x90"},
      {219, U'█', "\xE2\x96\x88"}, {255, U'\u00A0', "\xC2\xA0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<std::uint32_t>(Cp437ToUnicode(static_cast<std::uint8_t>(c.code))),
              static_cast<std::uint32_t>(c.unicode))
        << c.code;
    EXPECT_EQ(Cp437ToUtf8(static_cast<std::uint8_t>(c.code)), c.utf8) << c.code;
  }
}

TEST(Cp437, EveryCodeHasAGlyphOfItsOwn) {
  std::set<std::uint32_t> seen;
  // Starts at 1 because code 0 is drawn as a blank, the same glyph as code 32, and would count as
  // a repeat.
  for (int code = 1; code < 256; ++code) {
    const auto unicode = static_cast<std::uint32_t>(Cp437ToUnicode(static_cast<std::uint8_t>(code)));
    EXPECT_TRUE(seen.insert(unicode).second) << "code " << code << " repeats U+" << std::hex << unicode;
    if (code >= 32 && code < 127) {
      EXPECT_EQ(unicode, static_cast<std::uint32_t>(code)) << "code " << code;
    } else {
      // Code 127 belongs here too, as it becomes U+2302 and not the DEL control. Code 255 gives
      // U+00A0, exactly the bound.
      EXPECT_GE(unicode, 0xA0u) << "code " << code << " would be a control";
    }
  }
}

TEST(Cp437, WithoutUnicodeLinesUseLineDrawingAndTheRestIsAsciiOrQuestionMark) {
  const struct {
    int code;
    // A letter in the terminal's line-drawing character set, or NUL where that set is not used for
    // the code. Single and double lines share letters: 196 and 205 both give 'q'.
    char lineDrawing;
    char ascii;
  } cases[] = {
      {196, 'q', '?'}, {205, 'q', '?'}, {179, 'x', '?'}, {186, 'x', '?'}, {201, 'l', '?'}, {187, 'k', '?'},
      {200, 'm', '?'}, {188, 'j', '?'}, {218, 'l', '?'}, {217, 'j', '?'}, {197, 'n', '?'}, {219, '0', '?'},
      {65, '\0', 'A'}, {0, '\0', ' '},  {1, '\0', '?'},  {171, '\0', '?'}, {127, '\0', '?'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp437LineDrawing(static_cast<std::uint8_t>(c.code)), c.lineDrawing) << c.code;
    EXPECT_EQ(Cp437ToAscii(static_cast<std::uint8_t>(c.code)), c.ascii) << c.code;
  }
}

TEST(TerminalStyle, PcColoursSwapRedAndBlue) {
  // PC colours count blue as 1 and red as 4, ANSI the reverse, with green 2 in both. So PC 3, blue
  // and green, becomes 4 + 2 = 6, while 0, 2, 5 and 7 stay as they are.
  const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int pc = 0; pc < 8; ++pc) EXPECT_EQ(AnsiColor(pc), ansi[pc]) << pc;
}

TEST(TerminalStyle, AttributesOnEachKindOfDisplay) {
  const struct {
    int attribute;
    ColorDepth depth;
    // Attribute 30 is 0x1E: background 1 becomes ANSI 4, foreground 14 is bright 6 and becomes 3 +
    // 8 = 11. With eight colours the brightness turns into bold, leaving 3. Bit 7 is blink, so 158
    // (0x9E) is the same pair blinking. Monochrome has no colours, written as -1, and shows the
    // light grey background of 112 as reverse.
    CellStyle style;  // foreground, background, bold, blink, reverse
  } cases[] = {
      {30, ColorDepth::Sixteen, {11, 4, false, false, false}},  // yellow on blue
      {30, ColorDepth::Eight, {3, 4, true, false, false}},
      {30, ColorDepth::Monochrome, {-1, -1, true, false, false}},
      {23, ColorDepth::Sixteen, {7, 4, false, false, false}},   // light grey on blue
      {23, ColorDepth::Monochrome, {-1, -1, false, false, false}},
      {27, ColorDepth::Sixteen, {14, 4, false, false, false}},  // light cyan on blue
      {112, ColorDepth::Sixteen, {0, 7, false, false, false}},  // black on light grey
      {112, ColorDepth::Monochrome, {-1, -1, false, false, true}},
      {113, ColorDepth::Sixteen, {4, 7, false, false, false}},  // blue on light grey
      {0x7F, ColorDepth::Monochrome, {-1, -1, true, false, true}},
      {158, ColorDepth::Sixteen, {11, 4, false, true, false}},  // blinking yellow on blue
      {158, ColorDepth::Eight, {3, 4, true, true, false}},
      {158, ColorDepth::Monochrome, {-1, -1, true, true, false}},
      {0x47, ColorDepth::Sixteen, {7, 1, false, false, false}},  // light grey on red
      {0x4F, ColorDepth::Eight, {7, 1, true, false, false}},
      {0x0C, ColorDepth::Sixteen, {9, 0, false, false, false}},  // light red on black
      {0x0E, ColorDepth::Monochrome, {-1, -1, true, false, false}},
  };
  for (const auto& c : cases) {
    const CellStyle got = StyleForAttribute(static_cast<std::uint8_t>(c.attribute), c.depth);
    EXPECT_EQ(got, c.style) << "attribute " << c.attribute << " depth " << static_cast<int>(c.depth) << ": fg "
                            << got.foreground << " bg " << got.background << " bold " << got.bold << " blink "
                            << got.blink << " reverse " << got.reverse;
  }
}

TEST(TerminalStyle, SgrSequences) {
  // Foregrounds from 8 up use the bright range, 90 + (11 - 8) = 93; backgrounds are 40 + 4 = 44.
  // The leading 0 clears whatever style came before.
  EXPECT_EQ(SgrForStyle({11, 4, false, false, false}), "\x1b[0;93;44m");
  EXPECT_EQ(SgrForStyle({3, 4, true, true, false}), "\x1b[0;1;5;33;44m");
  EXPECT_EQ(SgrForStyle({-1, -1, true, false, true}), "\x1b[0;1;7m");
  // A default CellStyle has no colours and no flags, so only the reset remains.
  EXPECT_EQ(SgrForStyle({}), "\x1b[0m");
}

TEST(TerminalSize, EightyByTwentyFourIsEnoughAndRowTwentyFiveNeedsRoom) {
  EXPECT_TRUE(TerminalFits(80, 24));
  EXPECT_TRUE(TerminalFits(132, 50));
  EXPECT_FALSE(TerminalFits(79, 24));
  EXPECT_FALSE(TerminalFits(80, 23));
  // A 24-line window loses the last screen row; beyond 25 lines the count stays at the screen's
  // own 25 rows.
  EXPECT_EQ(VisibleRows(24), 24);
  EXPECT_EQ(VisibleRows(25), 25);
  EXPECT_EQ(VisibleRows(60), 25);
  EXPECT_EQ(TooSmallMessage(72, 20), "tagsmith needs a terminal of at least 80 x 24 (this one is 72 x 20)");
}

TEST(TerminalSize, MessageWrapsAtBlanksToTheWindowWidth) {
  const std::string message = TooSmallMessage(40, 10);
  // The first line is exactly 40 characters, so the full width may be used, and the blank at the
  // break is dropped.
  EXPECT_EQ(WrapToWidth(message, 40),
            (std::vector<std::string>{"tagsmith needs a terminal of at least 80", "x 24 (this one is 40 x 10)"}));
  EXPECT_EQ(WrapToWidth(message, 80), std::vector<std::string>{message});
  // Both blanks at the first break vanish. "cdefgh" is wider than 4, so it is cut after four
  // letters and its rest shares a line with the next word.
  EXPECT_EQ(WrapToWidth("ab  cdefgh i", 4), (std::vector<std::string>{"ab", "cdef", "gh i"}));
  // No character fits in a width of zero, so the result is empty.
  EXPECT_TRUE(WrapToWidth("abc", 0).empty());
}

TEST(ScreenRowsAsText, RowsKeepTheirGlyphsAndColours) {
  ScreenCells cells{};
  for (auto& cell : cells) cell = Cell{' ', 0x1E};
  cells[0] = Cell{201, 0x1E};
  cells[1] = Cell{'A', 0x1F};
  // Cells run row by row, so this is the first cell of the second row.
  cells[ScreenColumns] = Cell{171, 0x1E};

  const std::string utf8 = ScreenRowsAsText(cells, 24, true, ColorDepth::Sixteen);
  // A sequence is written only where the style changes: one for the corner, one for the A (0x1F,
  // bright white, 97), one for the 78 blanks that fill the 80 columns.
  const std::string firstRow = "\x1b[0;93;44m\xE2\x95\x94\x1b[0;97;44mA\x1b[0;93;44m" + std::string(78, ' ') + "\x1b[0m\r\n";
  EXPECT_EQ(utf8.substr(0, firstRow.size()), firstRow);
  // The reset that ended the first row means the colours must be sent again, though the attribute
  // is the same.
  const std::string secondRowStart = "\x1b[0;93;44m\xC2\xBD ";
  EXPECT_EQ(utf8.substr(firstRow.size(), secondRowStart.size()), secondRowStart);

  std::size_t lines = 0;
  for (std::size_t at = utf8.find("\r\n"); at != std::string::npos; at = utf8.find("\r\n", at + 1)) ++lines;
  EXPECT_EQ(lines, 24u);
  const std::string blankRow = "\x1b[0;93;44m" + std::string(80, ' ') + "\x1b[0m\r\n";
  // One more row only appends to the text; the rows before it do not change.
  EXPECT_EQ(ScreenRowsAsText(cells, 25, true, ColorDepth::Sixteen), utf8 + blankRow);

  const std::string ascii = ScreenRowsAsText(cells, 1, false, ColorDepth::Monochrome);
  // In monochrome 0x1E and 0x1F are both plain bold, so one sequence serves the whole row: styles
  // are compared, not attributes. The corner comes out as '+', not the '?' that Cp437ToAscii gives
  // for 201.
  EXPECT_EQ(ascii, "\x1b[0;1m+A" + std::string(78, ' ') + "\x1b[0m\r\n");
}

}  // namespace
}  // namespace tagsmith
