#include "libtool/PictureReader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "libtool/Pbm.h"

namespace tagsmith::libtool::stb {
// No single block a decode asks for may pass this: a small file whose compressed data
// would unpack to gigabytes fails as out of memory instead of taking the machine.
constexpr std::size_t MaxBlockBytes = std::size_t{512} << 20;
inline void* LimitedMalloc(std::size_t size) { return size > MaxBlockBytes ? nullptr : std::malloc(size); }
inline void* LimitedRealloc(void* block, std::size_t size) {
  return size > MaxBlockBytes ? nullptr : std::realloc(block, size);
}
}  // namespace tagsmith::libtool::stb

// The only place the decoder is compiled: just the four kinds we take, from memory only.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_FAILURE_USERMSG
#define STBI_MAX_DIMENSIONS 65536
#define STBI_MALLOC(size) tagsmith::libtool::stb::LimitedMalloc(size)
#define STBI_REALLOC(block, size) tagsmith::libtool::stb::LimitedRealloc(block, size)
#define STBI_FREE(block) std::free(block)
#include <stb/stb_image.h>

namespace tagsmith::libtool {
namespace {

constexpr std::string_view PngMagic = "\x89PNG\r\n\x1a\n";
constexpr std::string_view GifMagic = "GIF8";
constexpr std::string_view JpegMagic = "\xFF\xD8\xFF";
constexpr std::string_view BmpMagic = "BM";
constexpr int GreyAlpha = 2;
// Grey and alpha out, plus what the decoders hold on the way (up to four 16-bit channels).
constexpr std::size_t PeakBytesPerPixel = 12;

struct StbFree {
  void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

// The decoder keeps its last failure's reason until the next failure that sets one, and
// some (a block it may not have) set none: cleared before each call, so a reason is
// always this call's own.
void ClearFailure() { stbi__g_failure_reason = nullptr; }

PictureError Damaged(PictureFormat format, const std::string& detail = "") {
  const std::string why = stbi_failure_reason() ? stbi_failure_reason() : detail;
  if (why.find("large") != std::string::npos || why.find("Out of memory") != std::string::npos)
    return PictureError{std::string("is a ") + FormatName(format) + " picture too large to decode"};
  std::string reason = std::string("is a damaged ") + FormatName(format) + " picture";
  if (!why.empty()) reason += " (" + why + ")";
  return PictureError{reason};
}

const stbi_uc* Bytes(std::string_view bytes) { return reinterpret_cast<const stbi_uc*>(bytes.data()); }

long long BigEndian32(std::string_view bytes, std::size_t at) {
  long long value = 0;
  for (std::size_t k = 0; k < 4; ++k) value = value << 8 | static_cast<unsigned char>(bytes[at + k]);
  return value;
}

long long LittleEndian(std::string_view bytes, std::size_t at, std::size_t size) {
  long long value = 0;
  for (std::size_t k = size; k-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + k]);
  return value;
}

// The size a PNG, GIF or BMP header claims, read here because the decoder refuses a huge
// one without saying why. Nothing when the header is too short to tell.
std::optional<std::pair<long long, long long>> ClaimedSize(PictureFormat format, std::string_view bytes) {
  constexpr std::size_t PngSizeAt = 16, GifSizeAt = 6, BmpHeaderSizeAt = 14, BmpSizeAt = 18;
  constexpr long long BmpInfoHeaderBytes = 40;
  switch (format) {
    case PictureFormat::Png:
      if (bytes.size() >= PngSizeAt + 8) return std::pair{BigEndian32(bytes, PngSizeAt), BigEndian32(bytes, PngSizeAt + 4)};
      break;
    case PictureFormat::Gif:
      if (bytes.size() >= GifSizeAt + 4)
        return std::pair{LittleEndian(bytes, GifSizeAt, 2), LittleEndian(bytes, GifSizeAt + 2, 2)};
      break;
    case PictureFormat::Bmp:
      // Rows stored top first have a negative height. Old headers (12 bytes) hold 16-bit
      // sides, which are never too large.
      if (bytes.size() >= BmpSizeAt + 8 && LittleEndian(bytes, BmpHeaderSizeAt, 4) >= BmpInfoHeaderBytes)
        return std::pair{static_cast<long long>(static_cast<std::int32_t>(LittleEndian(bytes, BmpSizeAt, 4))),
                         std::llabs(static_cast<std::int32_t>(LittleEndian(bytes, BmpSizeAt + 4, 4)))};
      break;
    default:
      break;
  }
  return std::nullopt;
}

// Where a GIF's first picture ends, walked block by block: the decoder takes a file cut
// short for a picture that ends in blank rows. Nothing when the file ends first.
bool GifFirstFrameComplete(std::string_view bytes) {
  constexpr std::size_t FlagsAt = 10, HeaderBytes = 13, DescriptorBytes = 10;
  constexpr unsigned char ColourTableFlag = 0x80, Extension = 0x21, ImageStart = 0x2C;
  const auto tableBytes = [](unsigned char flags) { return std::size_t{3} << ((flags & 7) + 1); };
  if (bytes.size() < HeaderBytes) return false;
  std::size_t at = HeaderBytes;
  const auto screenFlags = static_cast<unsigned char>(bytes[FlagsAt]);
  if (screenFlags & ColourTableFlag) at += tableBytes(screenFlags);
  // Sub-blocks: a length byte, that many bytes, until a length of 0.
  const auto skipBlocks = [&]() {
    while (at < bytes.size()) {
      const auto length = static_cast<unsigned char>(bytes[at++]);
      if (length == 0) return true;
      at += length;
    }
    return false;
  };
  while (at < bytes.size()) {
    const auto introducer = static_cast<unsigned char>(bytes[at++]);
    if (introducer == Extension) {
      if (++at > bytes.size() || !skipBlocks()) return false;
    } else if (introducer == ImageStart) {
      if (at + DescriptorBytes - 1 > bytes.size()) return false;
      const auto flags = static_cast<unsigned char>(bytes[at + DescriptorBytes - 2]);
      at += DescriptorBytes - 1;
      if (flags & ColourTableFlag) at += tableBytes(flags);
      ++at;  // the LZW code size
      return at <= bytes.size() && skipBlocks();
    } else {
      return false;
    }
  }
  return false;
}

// Whether an uncompressed BMP holds all the rows its header claims. Compressed ones
// (run lengths, JPEG, PNG inside) cannot be told by their length and are left to the decoder.
bool BmpRowsComplete(std::string_view bytes) {
  constexpr std::size_t OffsetAt = 10, HeaderSizeAt = 14, SizeAt = 18;
  constexpr long long CoreHeaderBytes = 12;
  constexpr long long Uncompressed = 0, BitFields = 3, AlphaBitFields = 6;
  if (bytes.size() < HeaderSizeAt + 4) return true;
  const long long headerBytes = LittleEndian(bytes, HeaderSizeAt, 4);
  long long width = 0, height = 0, bits = 0, compression = Uncompressed;
  if (headerBytes == CoreHeaderBytes) {
    if (bytes.size() < SizeAt + 8) return true;
    width = LittleEndian(bytes, SizeAt, 2);
    height = LittleEndian(bytes, SizeAt + 2, 2);
    bits = LittleEndian(bytes, SizeAt + 6, 2);
  } else {
    if (bytes.size() < SizeAt + 16) return true;
    width = static_cast<std::int32_t>(LittleEndian(bytes, SizeAt, 4));
    height = std::llabs(static_cast<std::int32_t>(LittleEndian(bytes, SizeAt + 4, 4)));
    bits = LittleEndian(bytes, SizeAt + 10, 2);
    compression = LittleEndian(bytes, SizeAt + 12, 4);
  }
  if (compression != Uncompressed && compression != BitFields && compression != AlphaBitFields) return true;
  if (width <= 0 || height <= 0 || bits <= 0 || bits > 32) return true;  // the decoder says what is wrong
  const long long rowBytes = (width * bits + 31) / 32 * 4;
  return static_cast<long long>(bytes.size()) >= LittleEndian(bytes, OffsetAt, 4) + rowBytes * height;
}

// Why a decode that set no reason failed: it needed a block larger than the decoder may take.
std::string BlockTooLarge(std::string_view bytes, const PictureProbe& probe) {
  int width = 0, height = 0, channels = 0;
  ClearFailure();
  stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &width,
                        &height, &channels);
  const bool wide = stbi_is_16_bit_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                               static_cast<int>(bytes.size())) != 0;
  const std::size_t need = static_cast<std::size_t>(probe.width) * static_cast<std::size_t>(probe.height) *
                           static_cast<std::size_t>(std::max(channels, 1)) * (wide ? 2 : 1);
  return std::string("is a ") + FormatName(probe.format) + " picture too large to decode: its " +
         std::to_string(probe.width) + " x " + std::to_string(probe.height) + " pixels of " + std::to_string(channels) +
         (channels == 1 ? " channel" : " channels") + " at " + (wide ? "16" : "8") + " bits need " +
         std::to_string((need + (std::size_t{1} << 20) - 1) >> 20) + " MiB in one block, and the decoder takes at most " +
         std::to_string(stb::MaxBlockBytes >> 20) + " MiB";
}

