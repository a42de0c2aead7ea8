/*
 * Builds a 256-entry table of 12 by 9 dot glyphs from text pictures, accent overlays, box arm
 * descriptions and fill patterns, and hands out references into it. The table is made once, on the
 * first call to DraftGlyph or PlaceholderGlyph, and is not changed afterwards. Its constructor
 * paints the plain letters first, because the accented ones start as copies of them. Every dot of
 * the table goes through SetDot, which maps a column to its bit and drops what falls outside the
 * cell. ItalicOf works apart from the table and returns a changed copy of the glyph it is given.
 */
#include "render/DraftFont.h"

#include <string_view>

namespace tagsmith::render {
namespace {

// Pictures are drawn on a grid of 5 (at most 6) columns that land on the odd dot columns
// 1, 3, ... 11, one word per dot row from the top, '#' a dot; missing rows are blank.
struct Picture {
  int code;
  std::string_view rows;
};

// The underscore uses six columns, so its dots run from column 1 to 11 and meet those of the next
// cell at the same spacing of two.
constexpr Picture AsciiPictures[] = {
    {' ', ""},
    {'!', "..#.. ..#.. ..#.. ..#.. ..#.. ..... ..#.."},
    {'"', ".#.#. .#.#. .#.#."},
    {'#', ".#.#. .#.#. ##### .#.#. ##### .#.#. .#.#."},
    {'$', "..#.. .#### #.#.. .###. ..#.# ####. ..#.."},
    {'%', "##... ##..# ...#. ..#.. .#... #..## ...##"},
    {'&', ".##.. #..#. #.#.. .#... #.#.# #..#. .##.#"},
    {'\'', "..#.. ..#.. .#..."},
    {'(', "...#. ..#.. .#... .#... .#... ..#.. ...#."},
    {')', ".#... ..#.. ...#. ...#. ...#. ..#.. .#..."},
    {'*', "..... ..#.. #.#.# .###. #.#.# ..#.. ....."},
    {'+', "..... ..#.. ..#.. ##### ..#.. ..#.. ....."},
    {',', "..... ..... ..... ..... ..... .##.. ..#.. .#..."},
    {'-', "..... ..... ..... ##### ..... ..... ....."},
    {'.', "..... ..... ..... ..... ..... .##.. .##.."},
    {'/', "..... ....# ...#. ..#.. .#... #.... ....."},
    {'0', ".###. #...# #..## #.#.# ##..# #...# .###."},
    {'1', "..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###."},
    {'2', ".###. #...# ....# ...#. ..#.. .#... #####"},
    {'3', "##### ...#. ..#.. ...#. ....# #...# .###."},
    {'4', "...#. ..##. .#.#. #..#. ##### ...#. ...#."},
    {'5', "##### #.... ####. ....# ....# #...# .###."},
    {'6', "..##. .#... #.... ####. #...# #...# .###."},
    {'7', "##### ....# ...#. ..#.. .#... .#... .#..."},
    {'8', ".###. #...# #...# .###. #...# #...# .###."},
    {'9', ".###. #...# #...# .#### ....# ...#. .##.."},
    {':', "..... .##.. .##.. ..... .##.. .##.. ....."},
    {';', "..... .##.. .##.. ..... .##.. ..#.. .#..."},
    {'<', "...#. ..#.. .#... #.... .#... ..#.. ...#."},
    {'=', "..... ..... ##### ..... ##### ..... ....."},
    {'>', ".#... ..#.. ...#. ....# ...#. ..#.. .#..."},
    {'?', ".###. #...# ....# ...#. ..#.. ..... ..#.."},
    {'@', ".###. #...# ....# .##.# #.#.# #.#.# .###."},
    {'A', ".###. #...# #...# ##### #...# #...# #...#"},
    {'B', "####. #...# #...# ####. #...# #...# ####."},
    {'C', ".###. #...# #.... #.... #.... #...# .###."},
    {'D', "###.. #..#. #...# #...# #...# #..#. ###.."},
    {'E', "##### #.... #.... ####. #.... #.... #####"},
    {'F', "##### #.... #.... ####. #.... #.... #...."},
    {'G', ".###. #...# #.... #.### #...# #...# .####"},
    {'H', "#...# #...# #...# ##### #...# #...# #...#"},
    {'I', ".###. ..#.. ..#.. ..#.. ..#.. ..#.. .###."},
    {'J', "..### ...#. ...#. ...#. ...#. #..#. .##.."},
    {'K', "#...# #..#. #.#.. ##... #.#.. #..#. #...#"},
    {'L', "#.... #.... #.... #.... #.... #.... #####"},
    {'M', "#...# ##.## #.#.# #.#.# #...# #...# #...#"},
    {'N', "#...# #...# ##..# #.#.# #..## #...# #...#"},
    {'O', ".###. #...# #...# #...# #...# #...# .###."},
    {'P', "####. #...# #...# ####. #.... #.... #...."},
    {'Q', ".###. #...# #...# #...# #.#.# #..#. .##.#"},
    {'R', "####. #...# #...# ####. #.#.. #..#. #...#"},
    {'S', ".#### #.... #.... .###. ....# ....# ####."},
    {'T', "##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#.."},
    {'U', "#...# #...# #...# #...# #...# #...# .###."},
    {'V', "#...# #...# #...# #...# #...# .#.#. ..#.."},
    {'W', "#...# #...# #...# #.#.# #.#.# #.#.# .#.#."},
    {'X', "#...# #...# .#.#. ..#.. .#.#. #...# #...#"},
    {'Y', "#...# #...# .#.#. ..#.. ..#.. ..#.. ..#.."},
    {'Z', "##### ....# ...#. ..#.. .#... #.... #####"},
    {'[', ".###. .#... .#... .#... .#... .#... .###."},
    {'\\', "..... #.... .#... ..#.. ...#. ....# ....."},
    {']', ".###. ...#. ...#. ...#. ...#. ...#. .###."},
    {'^', "..#.. .#.#. #...#"},
    {'_', "...... ...... ...... ...... ...... ...... ...... ...... ######"},
    {'`', ".#... ..#.. ...#."},
    {'a', "..... ..... .###. ....# .#### #...# .####"},
    {'b', "#.... #.... #.##. ##..# #...# #...# ####."},
    {'c', "..... ..... .###. #.... #.... #...# .###."},
    {'d', "....# ....# .##.# #..## #...# #...# .####"},
    {'e', "..... ..... .###. #...# ##### #.... .###."},
    {'f', "..##. .#..# .#... ###.. .#... .#... .#..."},
    {'g', "..... ..... .#### #...# #...# #...# .#### ....# .###."},
    {'h', "#.... #.... #.##. ##..# #...# #...# #...#"},
    {'i', "..#.. ..... .##.. ..#.. ..#.. ..#.. .###."},
    {'j', "...#. ..... ..##. ...#. ...#. ...#. ...#. #..#. .##.."},
    {'k', "#.... #.... #..#. #.#.. ##... #.#.. #..#."},
    {'l', ".##.. ..#.. ..#.. ..#.. ..#.. ..#.. .###."},
    {'m', "..... ..... ##.#. #.#.# #.#.# #.#.# #.#.#"},
    {'n', "..... ..... #.##. ##..# #...# #...# #...#"},
    {'o', "..... ..... .###. #...# #...# #...# .###."},
    {'p', "..... ..... ####. #...# #...# #...# ####. #.... #...."},
    {'q', "..... ..... .#### #...# #...# #...# .#### ....# ....#"},
    {'r', "..... ..... #.##. ##..# #.... #.... #...."},
    {'s', "..... ..... .#### #.... .###. ....# ####."},
    {'t', ".#... .#... ###.. .#... .#... .#..# ..##."},
    {'u', "..... ..... #...# #...# #...# #..## .##.#"},
    {'v', "..... ..... #...# #...# #...# .#.#. ..#.."},
    {'w', "..... ..... #...# #...# #.#.# #.#.# .#.#."},
    {'x', "..... ..... #...# .#.#. ..#.. .#.#. #...#"},
    {'y', "..... ..... #...# #...# #...# #...# .#### ....# .###."},
    {'z', "..... ..... ##### ...#. ..#.. .#... #####"},
    {'{', "...#. ..#.. ..#.. .#... ..#.. ..#.. ...#."},
    {'|', "..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ..#.."},
    {'}', ".#... ..#.. ..#.. ...#. ..#.. ..#.. .#..."},
    {'~', "..... ..... .#... #.#.# ...#."},
};

// The upper half of code page 437 that is drawn by hand; accented small letters, box
// drawing and blocks are built further down.
constexpr Picture UpperPictures[] = {
    {0x80, ".###. #...# #.... #.... #.... #...# .###. ..#.. .##.."},  // C cedilla
    {0x8E, ".#.#. ..... .###. #...# ##### #...# #...#"},              // A diaeresis
    {0x8F, ".###. .#.#. .###. #...# ##### #...# #...#"},              // A ring
    {0x90, "...#. ..#.. ##### #.... ####. #.... #####"},              // E acute
    {0x91, "..... ..... ##.#. ..#.# ##### #.#.. .#.##"},              // ae
    {0x92, ".#### #.#.. #.#.. ##### #.#.. #.#.. #.###"},              // AE
    {0x99, ".#.#. ..... .###. #...# #...# #...# .###."},              // O diaeresis
    {0x9A, ".#.#. ..... #...# #...# #...# #...# .###."},              // U diaeresis
    {0x9B, "..... ..#.. .###. #.#.. #.#.# .###. ..#.."},              // cent
    {0x9C, "..##. .#..# .#... ###.. .#... .#..# #.##."},              // pound
    {0x9D, "#...# .#.#. ##### ..#.. ##### ..#.. ..#.."},              // yen
    {0x9F, "...## ..#.. ..#.. .###. ..#.. ..#.. ..#.. #.#.. .#..."},  // florin
    {0xA5, ".##.# #..#. #...# ##..# #.#.# #..## #...#"},              // N tilde
    {0xA6, ".##.. ...#. .###. #..#. .###. ..... ####."},              // feminine ordinal
    {0xA7, ".##.. #..#. #..#. .##.. ..... ####."},                    // masculine ordinal
    {0xA8, "..#.. ..... ..#.. .#... #.... #...# .###."},              // inverted question
    {0xA9, "..... ..... ..... ##### #.... #...."},                    // reversed not
    {0xAA, "..... ..... ..... ##### ....# ....#"},                    // not
    {0xAB, "#.... #...# #..#. ..#.. .#.#. #..## ...#. ..#.. ..###"},  // one half
    {0xAC, "#.... #...# #..#. ..#.. .#.#. #.##. .#### ...#."},        // one quarter
    {0xAD, "..#.. ..... ..#.. ..#.. ..#.. ..#.. ..#.."},              // inverted exclamation
    {0xAE, "..... ..#.# .#.#. #.#.. .#.#. ..#.#"},                    // left guillemet
    {0xAF, "..... #.#.. .#.#. ..#.# .#.#. #.#.."},                    // right guillemet
    {0xE0, "..... ..... .##.# #..#. #..#. #..#. .##.#"},              // alpha
    {0xE1, ".###. #...# #..#. #.##. #...# #...# #.##. #...."},        // sharp s
    {0xE2, "##### #.... #.... #.... #.... #.... #...."},              // Gamma
    {0xE3, "..... ..... ##### .#.#. .#.#. .#.#. .#.#."},              // pi
    {0xE4, "##### #.... .#... ..#.. .#... #.... #####"},              // Sigma
    {0xE5, "..... ..... .#### #..#. #..#. #..#. .##.."},              // sigma
    {0xE6, "..... ..... #...# #...# #...# ##..# #.##. #.... #...."},  // mu
    {0xE7, "..... ..... .#### #.#.. ..#.. ..#.. ...#."},              // tau
    {0xE8, "..#.. .###. #.#.# #.#.# #.#.# .###. ..#.."},              // Phi
    {0xE9, ".###. #...# #...# ##### #...# #...# .###."},              // Theta
    {0xEA, ".###. #...# #...# #...# .#.#. .#.#. ##.##"},              // Omega
    {0xEB, "..##. .#... ..#.. .###. #...# #...# .###."},              // delta
    {0xEC, "..... ..... .#.#. #.#.# #.#.# .#.#."},                    // infinity
    {0xED, "....# ...#. .###. #.#.# #.#.# .###. .#... #...."},        // phi
    {0xEE, "..... ..... .###. #.... ###.. #.... .###."},              // epsilon
    {0xEF, "..... .###. #...# #...# #...# #...# #...#"},              // intersection
    {0xF0, "..... ##### ..... ##### ..... #####"},                    // identical to
    {0xF1, "..#.. ..#.. ##### ..#.. ..#.. ..... #####"},              // plus-minus
    {0xF2, ".#... ..#.. ...#. ..#.. .#... ..... #####"},              // greater or equal
    {0xF3, "...#. ..#.. .#... ..#.. ...#. ..... #####"},              // less or equal
    {0xF4, "...#. ..#.# ..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ..#.."},  // top half integral
    {0xF5, "..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ..#.. #.#.. .#..."},  // bottom half integral
    {0xF6, "..... ..#.. ..... ##### ..... ..#.."},                    // division
    {0xF7, "..... .#... #.#.# ...#. .#... #.#.# ...#."},              // almost equal
    {0xF8, ".##.. #..#. #..#. .##.."},                                // degree
    {0xF9, "..... ..... ..... .##.. .##.."},                          // bullet
    {0xFA, "..... ..... ..... ..#.."},                                // middle dot
    {0xFB, "..### ..#.. ..#.. ..#.. #.#.. .##.. ..#.."},              // square root
    {0xFC, "#.#.. ##.#. #..#. #..#."},                                // superscript n
    {0xFD, ".##.. #..#. ..#.. .#... ####."},                          // superscript 2
    {0xFE, "..... .###. .###. .###. .###."},                          // small square
    {0xFF, ""},                                                       // no-break space
};

// Accents sit on rows 0-1 above a small letter's body (rows 2-6).
constexpr std::string_view Acute = "...#. ..#..";
constexpr std::string_view Grave = ".#... ..#..";
constexpr std::string_view Circumflex = "..#.. .#.#.";
constexpr std::string_view Diaeresis = ".#.#. .....";
// Open at the bottom: the a's own top row, .###. on row 2, closes the ring.
constexpr std::string_view Ring = ".###. .#.#.";
constexpr std::string_view Tilde = ".##.# #..#.";
// The seven blank rows move the hook down to rows 7 and 8, below the body.
constexpr std::string_view Cedilla = "..... ..... ..... ..... ..... ..... ..... ..#.. .##..";

struct Accented {
  int code;
  char base;
  std::string_view accent;
};

// Each base needs a picture in AsciiPictures whose body starts on row 2, since rows 0 and 1 are
// given to the accent.
constexpr Accented AccentedLetters[] = {
    {0x81, 'u', Diaeresis}, {0x82, 'e', Acute},     {0x83, 'a', Circumflex}, {0x84, 'a', Diaeresis},
    {0x85, 'a', Grave},     {0x86, 'a', Ring},      {0x87, 'c', Cedilla},    {0x88, 'e', Circumflex},
    {0x89, 'e', Diaeresis}, {0x8A, 'e', Grave},     {0x8B, 'i', Diaeresis},  {0x8C, 'i', Circumflex},
    {0x8D, 'i', Grave},     {0x93, 'o', Circumflex}, {0x94, 'o', Diaeresis}, {0x95, 'o', Grave},
    {0x96, 'u', Circumflex}, {0x97, 'u', Grave},    {0x98, 'y', Diaeresis},  {0xA0, 'a', Acute},
    {0xA1, 'i', Acute},     {0xA2, 'o', Acute},     {0xA3, 'u', Acute},      {0xA4, 'n', Tilde},
};

// Box drawing: the arm towards each side is none (0), single (1) or double (2).
struct BoxArms {
  int code;
  // For example 0xB5 is 1, 1, 2, 0: a single line from top to bottom, with a double arm to the
  // left.
  int up, down, left, right;
};

// Covers the 40 codes from 0xB3 to 0xDA without a gap. BoxGlyph compares the arms with exactly 1
// and 2, so another value would draw no arm but still count as present where the other arms choose
// their ends.
constexpr BoxArms BoxPieces[] = {
    {0xB3, 1, 1, 0, 0}, {0xB4, 1, 1, 1, 0}, {0xB5, 1, 1, 2, 0}, {0xB6, 2, 2, 1, 0}, {0xB7, 0, 2, 1, 0},
    {0xB8, 0, 1, 2, 0}, {0xB9, 2, 2, 2, 0}, {0xBA, 2, 2, 0, 0}, {0xBB, 0, 2, 2, 0}, {0xBC, 2, 0, 2, 0},
    {0xBD, 2, 0, 1, 0}, {0xBE, 1, 0, 2, 0}, {0xBF, 0, 1, 1, 0}, {0xC0, 1, 0, 0, 1}, {0xC1, 1, 0, 1, 1},
    {0xC2, 0, 1, 1, 1}, {0xC3, 1, 1, 0, 1}, {0xC4, 0, 0, 1, 1}, {0xC5, 1, 1, 1, 1}, {0xC6, 1, 1, 0, 2},
    {0xC7, 2, 2, 0, 1}, {0xC8, 2, 0, 0, 2}, {0xC9, 0, 2, 0, 2}, {0xCA, 2, 0, 2, 2}, {0xCB, 0, 2, 2, 2},
    {0xCC, 2, 2, 0, 2}, {0xCD, 0, 0, 2, 2}, {0xCE, 2, 2, 2, 2}, {0xCF, 1, 0, 2, 2}, {0xD0, 2, 0, 1, 1},
    {0xD1, 0, 1, 2, 2}, {0xD2, 0, 2, 1, 1}, {0xD3, 2, 0, 0, 1}, {0xD4, 1, 0, 0, 2}, {0xD5, 0, 1, 0, 2},
    {0xD6, 0, 2, 0, 1}, {0xD7, 2, 2, 1, 1}, {0xD8, 1, 1, 2, 2}, {0xD9, 1, 0, 1, 0}, {0xDA, 0, 1, 0, 1},
};

constexpr int LastColumn = GlyphColumns - 1;
constexpr int LastRow = GlyphRows - 1;
constexpr std::uint16_t FullRow = (1u << GlyphColumns) - 1;

// Only ever adds a dot, so pictures laid over each other combine. Column 0 is the highest bit:
// column 0 sets 0x800, column 5 sets 0x040 and column 11 sets 0x001.
void SetDot(Glyph& glyph, int column, int row) {
  if (column < 0 || column > LastColumn || row < 0 || row > LastRow) return;
  glyph.rows[static_cast<std::size_t>(row)] |= static_cast<std::uint16_t>(1u << (LastColumn - column));
}

// Overlays a picture's rows from the top; the picture's columns land on dot columns 1, 3, ...
void Paint(Glyph& glyph, std::string_view rows) {
  int row = 0;
  int column = 0;
  for (char c : rows) {
    if (c == ' ') {
      ++row;
      column = 0;
      continue;
    }
    if (c == '#') SetDot(glyph, 1 + 2 * column, row);
    ++column;
  }
  // Set even when no dot was placed, so that a blank glyph counts as drawn and is not mistaken for
  // a code without a picture.
  glyph.drawn = true;
}

// The line ends of a double arm depend on which neighbours it meets, so that corners
// close and crossings leave their gaps; dots stay on the odd columns like the letters.
Glyph BoxGlyph(const BoxArms& arms) {
  // Single lines run through column 5 and row 4. Double lines run two to either side, in columns 3
  // and 7 and rows 2 and 6, so the vertical ones stay on odd columns.
  constexpr int cx = 5;  // middle column and row of the cell
  constexpr int cy = 4;
  Glyph glyph;
  glyph.drawn = true;
  auto vertical = [&](int column, int from, int to) {
    for (int row = from; row <= to; ++row) SetDot(glyph, column, row);
  };
  auto horizontal = [&](int row, int from, int to) {
    // The test for odd columns leaves dots 1, 3, ... 11. With cells 12 wide the next dot is column
    // 1 of the neighbour, again two further on, so a line crosses cells evenly.
    for (int column = from; column <= to; ++column)
      if (column % 2 == 1) SetDot(glyph, column, row);
  };
  const int u = arms.up, d = arms.down, l = arms.left, r = arms.right;
  // These tell how a single arm meets a double line across its way: it stops at the near line of
  // one that passes straight through, but runs to the far line of one that ends here, to close the
  // corner.
  const bool bothSidesDouble = l == 2 && r == 2;
  const bool oneSideDouble = l == 2 || r == 2;
  const bool bothEndsDouble = u == 2 && d == 2;
  const bool oneEndDouble = u == 2 || d == 2;

  // An opposite arm comes first: the two halves meet at row 4 and cross any double line. Otherwise
  // 0xCF, with both sides double, stops at row 2, while 0xBE, with only the left double, runs on
  // to row 6 and joins both of its lines.
  if (u == 1) vertical(cx, 0, d ? cy : bothSidesDouble ? cy - 2 : oneSideDouble ? cy + 2 : cy);
  if (d == 1) vertical(cx, u ? cy : bothSidesDouble ? cy + 2 : oneSideDouble ? cy - 2 : cy, LastRow);
  // The same rule turned on its side: 0xB6 stops at column 3, the near line, and 0xBD goes on to
  // column 7.
  if (l == 1) horizontal(cy, 0, r ? cx : bothEndsDouble ? cx - 2 : oneEndDouble ? cx + 2 : cx);
  if (r == 1) horizontal(cy, l ? cx : bothEndsDouble ? cx + 2 : oneEndDouble ? cx - 2 : cx, LastColumn);

  // For a double arm: where its near line (towards side a) and far line stop.
  auto nearEnd = [](int sideArm, int oppositeArm, int otherSideArm, int inward, int outward, int middle) {
    // A double arm on this side ends the line at that arm's near edge, which leaves the crossing
    // open; a single arm is met on its own line, the middle.
    if (sideArm) return sideArm == 2 ? inward : middle;
    // With nothing on this side but an arm opposite, both halves stop at the middle and form an
    // unbroken line, as in 0xBA.
    if (oppositeArm) return middle;
    // A corner: this is the outer line and has to reach around to the far line of the arm on the
    // other side.
    if (otherSideArm) return otherSideArm == 2 ? outward : middle;
    return middle;
  };
  if (u == 2) {
    vertical(cx - 2, 0, nearEnd(l, d, r, cy - 2, cy + 2, cy));
    vertical(cx + 2, 0, nearEnd(r, d, l, cy - 2, cy + 2, cy));
  }
  // 0xC9 has double arms down and right. Column 3 is the outer line and starts at row 2; column 7
  // is the inner one and starts at row 6. The right arm's rows 2 and 6 begin at columns 3 and 7,
  // so both corners close.
  if (d == 2) {
    vertical(cx - 2, nearEnd(l, u, r, cy + 2, cy - 2, cy), LastRow);
    vertical(cx + 2, nearEnd(r, u, l, cy + 2, cy - 2, cy), LastRow);
  }
  if (l == 2) {
    horizontal(cy - 2, 0, nearEnd(u, r, d, cx - 2, cx + 2, cx));
    horizontal(cy + 2, 0, nearEnd(d, r, u, cx - 2, cx + 2, cx));
  }
  // In 0xCE all four arms are double, so every line stops at its inward end: the left pair at
  // column 3, the right pair at column 7, with the middle of the cross left empty.
  if (r == 2) {
    horizontal(cy - 2, nearEnd(u, l, d, cx + 2, cx - 2, cx), LastColumn);
    horizontal(cy + 2, nearEnd(d, l, u, cx + 2, cx - 2, cx), LastColumn);
  }
  return glyph;
}

// Shades and blocks fill the whole cell, every column, so that they join their neighbours.
Glyph FilledGlyph(bool (*inside)(int column, int row)) {
  Glyph glyph;
  glyph.drawn = true;
  for (int row = 0; row <= LastRow; ++row)
    for (int column = 0; column <= LastColumn; ++column)
      if (inside(column, row)) SetDot(glyph, column, row);
  return glyph;
}

// Even rows have dots in columns 0, 4 and 8, odd rows in 2, 6 and 10: three of twelve, a quarter
// of the cell. The step of 4 divides the cell width, so the pattern carries on sideways into the
// next cell.
bool LightShade(int column, int row) { return column % 4 == (row % 2) * 2; }

struct FontTable {
  // Entries that no step of the constructor fills keep drawn false: codes 0-31, 127 and 0x9E.
  std::array<Glyph, 256> glyphs{};
  Glyph placeholder;

