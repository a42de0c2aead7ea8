#pragma once
// A picture as the import sees it: grey levels from 0 (black) to 255 (white), rows top
// first, one byte a pixel. Transparent parts have already been laid on white.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tagsmith::libtool {

inline constexpr std::uint8_t Black = 0;
inline constexpr std::uint8_t White = 255;

struct GreyPicture {
  GreyPicture() = default;
  GreyPicture(int w, int h, std::uint8_t fill = White)
      : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill) {}

  std::uint8_t At(int x, int y) const { return pixels[Index(x, y)]; }
  std::uint8_t& At(int x, int y) { return pixels[Index(x, y)]; }

  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  // The EXIF orientation (2 to 8) that was applied to make it upright; 1 for none.
  int orientation = 1;

 private:
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
  }
};

// Why a picture cannot be taken; completes "FILE: ", e.g. "ends before its last dot".
struct PictureError {
  std::string reason;
};

// Sides and pixel count the import takes at most, checked before any pixel is decoded,
// so that a small file claiming a huge picture costs nothing.
inline constexpr long long MaxPictureSide = 30000;
inline constexpr long long MaxPicturePixels = 120'000'000;

// Nothing when a picture of these sides may be decoded, else why not.
std::optional<PictureError> CheckPictureSize(long long width, long long height);

}  // namespace tagsmith::libtool