// The TIFF data of the EXIF block a JPEG (APP1 "Exif") or PNG (eXIf) carries; empty when
// there is none.
std::string_view ExifData(std::string_view bytes, PictureFormat format) {
  constexpr unsigned char Marker = 0xFF, App1 = 0xE1, StartOfScan = 0xDA, EndOfImage = 0xD9;
  constexpr std::string_view ExifMark("Exif\0\0", 6);
  if (format == PictureFormat::Jpeg) {
    for (std::size_t at = 2; at + 4 <= bytes.size();) {
      if (static_cast<unsigned char>(bytes[at]) != Marker) break;
      const auto marker = static_cast<unsigned char>(bytes[at + 1]);
      if (marker == StartOfScan || marker == EndOfImage) break;
      const std::size_t length = static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
                                 static_cast<unsigned char>(bytes[at + 3]);
      if (length < 2 || at + 2 + length > bytes.size()) break;
      const std::string_view segment = bytes.substr(at + 4, length - 2);
      if (marker == App1 && segment.starts_with(ExifMark)) return segment.substr(ExifMark.size());
      at += 2 + length;
    }
  } else if (format == PictureFormat::Png) {
    for (std::size_t at = PngMagic.size(); at + 12 <= bytes.size();) {
      const auto length = static_cast<std::size_t>(BigEndian32(bytes, at));
      const std::string_view type = bytes.substr(at + 4, 4);
      if (length > bytes.size() - at - 12) break;
      if (type == "eXIf") return bytes.substr(at + 8, length);
      if (type == "IDAT") break;  // the block must come before the pixels
      at += 12 + length;
    }
  }
  return {};
}

