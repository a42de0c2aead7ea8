#pragma once
// The colours and window frames of the PC text screen, by name. The numbers are the
// PC's own: screens are specified in them and attribute bytes are made of them.

namespace tagsmith {

enum class PcColor : int {
  Black = 0,
  Blue = 1,
  Green = 2,
  Cyan = 3,
  Red = 4,
  Magenta = 5,
  Brown = 6,
  LightGrey = 7,
  DarkGrey = 8,
  LightBlue = 9,
  LightGreen = 10,
  LightCyan = 11,
  LightRed = 12,
  LightMagenta = 13,
  Yellow = 14,
  White = 15,
};

// A foreground and background, as SetColors takes them.
struct ColorPair {
  PcColor foreground;
  PcColor background;
};

// What one screen role shows on a colour display and on a monochrome one.
struct RoleColors {
  ColorPair color;
  ColorPair mono;
  constexpr ColorPair For(bool monochrome) const { return monochrome ? mono : color; }
};

inline constexpr int BlinkBit = 128;

// The attribute byte: background x 16 + foreground (a background keeps its low three bits).
constexpr int AttributeOf(ColorPair colors) {
  return static_cast<int>(colors.background) % 8 * 16 + static_cast<int>(colors.foreground);
}
constexpr int BlinkingAttributeOf(ColorPair colors) { return AttributeOf(colors) + BlinkBit; }

// DrawPopupWindow's frames; a higher number draws DoubleTopBottom.
enum class BorderStyle : int {
  Blank = 0,            // the frame in blanks
  Single = 1,
  Double = 2,
  DoubleSides = 3,      // single top and bottom
  DoubleTopBottom = 4,  // single sides
};

// DrawPopupWindow's effects: bit value 1 grows the window from its centre, 2 and above add a shadow.
enum class PopupEffect : int {
  Plain = 0,
  Explode = 1,
  Shadow = 2,
  ExplodeAndShadow = 3,
};

}  // namespace tagsmith
