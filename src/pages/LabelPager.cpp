#include "pages/LabelPager.h"

#include <array>

#include "render/DotOutput.h"

namespace tagsmith::pages {
namespace {

// One graphics column with only its top pin: a dot exactly where the print head stands.
constexpr std::array<std::uint8_t, 5> HeadProbe{0x1B, 'K', 0x01, 0x00, 0x80};
// A set-up that grows past this without printing is taken as part of a label.
constexpr std::size_t SetupLimit = 4096;

bool Blank(const render::DotStrip& strip) {
  for (const auto& label : strip.contents)
    if (!label.empty()) return false;
  return true;
}

}  // namespace

render::StreamReading LabelPager::Read(bool probe) const {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(setup_.size() + pending_.size() + HeadProbe.size());
  bytes.insert(bytes.end(), setup_.begin(), setup_.end());
  bytes.insert(bytes.end(), pending_.begin(), pending_.end());
  if (probe) bytes.insert(bytes.end(), HeadProbe.begin(), HeadProbe.end());
  return render::InterpretStream(bytes, family_);
}

void LabelPager::Feed(std::span<const std::uint8_t> bytes) {
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  if (labels_ == 0 && setup_.size() + pending_.size() <= SetupLimit) {
    // Until the first dot, everything is set-up (the reset and the spacing), which
    // decides the family and is read again in front of every label.
    std::vector<std::uint8_t> all(setup_);
    all.insert(all.end(), pending_.begin(), pending_.end());
    const render::PrinterFamily family = render::GuessPrinterFamily(all).family;
    const render::StreamReading reading = render::InterpretStream(all, family);
    if (Blank(reading.strip) && reading.strip.LabelCount() <= 1) {
      setup_ = std::move(all);
      family_ = family;
      pending_.clear();
      return;
    }
  }
  // A first step too long to be set-up (a whole stream handed over at once) decides the
  // family by itself.
  if (labels_ == 0 && setup_.empty()) family_ = render::GuessPrinterFamily(pending_).family;
  // The labels above the head are finished when it stands at the top of the next one,
  // with nothing yet printed there: the probe's dot is then all that label holds.
  const render::StreamReading reading = Read(true);
  const render::DotStrip& strip = reading.strip;
  const std::size_t count = strip.LabelCount();
  if (count < 2) return;
  const render::LabelDots& under = strip.Label(count - 1);
  if (under.size() != 1 || under.front().y != 0) return;
  for (std::size_t k = 0; k + 1 < count; ++k) {
    sink_(render::LabelGrid(strip.Label(k)));
    ++labels_;
  }
  pending_.clear();
}

void LabelPager::Finish() {
  if (pending_.empty()) return;
  const render::StreamReading reading = Read(false);
  const render::DotStrip& strip = reading.strip;
  std::size_t count = strip.LabelCount();
  // Trailing labels the paper only moved through are no pages.
  while (count > 0 && strip.Label(count - 1).empty()) --count;
  for (std::size_t k = 0; k < count; ++k) {
    sink_(render::LabelGrid(strip.Label(k)));
    ++labels_;
  }
  pending_.clear();
}

}  // namespace tagsmith::pages
