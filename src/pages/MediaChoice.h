#pragma once
// Where a 4 1/2 x 1 in label goes on a page printer's media: the media on which it comes
// out largest, fitted with its aspect kept, centred in the printable area, and turned a
// quarter where that makes it larger. Pure: sizes in, placement out.
#include <optional>
#include <string>
#include <vector>

namespace tagsmith::pages {

// Lengths in hundredths of a millimetre, as IPP gives them.
inline constexpr int HundredthsPerInch = 2540;
inline constexpr int LabelWidthHundredths = HundredthsPerInch * 9 / 2;
inline constexpr int LabelHeightHundredths = HundredthsPerInch;
// Below this fraction of its own size a label is not worth printing.
inline constexpr double SmallestScale = 0.5;
// Media longer than this either way is a printer's (or a typing) slip, not paper: a page of
// it would take gigabytes at the printer's resolution.
inline constexpr int LargestMediaSide = 50 * HundredthsPerInch;
// A message names at most this many of a printer's media (or formats), then how many more.
inline constexpr std::size_t ListedLimit = 20;
// "a, b, c", cut after ListedLimit values with ", ... (N more)".
std::string ListedValues(const std::vector<std::string>& values);

struct Media {
  std::string name;  // PWG self-describing name, e.g. oe_address-label_1.25x3.5in
  int width = 0;     // across the feed
  int length = 0;    // along the feed
  int left = 0, right = 0, top = 0, bottom = 0;  // margins the printer cannot print in
  friend bool operator==(const Media&, const Media&) = default;
};

struct Placement {
  Media media;
  bool turned = false;  // the label's top edge runs down the right side of the page
  double scale = 0;     // of the label's own size
  // The label's box on the page, in hundredths of a millimetre from the top left corner.
  double x = 0, y = 0, width = 0, height = 0;
};

// The label fitted to this media.
Placement PlaceLabel(const Media& media);
// A box of any size (hundredths of a millimetre) fitted the same way, but never made
// larger than it is (a printed form).
Placement PlaceBox(const Media& media, double width, double height);

// The media among `ready` on which the label is largest (the first of equals), or, with a
// `wanted` name, that media (taken from `ready` or `known` for its size and margins).
// Nothing when no media fits at half size or more, or the wanted one is no size at all or
// larger than LargestMediaSide either way (other ready media that size are passed over);
// `why` then says so, naming the ready media and the scale each would give.
std::optional<Placement> ChooseMedia(const std::vector<Media>& ready, const std::vector<Media>& known,
                                     const std::optional<std::string>& wanted, std::string& why);

// "oe_address-label_1.25x3.5in" -> its size (margins 0); nothing for a name that is not
// self-describing. A size past what an int holds is kept as the largest int.
std::optional<Media> MediaFromName(const std::string& name);

// More than 0 and at most LargestMediaSide either way.
bool UsableSize(const Media& media);

}  // namespace tagsmith::pages
