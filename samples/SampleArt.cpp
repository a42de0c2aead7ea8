// Our own sample art, as PBM images for `tagsmith lib make`:
//   tagsmith-sample-art text DRAWING.txt OUT.pbm   a 22 x 13 text drawing ('#' = a 4 x 4 block)
//   tagsmith-sample-art set grstar|party FOLDER    a numbered set of generated pictures
//                                                  (01.pbm, 02.pbm, ...) and its names.txt
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The canvas is the text drawing enlarged: 22 x 4 = 88 wide and 13 x 4 = 52 high. The width must
// also stay a multiple of 8, since WriteRaw writes whole bytes and would drop the dots left over.
constexpr int Width = 88;
constexpr int Height = 52;
constexpr int DrawingColumns = 22;
constexpr int DrawingRows = 13;
constexpr int BlockSize = 4;

using Canvas = std::array<std::array<bool, Width>, Height>;
using Shape = std::function<bool(double x, double y)>;  // x, y in dots from the top left

// Asks the shape about the middle of each dot, so x runs from 0.5 to 87.5 and y from 0.5 to 51.5.
// Shapes with whole-number edges therefore cover an exact count of dots.
Canvas Paint(const Shape& shape) {
  Canvas canvas{};
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) canvas[y][x] = shape(x + 0.5, y + 0.5);
  return canvas;
}

bool WritePlain(const Canvas& canvas, const std::string& path) {
  std::ofstream out(path);
  out << "P1\n# drawn for the sample libraries\n" << Width << ' ' << Height << '\n';
  for (const auto& row : canvas) {
    // Plain PBM lines stay under 70 characters.
    for (int x = 0; x < Width; ++x) out << (row[x] ? '1' : '0') << (x == 43 || x == Width - 1 ? "\n" : "");
  }
  return static_cast<bool>(out);
}

bool WriteRaw(const Canvas& canvas, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P4\n" << Width << ' ' << Height << '\n';
  for (const auto& row : canvas)
    for (int byte = 0; byte < Width / 8; ++byte) {
      std::uint8_t bits = 0;
      // The leftmost dot goes into the highest bit, as raw PBM wants it: dots 0 and 7 alone give
      // 0x80 | 0x01 = 0x81.
      for (int k = 0; k < 8; ++k)
        if (row[byte * 8 + k]) bits |= static_cast<std::uint8_t>(0x80 >> k);
      out.put(static_cast<char>(bits));
    }
  return static_cast<bool>(out);
}

// --- geometry -------------------------------------------------------------------------

constexpr double CenterX = Width / 2.0;
// A dot is 1/120 in wide and 1/72 in high: a round shape takes 120/72 columns for each row.
constexpr double Aspect = 120.0 / 72.0;
constexpr double CenterY = Height / 2.0;
constexpr double Pi = 3.14159265358979323846;

using Points = std::vector<std::pair<double, double>>;

