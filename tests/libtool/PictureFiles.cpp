/*
 * Builds whole picture files in memory as byte strings, so tests can feed a reader known pixels,
 * or cut and patch the bytes, without files kept on disk. A bitmap first becomes a grey picture, 0
 * for a dot, and each encoder then turns that picture into one format. The two-colour formats take
 * pixels below 128 as black. GIF fields are written low byte first and PNG fields high byte first,
 * each through its own helper. The functions share no state.
 */
#include "PictureFiles.h"

#include <zlib.h>

#include <stb/stb_image_write.h>

namespace tagsmith::testing {
namespace {

// The writer may hand over a file in several pieces, so each one is appended to the string that
// context points at.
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
  // With a minimum code size of 2, codes 0 to 3 are colours, 4 clears the table and 5 ends the
  // data.
  constexpr int Clear = 4, End = 5, Width = 3;
  std::string packed;
  unsigned bits = 0;
  int used = 0;
  const auto put = [&](int code) {
    // Codes fill each byte from its lowest bit. Clear, 0, 1 gives 4 + (0 << 3) + (1 << 6) = 0x44,
    // with one bit carried into the next byte.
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
  // The last code may end inside a byte; the bits above it stay zero.
  if (used > 0) packed.push_back(static_cast<char>(bits & 0xFF));
  std::string blocks;
  // A block's length is a single byte, so it holds at most 255. An 88 x 52 picture packs into 2575
  // bytes: ten full blocks and one of 25. The empty block after the loop ends the data.
  for (std::size_t offset = 0; offset < packed.size(); offset += 255) {
    const std::string block = packed.substr(offset, 255);
    blocks.push_back(static_cast<char>(block.size()));
    blocks += block;
  }
  blocks.push_back('\0');
  return blocks;
}

}  // namespace

// Only the dots are written, which relies on a new picture starting out white.
libtool::GreyPicture PictureOf(const GraphicBitmap& bitmap) {
  libtool::GreyPicture picture(88, 52);
  for (int y = 0; y < 52; ++y)
    for (int x = 0; x < 88; ++x)
      if (bitmap[static_cast<std::size_t>(11 * y + x / 8)] & (0x80 >> (x % 8))) picture.At(x, y) = 0;
  return picture;
}

std::string Png(int width, int height, int channels, const std::vector<std::uint8_t>& pixels) {
  std::string out;
  // The last argument is the bytes from one row to the next. Rows have no padding, so pixels must
  // hold width x height x channels bytes.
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
  // The length is given because the text starts with a NUL and would otherwise be taken as empty.
  // The order fixes the codes in GifPixelData: 0 is black, 1 white.
  out += std::string("\0\0\0\xFF\xFF\xFF", 6);  // black, white
  out.push_back(',');
  Little16(out, 0);
  Little16(out, 0);
  Little16(out, picture.width);
  Little16(out, picture.height);
  out.push_back('\0');
  // The minimum code size. GIF allows none below 2, even for two colours.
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
  // Rounded up, as each row starts on a new byte: 88 dots take 11 bytes, 60 take 8 with four
  // unused bits.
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

namespace tagsmith::testing {
namespace {

void BigEndian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The length counts the data alone, but the checksum covers the type as well.
void Chunk(std::string& out, const char* type, const std::string& data) {
  BigEndian(out, static_cast<std::uint32_t>(data.size()));
  const std::string typed = std::string(type, 4) + data;
  out += typed;
  BigEndian(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

}  // namespace

std::string BlankPng16Rgba(int width, int height) {
  std::string header;
  BigEndian(header, static_cast<std::uint32_t>(width));
  BigEndian(header, static_cast<std::uint32_t>(height));
  header += std::string{16, 6, 0, 0, 0};  // 16 bits, RGBA, deflate, no filter method, no interlace
  // Rows are alike: one row deflated up to a full flush is a byte-aligned piece that
  // stands alone, so the stream is that piece once a row and an empty last block.
  const std::vector<unsigned char> row(static_cast<std::size_t>(width) * 8 + 1, 0);  // filter byte, pixels
  const auto rawDeflate = [](const unsigned char* data, std::size_t size, int flush) {
    z_stream stream{};
    // The negative window size leaves out the zlib header and checksum. The stream needs these
    // once, not per piece, so they are added by hand below.
    deflateInit2(&stream, 1, Z_DEFLATED, -15, 9, Z_RLE);
    std::vector<unsigned char> out(deflateBound(&stream, static_cast<uLong>(size)) + 64);
    stream.next_in = const_cast<unsigned char*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, flush);
    std::string piece(reinterpret_cast<const char*>(out.data()), out.size() - stream.avail_out);
    deflateEnd(&stream);
    return piece;
  };
  // A full flush also makes the compressor forget what came before, so the piece refers to nothing
  // earlier and can be repeated.
  const std::string piece = rawDeflate(row.data(), row.size(), Z_FULL_FLUSH);
  std::string idat = "\x78\x01";
  uLong adler = adler32(0, nullptr, 0);
  const uLong rowAdler = adler32(adler32(0, nullptr, 0), row.data(), static_cast<uInt>(row.size()));
  for (int y = 0; y < height; ++y) {
    idat += piece;
    // Joins the checksums from their values and the row's length, without reading the pixels
    // again. At 10000 x 10000 those would be 10000 rows of 80001 bytes, about 800 MB.
    adler = adler32_combine(adler, rowAdler, static_cast<z_off_t>(row.size()));
  }
  // The repeated pieces contain no final block, so without this one a decoder would find the
  // stream unfinished.
  idat += rawDeflate(nullptr, 0, Z_FINISH);
  BigEndian(idat, static_cast<std::uint32_t>(adler));
  std::string png = "\x89PNG\r\n\x1a\n";
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", idat);
  Chunk(png, "IEND", "");
  return png;
}

}  // namespace tagsmith::testing
