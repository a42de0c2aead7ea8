#include "PictureFiles.h"

#include <stb/stb_image_write.h>

namespace tagsmith::testing {
namespace {

void Append(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

void Little16(std::string& out, int value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

// LZW codes of 3 bits (two colours, minimum code size 2), a clear code after every two
// pixels, so that the table never grows and no code ever gets wider.
std::string GifPixelData(const libtool::GreyPicture& picture) {
  constexpr int Clear = 4, End = 5, Width = 3;
  std::string packed;
  unsigned bits = 0;
  int used = 0;
  const auto put = [&](int code) {
    bits |= static_cast<unsigned>(code) << used;
    used += Width;
    while (used >= 8) {
      packed.push_back(static_cast<char>(bits & 0xFF));
      bits >>= 8;
      used -= 8;
    }
  };
  for (std::size_t k = 0; k < picture.pixels.size(); ++k) {
    if (k % 2 == 0) put(Clear);
    put(picture.pixels[k] < 128 ? 0 : 1);
  }
  put(End);
  if (used > 0) packed.push_back(static_cast<char>(bits & 0xFF));
  std::string blocks;
  for (std::size_t offset = 0; offset < packed.size(); offset += 255) {
    const std::string block = packed.substr(offset, 255);
    blocks.push_back(static_cast<char>(block.size()));
    blocks += block;
  }
  blocks.push_back('\0');
  return blocks;
}

}  // namespace

libtool::GreyPicture PictureOf(const GraphicBitmap& bitmap) {
  libtool::GreyPicture picture(88, 52);
  for (int y = 0; y < 52; ++y)
    for (int x = 0; x < 88; ++x)
      if (bitmap[static_cast<std::size_t>(11 * y + x / 8)] & (0x80 >> (x % 8))) picture.At(x, y) = 0;
  return picture;
}

std::string Png(int width, int height, int channels, const std::vector<std::uint8_t>& pixels) {
  std::string out;
  stbi_write_png_to_func(Append, &out, width, height, channels, pixels.data(), width * channels);
  return out;
}

std::string Png(const libtool::GreyPicture& picture) { return Png(picture.width, picture.height, 1, picture.pixels); }

std::string Bmp(const libtool::GreyPicture& picture) {
  std::string out;
  stbi_write_bmp_to_func(Append, &out, picture.width, picture.height, 1, picture.pixels.data());
  return out;
}

std::string Jpeg(const libtool::GreyPicture& picture, int quality) {
  std::string out;
  stbi_write_jpg_to_func(Append, &out, picture.width, picture.height, 1, picture.pixels.data(), quality);
  return out;
}

std::string GifHeader(int width, int height) {
  std::string out = "GIF89a";
  Little16(out, width);
  Little16(out, height);
  out.push_back(static_cast<char>(0x80));  // a global colour table of two entries
  out.push_back('\0');
  out.push_back('\0');
  return out;
}

std::string Gif(const libtool::GreyPicture& picture) {
  std::string out = GifHeader(picture.width, picture.height);
  out += std::string("\0\0\0\xFF\xFF\xFF", 6);  // black, white
  out.push_back(',');
  Little16(out, 0);
  Little16(out, 0);
  Little16(out, picture.width);
  Little16(out, picture.height);
  out.push_back('\0');
  out.push_back('\x02');
  out += GifPixelData(picture);
  out.push_back(';');
  return out;
}

std::string PlainPbm(const libtool::GreyPicture& picture) {
  std::string out = "P1\n# made by a test\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n";
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) out += picture.At(x, y) < 128 ? "1 " : "0 ";
    out += "\n";
  }
  return out;
}

std::string RawPbm(const libtool::GreyPicture& picture) {
  std::string out = "P4 # raw\n" + std::to_string(picture.width) + "\n" + std::to_string(picture.height) + " ";
  const int rowBytes = (picture.width + 7) / 8;
  for (int y = 0; y < picture.height; ++y) {
    std::string row(static_cast<std::size_t>(rowBytes), '\0');
    for (int x = 0; x < picture.width; ++x)
      if (picture.At(x, y) < 128) row[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
    out += row;
  }
  return out;
}

}  // namespace tagsmith::testing
