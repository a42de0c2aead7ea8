/*
 * Reads plain and raw PBM bitmaps into grey pictures and writes grey pictures as raw ones.
 * ParsePbm checks the magic, lets a Reader take the sides from the header, has CheckPictureSize
 * judge them and compares the bytes left with the dots claimed; only then does it allocate the
 * picture. That picture starts out white, so both branches write just the black dots. Bad content
 * comes back as a PictureError.
 */
#include "libtool/Pbm.h"

#include <cctype>
#include <optional>

namespace tagsmith::libtool {
namespace {

constexpr std::uint8_t MidGrey = 128;
constexpr int BitsPerByte = 8;
constexpr std::string_view RawMagic = "P4\n";

// A position moving forward over bytes it does not own. Next does not test for the end, and Take
// moves on by n even when fewer bytes are left, so callers ask AtEnd or Left first.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  void SkipBlanksAndComments() {
    while (pos_ < bytes_.size()) {
      const unsigned char c = static_cast<unsigned char>(bytes_[pos_]);
      // Stops at the line end itself, which the next round skips as a blank.
      if (c == '#') {
        while (pos_ < bytes_.size() && bytes_[pos_] != '\n' && bytes_[pos_] != '\r') ++pos_;
      } else if (std::isspace(c)) {
        ++pos_;
      } else {
        return;
      }
    }
  }

  // A header number; anything past the largest side is refused here already.
  std::optional<long long> Number() {
    SkipBlanksAndComments();
    long long value = 0;
    std::size_t digits = 0;
    while (pos_ < bytes_.size() && std::isdigit(static_cast<unsigned char>(bytes_[pos_]))) {
      // Tested before a digit is added, so the value can reach 3000009 but never overflow. The
      // exact limit of 30000 is left to CheckPictureSize.
      if (value > 10 * MaxPictureSide) return std::nullopt;
      value = value * 10 + (bytes_[pos_] - '0');
      ++pos_;
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    // The character after the last digit is not consumed. ParsePbm needs it as the single blank
    // that ends a raw header; skipping further could swallow pixel bytes that look like blanks or
    // '#'.
    return value;
  }

  bool AtEnd() const { return pos_ >= bytes_.size(); }
  char Next() { return bytes_[pos_++]; }
  std::size_t Left() const { return bytes_.size() - pos_; }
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

std::optional<PictureError> CheckPictureSize(long long width, long long height) {
  if (width <= 0 || height <= 0)
    return PictureError{"has no pixels (" + std::to_string(width) + " x " + std::to_string(height) + ")"};
  // The sides are tested first, so the product is at most 900 million when it is formed. 30000 x
  // 4000 just passes, 30000 x 4001 does not.
  if (width > MaxPictureSide || height > MaxPictureSide || width * height > MaxPicturePixels)
    return PictureError{"is " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels; pictures of at most " + std::to_string(MaxPictureSide) + " pixels a side and " +
                        std::to_string(MaxPicturePixels / 1'000'000) + " million pixels can be taken"};
  return std::nullopt;
}

bool LooksLikePbm(std::string_view bytes) {
  return bytes.size() >= 2 && bytes[0] == 'P' && (bytes[1] == '1' || bytes[1] == '4');
}

std::variant<GreyPicture, PictureError> ParsePbm(std::string_view bytes) {
  if (!LooksLikePbm(bytes)) return PictureError{"is not a PBM image (P1 or P4)"};
  const bool plain = bytes[1] == '1';
  Reader reader(bytes.substr(2));
  const std::optional<long long> width = reader.Number();
  const std::optional<long long> height = reader.Number();
  if (!width || !height) return PictureError{"has a damaged PBM header"};
  if (auto refused = CheckPictureSize(*width, *height)) return *refused;
  const int w = static_cast<int>(*width);
  const int h = static_cast<int>(*height);
  const std::size_t dots = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);

  if (plain) {
    // Each dot takes at least one character: a short file is refused before the picture is made.
    if (reader.Left() < dots) return PictureError{"ends before its last dot"};
    GreyPicture picture(w, h);
    for (std::size_t dot = 0; dot < dots; ++dot) {
      // Blanks between dots are optional: "101" is three dots. As blanks and comments use up
      // characters too, the length test above is not enough and the end is tested again for each
      // dot.
      reader.SkipBlanksAndComments();
      if (reader.AtEnd()) return PictureError{"ends before its last dot"};
      const char c = reader.Next();
      if (c != '0' && c != '1') return PictureError{"holds a character other than 0 and 1 among its dots"};
      if (c == '1') picture.pixels[dot] = Black;
    }
    return picture;
  }
  // One blank ends the raw header; the rows follow, each filled out to whole bytes, bit 7 leftmost.
  if (reader.AtEnd() || !std::isspace(static_cast<unsigned char>(reader.Next())))
    return PictureError{"has a damaged PBM header"};
  // A row 10 dots wide takes (10 + 7) / 8 = 2 bytes, and the last 6 bits are fill that is never
  // looked at.
  const std::size_t rowBytes = (static_cast<std::size_t>(w) + BitsPerByte - 1) / BitsPerByte;
  if (reader.Left() < rowBytes * static_cast<std::size_t>(h)) return PictureError{"ends before its last dot"};
  const std::string_view raster = reader.Take(rowBytes * static_cast<std::size_t>(h));
  GreyPicture picture(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto byte = static_cast<std::uint8_t>(raster[static_cast<std::size_t>(y) * rowBytes +
                                                         static_cast<std::size_t>(x / BitsPerByte)]);
      // Dot x = 9 is in byte 1 of its row under the mask 0x80 >> 1 = 0x40.
      if (byte & (0x80 >> (x % BitsPerByte))) picture.At(x, y) = Black;
    }
  return picture;
}

std::string EncodePbm(const GreyPicture& picture) {
  // The newline after the height is the one blank the raw header must end with.
  std::string out = std::string(RawMagic) + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n";
  const std::size_t rowBytes = (static_cast<std::size_t>(picture.width) + BitsPerByte - 1) / BitsPerByte;
  for (int y = 0; y < picture.height; ++y) {
    // Starts as all white, fill bits included. Level 127 sets a dot and 128 does not, so grey
    // levels are lost on the way out.
    std::string row(rowBytes, '\0');
    for (int x = 0; x < picture.width; ++x)
      if (picture.At(x, y) < MidGrey)
        row[static_cast<std::size_t>(x / BitsPerByte)] |= static_cast<char>(0x80 >> (x % BitsPerByte));
    out += row;
  }
  return out;
}

}  // namespace tagsmith::libtool
