#pragma once
// Picture files made in code for the import tests: PNG, BMP and JPEG by stb's writer,
// GIF by a small encoder of our own, PBM by hand.
#include <cstdint>
#include <string>
#include <vector>

#include "libtool/Picture.h"
#include "core/LibraryFormat.h"

namespace tagsmith::testing {

// One pixel a dot: black for a set bit.
libtool::GreyPicture PictureOf(const GraphicBitmap& bitmap);

// `channels` bytes a pixel (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA).
std::string Png(int width, int height, int channels, const std::vector<std::uint8_t>& pixels);
std::string Png(const libtool::GreyPicture& picture);
std::string Bmp(const libtool::GreyPicture& picture);
std::string Jpeg(const libtool::GreyPicture& picture, int quality = 100);
// Two colours, black and white: pixels darker than mid-grey are black.
std::string Gif(const libtool::GreyPicture& picture);
std::string PlainPbm(const libtool::GreyPicture& picture);
std::string RawPbm(const libtool::GreyPicture& picture);

// A whole PNG of 16-bit RGBA pixels, all transparent black: compressed, a huge one is
// small on the disk.
std::string BlankPng16Rgba(int width, int height);

// The first bytes of a GIF: the header and a logical screen of the given size, nothing more.
std::string GifHeader(int width, int height);

}  // namespace tagsmith::testing
