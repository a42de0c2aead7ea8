// Any bytes at any times: the decoder never crashes, gives out only well-formed
// KeyStrings, and holds nothing once the ESC delay has passed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "host/KeyDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace std::chrono_literals;
  tagsmith::KeyDecoder decoder(250ms);
  decoder.AddSequence("\x1b[25~", tagsmith::KeyF10);
  tagsmith::KeyDecoder::TimePoint now{};
  std::size_t i = 0;
  while (i < size) {
    // The first byte of each chunk says how long it is and how much time passes.
    const std::uint8_t control = data[i++];
    const std::size_t length = std::min<std::size_t>(control & 0x0F, size - i);
    now += std::chrono::milliseconds((control >> 4) * 40);
    for (const auto& key : decoder.Feed(std::string_view(reinterpret_cast<const char*>(data + i), length), now)) {
      if (key.empty() || key.size() > 2 || (key.size() == 2 && key[0] != '\0')) std::abort();
    }
    decoder.Expire(now);
    i += length;
  }
  decoder.Expire(now + 1s);
  if (decoder.Deadline().has_value()) std::abort();
  return 0;
}
