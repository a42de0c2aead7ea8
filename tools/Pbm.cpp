/*
 * Turns the bytes of a netpbm P1 or P4 image into a packed GraphicBitmap, or a PbmError whose
 * message reads on from a file name or similar subject. A Reader cursor moves forward through the
 * bytes after the magic, first over width and height, then over the dots, so the calls must follow
 * file order.
 */
#include "Pbm.h"

#include <cctype>
#include <optional>

namespace tagsmith::tools {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  void SkipBlanksAndComments() {
    while (pos_ < bytes_.size()) {
      const unsigned char c = static_cast<unsigned char>(bytes_[pos_]);
      if (c == '#') {
        while (pos_ < bytes_.size() && bytes_[pos_] != '\n' && bytes_[pos_] != '\r') ++pos_;
      } else if (std::isspace(c)) {
        ++pos_;
      } else {
        return;
      }
    }
  }

  std::optional<int> Number() {
    SkipBlanksAndComments();
    int value = 0;
    std::size_t digits = 0;
    while (pos_ < bytes_.size() && std::isdigit(static_cast<unsigned char>(bytes_[pos_]))) {
      // Checked before each further digit, so value reaches at most 100000 * 10 + 9 = 1000009 and
      // cannot overflow int.
      if (value > 100000) return std::nullopt;
      value = value * 10 + (bytes_[pos_] - '0');
      ++pos_;
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
  }

  bool AtEnd() const { return pos_ >= bytes_.size(); }
  // Does no bounds check; callers test AtEnd() first.
  char Next() { return bytes_[pos_++]; }
  std::size_t Left() const { return bytes_.size() - pos_; }
  // Callers check Left() first: substr would shorten the part, but pos_ would still move by n,
  // past the end.
  std::string_view Take(std::size_t n) {
    std::string_view part = bytes_.substr(pos_, n);
    pos_ += n;
    return part;
  }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

}  // namespace

std::variant<GraphicBitmap, PbmError> ParsePbm(std::string_view bytes) {
  if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '1' && bytes[1] != '4'))
    return PbmError{"is not a PBM image (P1 or P4)"};
  const bool plain = bytes[1] == '1';
  Reader reader(bytes.substr(2));
  const std::optional<int> width = reader.Number();
  const std::optional<int> height = reader.Number();
  if (!width || !height) return PbmError{"has a damaged PBM header"};
  if (*width != GraphicWidth || *height != GraphicHeight)
    return PbmError{"is " + std::to_string(*width) + " x " + std::to_string(*height) +
                    " dots; a graphic must be 88 x 52"};

  GraphicBitmap bitmap{};
  if (plain) {
    for (int dot = 0; dot < GraphicWidth * GraphicHeight; ++dot) {
      reader.SkipBlanksAndComments();
      if (reader.AtEnd()) return PbmError{"ends before its last dot"};
      const char c = reader.Next();
      if (c != '0' && c != '1') return PbmError{"holds a character other than 0 and 1 among its dots"};
      // The width of 88 is a multiple of 8, so rows need no padding and dot / 8 runs on across
      // them: dot 90 sets 0x20 in byte 11.
      if (c == '1') bitmap[static_cast<std::size_t>(dot / 8)] |= static_cast<std::uint8_t>(0x80 >> (dot % 8));
    }
    return bitmap;
  }
  // One blank ends the raw header; the rows follow, 11 bytes each, bit 7 leftmost.
  if (reader.AtEnd() || !std::isspace(static_cast<unsigned char>(reader.Next())))
    return PbmError{"has a damaged PBM header"};
  // Bytes after the raster are ignored.
  if (reader.Left() < BitmapBytes) return PbmError{"ends before its last dot"};
  const std::string_view raster = reader.Take(BitmapBytes);
  for (std::size_t k = 0; k < BitmapBytes; ++k) bitmap[k] = static_cast<std::uint8_t>(raster[k]);
  return bitmap;
}

}  // namespace tagsmith::tools