// The Orientation tag (274) of the first image directory; 1 when absent or not 1 to 8.
int ExifOrientation(std::string_view tiff) {
  constexpr long long OrientationTag = 274, TiffMagic = 42, EntryBytes = 12;
  if (tiff.size() < 8) return 1;
  const bool little = tiff.starts_with("II");
  if (!little && !tiff.starts_with("MM")) return 1;
  const auto read = [&](std::size_t at, std::size_t size) -> long long {
    if (at + size > tiff.size()) return -1;
    long long value = 0;
    for (std::size_t k = 0; k < size; ++k)
      value = value << 8 | static_cast<unsigned char>(tiff[little ? at + size - 1 - k : at + k]);
    return value;
  };
  if (read(2, 2) != TiffMagic) return 1;
  const long long directory = read(4, 4);
  const long long entries = directory < 0 ? -1 : read(static_cast<std::size_t>(directory), 2);
  for (long long k = 0; k < entries; ++k) {
    const auto entry = static_cast<std::size_t>(directory + 2 + k * EntryBytes);
    if (read(entry, 2) != OrientationTag) continue;
    const long long value = read(entry + 8, 2);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

// The picture as it is meant to be seen: orientation 6 is a camera held upright, stored
// on its side, to be turned a quarter clockwise.
GreyPicture Upright(const GreyPicture& stored, int orientation) {
  if (orientation == 1) return stored;
  const int w = stored.width, h = stored.height;
  const bool across = orientation >= 5;  // the sides change places
  GreyPicture shown(across ? h : w, across ? w : h);
  for (int y = 0; y < shown.height; ++y)
    for (int x = 0; x < shown.width; ++x) {
      int sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x, sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y, sy = x; break;
        case 6: sx = y, sy = h - 1 - x; break;
        case 7: sx = w - 1 - y, sy = h - 1 - x; break;
        case 8: sx = w - 1 - y, sy = x; break;
        default: break;
      }
      shown.At(x, y) = stored.At(sx, sy);
    }
  shown.orientation = orientation;
  return shown;
}

}  // namespace