  FontTable() {
    for (const Picture& picture : AsciiPictures) Paint(glyphs[static_cast<std::size_t>(picture.code)], picture.rows);
    for (const Picture& picture : UpperPictures) Paint(glyphs[static_cast<std::size_t>(picture.code)], picture.rows);
    for (const Accented& letter : AccentedLetters) {
      // A copy, so the accent does not end up on the plain letter. The cast keeps a char from
      // becoming a negative index.
      Glyph glyph = glyphs[static_cast<unsigned char>(letter.base)];
      // The accent takes the place of anything above the body, the dot of the i included.
      if (letter.accent != Cedilla) glyph.rows[0] = glyph.rows[1] = 0;
      Paint(glyph, letter.accent);
      glyphs[static_cast<std::size_t>(letter.code)] = glyph;
    }
    for (const BoxArms& arms : BoxPieces) glyphs[static_cast<std::size_t>(arms.code)] = BoxGlyph(arms);
    glyphs[0xB0] = FilledGlyph(LightShade);
    glyphs[0xB1] = FilledGlyph([](int column, int row) { return (column + row) % 2 == 0; });
    glyphs[0xB2] = FilledGlyph([](int column, int row) { return !LightShade(column, row); });
    glyphs[0xDB] = FilledGlyph([](int, int) { return true; });
    // Nine rows cannot be halved evenly: this lower block takes rows 5-8 and the upper block 0xDF
    // rows 0-4, so the two together fill the cell without sharing a row.
    glyphs[0xDC] = FilledGlyph([](int, int row) { return row >= 5; });
    glyphs[0xDD] = FilledGlyph([](int column, int) { return column < GlyphColumns / 2; });
    glyphs[0xDE] = FilledGlyph([](int column, int) { return column >= GlyphColumns / 2; });
    glyphs[0xDF] = FilledGlyph([](int, int row) { return row <= 4; });

    placeholder.drawn = true;
    Paint(placeholder, "##### ##.## #.#.# ##.## #.#.# ##.## #####");
  }
};

const FontTable& Font() {
  // Built on the first call and, by the rule for local statics, only once even with several
  // threads. The references handed out stay valid until the program ends.
  static const FontTable table;
  return table;
}

}  // namespace

// An eight-bit code cannot leave the 256 entries, so there is no range check. The caller has to
// look at drawn, as an undrawn code comes back as a blank glyph and not as the placeholder.
const Glyph& DraftGlyph(std::uint8_t code) { return Font().glyphs[code]; }

const Glyph& PlaceholderGlyph() { return Font().placeholder; }

// Column 0 is the highest bit, so a shift to the right moves dots to higher columns, rightwards on
// paper. In the capital I, row 0 goes from columns 3, 5, 7 to 5, 7, 9 while row 6 stays. A dot
// pushed past column 11 is lost, as nothing carries it into the next cell.
Glyph ItalicOf(const Glyph& glyph) {
  // Top rows lean furthest; the bottom rows stay put.
  constexpr std::array<int, GlyphRows> Lean{2, 2, 1, 1, 1, 0, 0, 0, 0};
  Glyph italic = glyph;
  for (std::size_t row = 0; row < GlyphRows; ++row)
    italic.rows[row] = static_cast<std::uint16_t>((glyph.rows[row] >> Lean[row]) & FullRow);
  return italic;
}

}  // namespace tagsmith::render
