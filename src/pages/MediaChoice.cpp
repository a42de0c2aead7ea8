/*
 * Picks the media for a label and works out where on it the label goes and at what scale.
 * ChooseMedia takes the wanted media, or else the ready one that gives the largest label, and
 * refuses a result that is too small. PlaceLabel and PlaceBox share the geometry in Fit and differ
 * in whether the content may be enlarged. Refusals put their reason in `why`, with the ready media
 * and the scale a label would have on them.
 */
#include "pages/MediaChoice.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tagsmith::pages {
namespace {

const std::string NoMediaText = "the printer reports no media";
const std::string TooSmallText = "a label would print at less than half its size on ";
const std::string UnknownMediaText = " is neither listed by the printer nor a PWG size name";
const std::string ReadyText = "; ready: ";
const std::string NoSizeText = " is no size to print on: each side must be more than 0 and at most 50in";

// The whole text must be a number above 0. Writing the test as !(value > 0) also refuses a NaN.
std::optional<double> Number(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || !(value > 0) || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::string Percent(double scale) {
  char text[16];
  std::snprintf(text, sizeof text, "%d%%", static_cast<int>(std::lround(scale * 100)));
  return text;
}

std::string Listing(const std::vector<Media>& media) {
  std::vector<std::string> names;
  for (std::size_t k = 0; k < media.size() && k <= ListedLimit; ++k)
    names.push_back(media[k].name + " (" + (UsableSize(media[k]) ? Percent(PlaceLabel(media[k]).scale) : "no size") + ")");
  // Names are made for the first few media only; the empty ones added here let ListedValues count
  // the rest correctly.
  names.resize(media.size(), "");
  return ListedValues(names);
}

}  // namespace

namespace {

// Centres the box between the margins, upright or turned, whichever prints larger; a tie stays
// upright. For 10160 x 2540 on 21590 x 27940 without margins, upright allows 2.125 and turned
// 2.75, so without a limit it is turned. With `largest` 1 both give 1, and it stays upright at x
// 5715, y 12700.
Placement Fit(const Media& media, double width, double height, double largest) {
  Placement placement;
  placement.media = media;
  // Margins wider than the sheet leave 0, which makes the scale 0 instead of negative.
  const double across = std::max(0.0, double(media.width) - media.left - media.right);
  const double along = std::max(0.0, double(media.length) - media.top - media.bottom);
  const double upright = std::min({across / width, along / height, largest});
  const double turned = std::min({across / height, along / width, largest});
  placement.turned = turned > upright;
  placement.scale = std::max(upright, turned);
  placement.width = (placement.turned ? height : width) * placement.scale;
  placement.height = (placement.turned ? width : height) * placement.scale;
  placement.x = media.left + (across - placement.width) / 2;
  placement.y = media.top + (along - placement.height) / 2;
  return placement;
}

}  // namespace

Placement PlaceLabel(const Media& media) {
  return Fit(media, LabelWidthHundredths, LabelHeightHundredths, std::numeric_limits<double>::infinity());
}

Placement PlaceBox(const Media& media, double width, double height) { return Fit(media, width, height, 1.0); }

// Reads the size after the last underscore, and asks for another underscore before it:
// "na_letter_8.5x11in" gives 21590 x 27940, "letter_8.5x11in" nothing. The margins are left as
// Media sets them.
std::optional<Media> MediaFromName(const std::string& name) {
  const std::size_t last = name.rfind('_');
  if (last == std::string::npos || name.find('_') == last) return std::nullopt;
  std::string_view size = std::string_view(name).substr(last + 1);
  double unit = 0;
  if (size.ends_with("in")) unit = HundredthsPerInch;
  else if (size.ends_with("mm")) unit = 100;
  else return std::nullopt;
  size.remove_suffix(2);
  const std::size_t by = size.find('x');
  if (by == std::string_view::npos) return std::nullopt;
  const auto width = Number(size.substr(0, by));
  const auto length = Number(size.substr(by + 1));
  if (!width || !length) return std::nullopt;
  const auto hundredths = [unit](double value) {
    // Capped before the cast, as converting a double beyond the range of int is undefined.
    return static_cast<int>(std::min(std::round(value * unit), double(std::numeric_limits<int>::max())));
  };
  Media media;
  media.name = name;
  media.width = hundredths(*width);
  media.length = hundredths(*length);
  return media;
}

std::string ListedValues(const std::vector<std::string>& values) {
  std::string text;
  for (std::size_t k = 0; k < values.size() && k < ListedLimit; ++k) text += (k ? ", " : "") + values[k];
  if (values.size() > ListedLimit) text += ", ... (" + std::to_string(values.size() - ListedLimit) + " more)";
  return text;
}

bool UsableSize(const Media& media) {
  return media.width > 0 && media.length > 0 && media.width <= LargestMediaSide && media.length <= LargestMediaSide;
}

std::optional<Placement> ChooseMedia(const std::vector<Media>& ready, const std::vector<Media>& known,
                                     const std::optional<std::string>& wanted, std::string& why) {
  std::optional<Placement> best;
  if (wanted) {
    std::optional<Media> media;
    // The ready list is searched before the known one and the first match is kept. The printer's
    // own entries come before a size read from the name, which brings no margins.
    for (const auto* list : {&ready, &known})
      for (const Media& m : *list)
        if (!media && m.name == *wanted) media = m;
    if (!media) media = MediaFromName(*wanted);
    if (!media) {
      why = *wanted + UnknownMediaText + ReadyText + (ready.empty() ? "none" : Listing(ready));
      return std::nullopt;
    }
    if (!UsableSize(*media)) {
      why = *wanted + NoSizeText + ReadyText + (ready.empty() ? "none" : Listing(ready));
      return std::nullopt;
    }
    best = PlaceLabel(*media);
  } else {
    for (const Media& m : ready) {
      if (!UsableSize(m)) continue;
      const Placement placement = PlaceLabel(m);
      // Only a larger scale replaces the best, so among equals the earlier medium in `ready` is
      // kept.
      if (!best || placement.scale > best->scale) best = placement;
    }
    if (!best) {
      why = ready.empty() ? NoMediaText : NoMediaText + " of a size to print on" + ReadyText + Listing(ready);
      return std::nullopt;
    }
  }
  // Applies to a medium asked for by name as well, so naming one does not get round the limit.
  if (best->scale < SmallestScale) {
    why = TooSmallText + (wanted ? *wanted + " (" + Percent(best->scale) + ")" + ReadyText : std::string()) +
          (ready.empty() ? "none" : Listing(ready));
    return std::nullopt;
  }
  return best;
}

}  // namespace tagsmith::pages