PictureFormat FormatOf(std::string_view bytes) {
  if (bytes.starts_with(PngMagic)) return PictureFormat::Png;
  if (bytes.starts_with(GifMagic)) return PictureFormat::Gif;
  if (bytes.starts_with(JpegMagic)) return PictureFormat::Jpeg;
  if (bytes.starts_with(BmpMagic)) return PictureFormat::Bmp;
  if (LooksLikePbm(bytes)) return PictureFormat::Pbm;
  return PictureFormat::Unknown;
}

const char* FormatName(PictureFormat format) {
  switch (format) {
    case PictureFormat::Png:
      return "PNG";
    case PictureFormat::Gif:
      return "GIF";
    case PictureFormat::Jpeg:
      return "JPEG";
    case PictureFormat::Bmp:
      return "BMP";
    case PictureFormat::Pbm:
      return "PBM";
    case PictureFormat::Unknown:
      break;
  }
  return "unknown";
}

std::variant<PictureProbe, PictureError> ProbePicture(std::string_view bytes) {
  if (bytes.empty()) return PictureError{"is empty"};
  if (bytes.size() > MaxPictureFileBytes)
    return PictureError{"is larger than " + std::to_string(MaxPictureFileBytes >> 20) + " MiB"};
  PictureProbe probe;
  probe.format = FormatOf(bytes);
  if (probe.format == PictureFormat::Unknown)
    return PictureError{"is not a picture of a kind that can be taken (PNG, GIF, JPEG, BMP or PBM)"};
  if (probe.format == PictureFormat::Pbm) {
    // The PBM reader checks sides and length itself before it makes the picture.
    return probe;
  }
  if (const auto claimed = ClaimedSize(probe.format, bytes))
    if (claimed->first > MaxPictureSide || claimed->second > MaxPictureSide ||
        claimed->first * claimed->second > MaxPicturePixels)
      return *CheckPictureSize(claimed->first, claimed->second);
  int components = 0;
  ClearFailure();
  if (!stbi_info_from_memory(Bytes(bytes), static_cast<int>(bytes.size()), &probe.width, &probe.height, &components))
    return Damaged(probe.format);
  if (auto refused = CheckPictureSize(probe.width, probe.height)) return *refused;
  return probe;
}

std::size_t DecodeBytesFor(const PictureProbe& probe) {
  return static_cast<std::size_t>(probe.width) * static_cast<std::size_t>(probe.height) * PeakBytesPerPixel;
}

std::variant<GreyPicture, PictureError> ReadPicture(std::string_view bytes) {
  auto probed = ProbePicture(bytes);
  if (auto* error = std::get_if<PictureError>(&probed)) return *error;
  const PictureProbe& probe = std::get<PictureProbe>(probed);
  if (probe.format == PictureFormat::Pbm) return ParsePbm(bytes);

  if (probe.format == PictureFormat::Gif && !GifFirstFrameComplete(bytes))
    return PictureError{"is a damaged GIF picture (it ends before its first picture is complete)"};
  if (probe.format == PictureFormat::Bmp && !BmpRowsComplete(bytes))
    return PictureError{"is a damaged BMP picture (it ends before its last row)"};
  int width = 0, height = 0, components = 0;
  ClearFailure();
  std::unique_ptr<stbi_uc, StbFree> pixels(
      stbi_load_from_memory(Bytes(bytes), static_cast<int>(bytes.size()), &width, &height, &components, GreyAlpha));
  if (!pixels) {
    if (!stbi_failure_reason()) return PictureError{BlockTooLarge(bytes, probe)};
    return Damaged(probe.format);
  }
  // The decode must give what the header promised; anything else is not trusted.
  if (width != probe.width || height != probe.height) return PictureError{std::string("is a damaged ") + FormatName(probe.format) + " picture"};
  GreyPicture picture(width, height);
  const stbi_uc* source = pixels.get();
  for (std::size_t k = 0; k < picture.pixels.size(); ++k) {
    const unsigned grey = source[2 * k];
    const unsigned alpha = source[2 * k + 1];
    picture.pixels[k] = static_cast<std::uint8_t>((grey * alpha + White * (White - alpha) + White / 2) / White);
  }
  pixels.reset();
  return Upright(picture, ExifOrientation(ExifData(bytes, probe.format)));
}

}  // namespace tagsmith::libtool
