#pragma once
// Pictures in the forms people keep them: PNG, GIF (its first frame), JPEG, BMP and PBM.
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "libtool/Picture.h"

namespace tagsmith::libtool {

enum class PictureFormat { Png, Gif, Jpeg, Bmp, Pbm, Unknown };

// Read whole into memory, so a file must stay below this.
inline constexpr std::size_t MaxPictureFileBytes = std::size_t{128} << 20;

PictureFormat FormatOf(std::string_view bytes);
const char* FormatName(PictureFormat format);

// What a picture claims before any pixel is decoded.
struct PictureProbe {
  PictureFormat format = PictureFormat::Unknown;
  int width = 0;
  int height = 0;
};

// The kind and the size, checked against the limits; an error for anything that is not a
// picture of a known kind, is damaged in its header, or is too large.
std::variant<PictureProbe, PictureError> ProbePicture(std::string_view bytes);

// The picture in grey, laid on white where it is transparent. Probes first, so a claimed
// huge size is refused before decoding starts.
std::variant<GreyPicture, PictureError> ReadPicture(std::string_view bytes);

// Bytes a decode may need at its peak, for the picture the probe describes.
std::size_t DecodeBytesFor(const PictureProbe& probe);

}  // namespace tagsmith::libtool
