// libFuzzer target for the picture import: any bytes, as a PNG, GIF, JPEG, BMP or PBM
// file, must be read or refused without a fault, and whatever is read must turn to dots.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "libtool/DotConversion.h"
#include "libtool/PictureReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tagsmith::libtool;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // A few bytes can claim a picture of 100 million pixels, which is allowed and takes
  // seconds to fill: such claims are probed only, so that the run stays on the decoders.
  constexpr long long MaxFuzzedPixels = 1 << 22;
  const auto probe = ProbePicture(bytes);
  if (const auto* claimed = std::get_if<PictureProbe>(&probe))
    if (static_cast<long long>(claimed->width) * claimed->height > MaxFuzzedPixels) return 0;
  auto read = ReadPicture(bytes);
  if (auto* picture = std::get_if<GreyPicture>(&read)) {
    if (picture->pixels.size() != static_cast<std::size_t>(picture->width) * static_cast<std::size_t>(picture->height))
      __builtin_trap();
    for (DotMethod method : {DotMethod::Threshold, DotMethod::FloydSteinberg, DotMethod::Atkinson, DotMethod::Ordered})
      (void)ImportGraphic(*picture, {method, method == DotMethod::Ordered});
  } else if (std::get<PictureError>(read).reason.empty()) {
    __builtin_trap();  // every refusal says why
  }
  return 0;
}