// Counts the edges crossed by a line from the point to the right; an odd count means inside. In a
// square from 24 to 64, x = 40 crosses only the right edge, while x = 10 crosses both and is
// outside. j trails i by one corner and starts at the last, which closes the outline.
bool InPolygon(const Points& poly, double x, double y) {
  bool inside = false;
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const auto [xi, yi] = poly[i];
    const auto [xj, yj] = poly[j];
    // The strict comparison on both ends keeps a corner shared by two edges from counting twice as
    // the line passes through it. A level edge fails this first test, so the division never sees
    // yj - yi = 0.
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

// Outer and inner radius take turns over 2 * tips corners. Angle -Pi / 2 points up because y grows
// downwards: with outer radius 24 the first tip lies at (44, 26 - 24) = (44, 2). Radii are in
// rows, and only x is stretched by Aspect.
Points StarPoints(int tips, double outer, double inner, double cx = CenterX, double cy = CenterY, double turn = 0) {
  Points points;
  for (int k = 0; k < 2 * tips; ++k) {
    const double angle = -Pi / 2 + turn + k * Pi / tips;
    const double r = k % 2 == 0 ? outer : inner;
    points.push_back({cx + r * std::cos(angle) * Aspect, cy + r * std::sin(angle)});
  }
  return points;
}

// Measured in rows: a point 40 columns beside the centre is as far away as one 24 rows above it.
double Distance(double x, double y, double cx = CenterX, double cy = CenterY) {
  return std::hypot((x - cx) / Aspect, y - cy);
}

// Like the other shapes, this one owns copies of its values, because it is called after the
// function that made it has returned.
Shape Polygon(Points points) {
  return [points = std::move(points)](double x, double y) { return InPolygon(points, x, y); };
}
Shape Circle(double r, double cx = CenterX, double cy = CenterY) {
  return [=](double x, double y) { return Distance(x, y, cx, cy) <= r; };
}
Shape Ring(double inner, double outer) {
  return [=](double x, double y) {
    const double d = Distance(x, y);
    return d >= inner && d <= outer;
  };
}
// Left and top edges belong to the rectangle, right and bottom ones do not, so neighbours sharing
// an edge neither overlap nor leave a gap: Rect(24, 8, 64, 44) inks columns 24 to 63.
Shape Rect(double left, double top, double right, double bottom) {
  return [=](double x, double y) { return x >= left && x < right && y >= top && y < bottom; };
}
Shape Union(std::vector<Shape> shapes) {
  return [shapes = std::move(shapes)](double x, double y) {
    for (const auto& s : shapes)
      if (s(x, y)) return true;
    return false;
  };
}
Shape Minus(Shape a, Shape b) {
  return [=](double x, double y) { return a(x, y) && !b(x, y); };
}
// The border is two dots thick and one dot in from the canvas edge: columns 1 and 2 on the left,
// 85 and 86 on the right. The inner shape is neither scaled nor clipped to fit.
Shape Frame(const Shape& inner) {
  return Union({inner, Minus(Rect(1, 1, Width - 1, Height - 1), Rect(3, 3, Width - 3, Height - 3))});
}
// Fills the curve (u^2 + v^2 - 1)^3 = u^2 v^3, with v pointing up. The 0.1 lowers the heart by a
// tenth of its size: for size 17 centred on row 26 the bottom tip, at v = -1, comes to y = 26 +
// 1.1 * 17 = 44.7.
Shape Heart(double size, double cx = CenterX, double cy = CenterY) {
  return [=](double x, double y) {
    const double u = (x - cx) / (size * Aspect);
    const double v = (cy - y) / size + 0.1;
    const double a = u * u + v * v - 1;
    return a * a * a - u * u * v * v * v <= 0;
  };
}

// --- a 5 x 7 font for letters and digits ---------------------------------------------

const char* Glyph(char c) {
  // Each string must hold 35 characters, seven rows of five from the top down, as Lettering
  // indexes it without checking the length. A character not listed here gets nullptr, which
  // Lettering leaves as a blank of normal width.
  static const std::pair<char, const char*> glyphs[] = {
      {'A', ".###.#...##...#######...##...##...#"}, {'B', "####.#...#####.#...##...##...#####."},
      {'C', ".###.#...##....#....#....#...#.###."}, {'D', "####.#...##...##...##...##...#####."},
      {'E', "######....####.#....#....#....#####"}, {'F', "######....####.#....#....#....#...."},
      {'G', ".###.#...##....#.####...##...#.####"}, {'H', "#...##...#######...##...##...##...#"},
      {'I', ".###...#....#....#....#....#...###."}, {'J', "..###...#....#....#....##..#..##..."},
      {'K', "#...##..#.#.#..##...#.#..#..#.#...#"}, {'L', "#....#....#....#....#....#....#####"},
      {'M', "#...###.###.#.##...##...##...##...#"}, {'N', "#...###..##.#.##..###...##...##...#"},
      {'O', ".###.#...##...##...##...##...#.###."}, {'P', "####.#...##...#####.#....#....#...."},
      {'Q', ".###.#...##...##...##.#.##..#..##.#"}, {'R', "####.#...##...#####.#.#..#..#.#...#"},
      {'S', ".#####....#.....###.....#....#####."}, {'T', "#####..#....#....#....#....#....#.."},
      {'U', "#...##...##...##...##...##...#.###."}, {'V', "#...##...##...##...##...#.#.#...#.."},
      {'W', "#...##...##...##.#.##.#.##.#.#.#.#."}, {'X', "#...##...#.#.#...#...#.#.#...##...#"},
      {'Y', "#...##...#.#.#...#....#....#....#.."}, {'Z', "#####....#...#...#...#...#....#####"},
      {'0', ".###.#...##..###.#.###..##...#.###."}, {'1', "..#...##....#....#....#....#...###."},
      {'2', ".###.#...#....#...#...#...#...#####"}, {'3', "#####...#...#.....#.....##...#.###."},
      {'4', "...#...##..#.#.#..#.#####...#....#."}, {'5', "######....####.....#....##...#.###."},
      {'6', "..##..#...#....####.#...##...#.###."}, {'7', "#####....#...#...#...#....#....#..."},
      {'8', ".###.#...##...#.###.#...##...#.###."}, {'9', ".###.#...##...#.####....#...#..##.."},
  };
  for (const auto& [key, rows] : glyphs)
    if (key == c) return rows;
  return nullptr;
}

// Text centred on the canvas, each font dot a block of `scale` dots.
Shape Lettering(const std::string& text, int scale) {
  // Five font dots and a blank one per letter; the blank after the last letter is taken off before
  // centring. PARTY at scale 2 is 5 * 12 - 2 = 58 dots wide and starts at column 15.
  const int advance = 6 * scale;
  const double left = (Width - (static_cast<int>(text.size()) * advance - scale)) / 2.0;
  const double top = (Height - 7 * scale) / 2.0;
  return [=](double x, double y) {
    // A bare cast would round towards zero: with left = 29 and scale 6, x = 28.5 gives -0.08,
    // which would become column 0 and widen the first stroke.
    const int col = static_cast<int>(std::floor((x - left) / scale));
    const int row = static_cast<int>(std::floor((y - top) / scale));
    if (col < 0 || row < 0 || row >= 7) return false;
    const std::size_t letter = static_cast<std::size_t>(col / 6);
    const int dot = col % 6;
    // Dot 5 is the gap between letters; without this test row * 5 + 5 would read the first dot of
    // the next row.
    if (letter >= text.size() || dot == 5) return false;
    const char* glyph = Glyph(text[letter]);
    return glyph != nullptr && glyph[row * 5 + dot] == '#';
  };
}

// --- the sets ------------------------------------------------------------------------

using Entry = std::pair<std::string, Shape>;

// The order is the numbering, as MakeSet numbers files and names by position: an entry put in the
// middle renumbers those behind it. The pictures are 01 to 33, the letters 34 to 59 and the digits
// 60 to 69.
std::vector<Entry> StarSet() {
  std::vector<Entry> set = {
      {"STAR", Polygon(StarPoints(5, 24, 10))},
      {"BIG STAR", Frame(Polygon(StarPoints(5, 25, 12)))},
      {"SIX STAR", Polygon(StarPoints(6, 24, 13))},
      {"EIGHT STAR", Polygon(StarPoints(8, 24, 15))},
      {"STAR RING", Minus(Circle(25), Polygon(StarPoints(5, 22, 9)))},
      {"HEART", Heart(17)},
      {"TWO HEARTS", Union({Heart(11, 28, 24), Heart(11, 60, 30)})},
      {"MOON", Minus(Circle(22), Circle(19, CenterX + 10 * Aspect, CenterY))},
      {"SUN",
       Union({Circle(12), [](double x, double y) {
                const double d = Distance(x, y);
                // atan2 can be negative and fmod keeps the sign, hence the full turn added below.
                // Each ray takes Pi / 14 of every Pi / 6, about 13 of 30 degrees.
                const double a = std::atan2(y - CenterY, (x - CenterX) / Aspect);
                // Twelve rays, each centred on its direction.
                return d > 15 && d < 25 && std::fmod(a + 2 * Pi + Pi / 28, Pi / 6) < Pi / 14;
              }})},
      {"CIRCLE", Circle(22)},
      {"RING", Ring(15, 23)},
      {"TARGET", [](double x, double y) { return static_cast<int>(Distance(x, y) / 4) % 2 == 0 && Distance(x, y) < 25; }},
      {"DIAMOND", [](double x, double y) { return std::abs(x - CenterX) / 36 + std::abs(y - CenterY) / 24 <= 1; }},
      {"TRIANGLE", Polygon({{CenterX, 2}, {80, 50}, {8, 50}})},
      {"SQUARE", Frame(Rect(24, 8, 64, 44))},
      {"CROSS", Union({Rect(36, 4, 52, 48), Rect(14, 18, 74, 34)})},
      {"ARROW RIGHT", Polygon({{6, 20}, {52, 20}, {52, 8}, {82, 26}, {52, 44}, {52, 32}, {6, 32}})},
      {"ARROW LEFT", Polygon({{82, 20}, {36, 20}, {36, 8}, {6, 26}, {36, 44}, {36, 32}, {82, 32}})},
      {"ARROW UP", Polygon({{36, 50}, {36, 22}, {22, 22}, {CenterX, 2}, {66, 22}, {52, 22}, {52, 50}})},
      {"ARROW DOWN", Polygon({{36, 2}, {36, 30}, {22, 30}, {CenterX, 50}, {66, 30}, {52, 30}, {52, 2}})},
      {"CHECKERS", [](double x, double y) { return (static_cast<int>(x / 8) + static_cast<int>(y / 8)) % 2 == 0; }},
      {"STRIPES", [](double, double y) { return static_cast<int>(y / 4) % 2 == 0; }},
      {"BARS", [](double x, double) { return static_cast<int>(x / 6) % 2 == 0; }},
      {"DIAGONALS", [](double x, double y) { return static_cast<int>((x + y) / 5) % 2 == 0; }},
      {"DOTS", [](double x, double y) { return std::hypot(std::fmod(x, 11) - 5.5, std::fmod(y, 10) - 5) < 3; }},
      {"WAVES", [](double x, double y) { return std::abs(std::fmod(y + 6 * std::sin(x / 7), 13)) < 4; }},
      {"ZIGZAG", [](double x, double y) {
         const double tooth = std::abs(std::fmod(x, 22) - 11);
         // Inks 5 rows in every 13, where the remainder lies between 3.5 and 8.5; tooth shifts
         // them up and down by as much as 11 rows every 22 columns.
         return std::abs(std::fmod(y + tooth + 13, 13) - 6) < 2.5;
       }},
      {"HOUSE", Union({Polygon({{8, 24}, {CenterX, 2}, {80, 24}}),
                       Minus(Rect(16, 24, 72, 50), Union({Rect(24, 30, 36, 40), Rect(50, 34, 62, 50)}))})},
      {"TREE", Union({Polygon({{CenterX, 2}, {70, 40}, {18, 40}}), Rect(40, 40, 48, 50)})},
      {"FLAG", Union({Rect(12, 4, 16, 50), [](double x, double y) {
                        return x >= 16 && x < 78 && y >= 6 + 3 * std::sin(x / 8) && y < 30 + 3 * std::sin(x / 8);
                      }})},
      {"BELL", Union({Polygon({{CenterX, 4}, {60, 14}, {64, 38}, {74, 44}, {14, 44}, {24, 38}, {28, 14}}),
                      Circle(4, CenterX, 47)})},
      {"KEY", Union({Minus(Circle(12, 24, CenterY), Circle(5, 24, CenterY)), Rect(36, 23, 80, 29),
                     Rect(64, 29, 68, 38), Rect(74, 29, 78, 36)})},
      {"SPIRAL", [](double x, double y) {
         const double d = Distance(x, y);
         const double a = std::atan2(y - CenterY, (x - CenterX) / Aspect) + Pi;
         // Over a full turn the angle adds 6 rows, just the spacing of the arms, so they meet
         // without a step where a jumps from 2 * Pi to 0.
         return d < 25 && std::fmod(d + a * 6 / (2 * Pi), 6) < 2.5;
       }},
  };
  // Letters and digits carry the library past its first page.
  for (char c = 'A'; c <= 'Z'; ++c) set.push_back({std::string("LETTER ") + c, Frame(Lettering(std::string(1, c), 6))});
  for (char c = '0'; c <= '9'; ++c)
    set.push_back({std::string("NUMBER ") + c, Lettering(std::string(1, c), 6)});
  return set;
}

std::vector<Entry> PartySet() {
  return {
      {"BALLOON", Union({Circle(16, CenterX, 20), Polygon({{40, 38}, {48, 38}, {CenterX, 34}}),
                         [](double x, double y) { return y > 38 && std::abs(x - CenterX - 2 * std::sin(y / 3)) < 1; }})},
      {"GIFT", Minus(Rect(18, 14, 70, 50), Union({Rect(40, 14, 48, 50), Rect(18, 28, 70, 34)})) },
      {"CAKE", Union({Rect(14, 30, 74, 50), Rect(22, 20, 66, 30), Rect(30, 8, 33, 20), Rect(43, 8, 46, 20),
                      Rect(56, 8, 59, 20), Circle(2, 31.5, 5), Circle(2, 44.5, 5), Circle(2, 57.5, 5)})},
      {"PARTY HAT", [](double x, double y) {
         return InPolygon({{CenterX, 6}, {68, 48}, {20, 48}}, x, y) && static_cast<int>((y - x / 3) / 5) % 2 == 0;
       }},
      {"CONFETTI", [](double x, double y) {
         // Each 6 x 6 cell is hashed from its own position, so the scatter is the same on every
         // run.
         const auto cell = static_cast<unsigned>(static_cast<int>(x / 6) * 131 + static_cast<int>(y / 6) * 71);
         // The product wraps round; with a 32-bit unsigned the shift leaves the top five bits, 0
         // to 31, and cells below 12 get a 3 x 3 block in their upper left corner.
         const unsigned hash = (cell * 2654435761u) >> 27;
         return hash < 12 && std::fmod(x, 6) < 3 && std::fmod(y, 6) < 3;
       }},
      {"STREAMERS", [](double x, double y) { return std::abs(std::fmod(x + 10 * std::sin(y / 6) + 88, 22) - 11) < 2; }},
      {"PARTY", Lettering("PARTY", 2)},
      {"HOORAY", Frame(Lettering("HOORAY", 2))},
  };
}

// Returns the exit code: 2 for an unknown set, 1 when writing fails. The folder has to exist
// already, because opening a file does not create it. A failure part way leaves the earlier
// pictures in place.
int MakeSet(const std::string& which, const std::string& folder) {
  const std::vector<Entry> set = which == "grstar" ? StarSet() : which == "party" ? PartySet() : std::vector<Entry>{};
  if (set.empty()) {
    std::cerr << "tagsmith-sample-art: no set named " << which << "\n";
    return 2;
  }
  std::ofstream names(folder + "/names.txt");
  for (std::size_t k = 0; k < set.size(); ++k) {
    std::string number = std::to_string(k + 1);
    if (number.size() < 2) number = "0" + number;
    if (!WriteRaw(Paint(set[k].second), folder + "/" + number + ".pbm")) {
      std::cerr << "tagsmith-sample-art: cannot write into " << folder << "\n";
      return 1;
    }
    names << set[k].first << '\n';
  }
  return names ? 0 : 1;
}

int MakeFromText(const std::string& source, const std::string& target) {
  std::ifstream in(source);
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  // A final newline adds no row, but a blank line after the drawing counts as a fourteenth. A
  // source that cannot be opened gives no rows and also ends here.
  if (rows.size() != DrawingRows) {
    std::cerr << source << ": a drawing has " << DrawingRows << " rows\n";
    return 1;
  }
  for (const auto& row : rows)
    if (row.size() != DrawingColumns) {
      std::cerr << source << ": a drawing has " << DrawingColumns << " columns\n";
      return 1;
    }
  // Needs both size checks above, as rows is indexed unchecked: y = 51.5 gives row 12 and x = 87.5
  // column 21, the last ones. Holding rows by reference is fine because Paint calls the shape only
  // before it returns.
  const Canvas canvas = Paint([&](double x, double y) {
    return rows[static_cast<std::size_t>(y / BlockSize)][static_cast<std::size_t>(x / BlockSize)] == '#';
  });
  return WritePlain(canvas, target) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "text") return MakeFromText(args[1], args[2]);
  if (args.size() == 3 && args[0] == "set") return MakeSet(args[1], args[2]);
  std::cerr << "usage: tagsmith-sample-art text DRAWING.txt OUT.pbm | set grstar|party FOLDER\n";
  return 2;
}
