// libFuzzer target for what a printer answers: the bytes either as an IPP message of
// their own, or (first byte odd) as a script of attributes written with libcups, so that
// absurd sizes, resolutions, margins and texts are reached at once. Whatever comes, the
// facts and the plan are made without a fault, the plan's page stays bounded, and no text
// meant for the terminal holds a control character.
#include <cups/cups.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pages/IppPrinter.h"
#include "pages/PageRaster.h"
#include "pages/PrinterState.h"
#include "pages/SheetLayout.h"

namespace {

using namespace tagsmith::pages;

// Reads the fuzzer's bytes front to back as a stream of choices. It copies nothing, so the input
// must outlive it. Past the end Byte() gives 0, which lets a step that runs out of input still
// finish with zeros.
class Script {
 public:
  Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool More() const { return at_ < size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Builds the value from four bytes, highest first, so negative and huge numbers come as easily
  // as small ones: 00 00 01 2C is 300. Bytes missing at the end count as zeros in the low places,
  // so a lone last 01 gives 16777216.
  int Int() {
    std::uint32_t value = 0;
    for (int k = 0; k < 4; ++k) value = value << 8 | Byte();
    return static_cast<int>(value);
  }
  // The first byte modulo 64 is the length, so at most 63 bytes follow, fewer if the input ends.
  // Control characters are kept on purpose of the check in ShownSafely; callers pass c_str(), so
  // the attribute ends at the first NUL.
  std::string Text() {
    std::string text;
    for (std::size_t n = Byte() % 64; n > 0 && More(); --n) text += static_cast<char>(Byte());
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Collects the encoded message in memory. The lambda captures nothing, as it must convert to
// libcups' C callback, and gets the vector through the context pointer; returning the full length
// reports that the whole chunk was taken.
std::vector<std::uint8_t> Written(ipp_t* ipp) {
  std::vector<std::uint8_t> bytes;
  const auto write = [](void* context, ipp_uchar_t* data, size_t length) -> ssize_t {
    auto& out = *static_cast<std::vector<std::uint8_t>*>(context);
    out.insert(out.end(), data, data + length);
    return static_cast<ssize_t>(length);
  };
  ippWriteIO(&bytes, write, 1, nullptr, ipp);
  return bytes;
}

// Turns the script into an encoded message, so that scripted attributes pass through the same
// FactsFromMessage as raw bytes. Attributes may repeat, contradict one another or be absent.
std::vector<std::uint8_t> Scripted(Script& script) {
  ipp_t* ipp = ippNew();
  ippSetVersion(ipp, 2, 0);
  ippSetStatusCode(ipp, IPP_STATUS_OK);
  const char* const formats[] = {"image/pwg-raster", "application/pdf", "image/png", "image/urf"};
  const char* const types[] = {"black_1", "sgray_8", "srgb_8"};
  // A step uses up at least its choice byte, and 64 steps bound the message however long the input
  // is.
  for (int steps = 0; script.More() && steps < 64; ++steps) {
    switch (script.Byte() % 9) {
      case 0:
      case 1: {
        int x[4], y[4];
        // The count is 1 to 4, which the arrays of four can hold.
        const int count = 1 + script.Byte() % 4;
        for (int k = 0; k < count; ++k) x[k] = script.Int(), y[k] = script.Int();
        ippAddResolutions(ipp, IPP_TAG_PRINTER,
                          script.Byte() % 2 ? "pwg-raster-document-resolution-supported" : "printer-resolution-supported",
                          count, script.Byte() % 2 ? IPP_RES_PER_CM : IPP_RES_PER_INCH, x, y);
        break;
      }
      case 2: {
        ipp_t* size = ippNew();
        ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "x-dimension", script.Int());
        ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "y-dimension", script.Int());
        ipp_t* col = ippNew();
        ippAddCollection(col, IPP_TAG_ZERO, "media-size", size);
        for (const char* side : {"media-left-margin", "media-right-margin", "media-top-margin", "media-bottom-margin"})
          ippAddInteger(col, IPP_TAG_ZERO, IPP_TAG_INTEGER, side, script.Int());
        if (script.Byte() % 2) ippAddString(col, IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-size-name", nullptr, script.Text().c_str());
        ippAddCollection(ipp, IPP_TAG_PRINTER, script.Byte() % 2 ? "media-col-ready" : "media-col-database", col);
        // ippAddCollection holds its own reference to a collection, so these calls drop only the
        // references made here by ippNew.
        ippDelete(col);
        ippDelete(size);
        break;
      }
      case 3:
        ippAddString(ipp, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, script.Byte() % 2 ? "media-ready" : "media-supported", nullptr,
                     script.Text().c_str());
        break;
      case 4:
        ippAddString(ipp, IPP_TAG_PRINTER, IPP_TAG_TEXT,
                     script.Byte() % 2 ? "printer-make-and-model" : "printer-state-message", nullptr, script.Text().c_str());
        break;
      case 5:
        ippAddString(ipp, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "printer-state-reasons", nullptr, script.Text().c_str());
        break;
      case 6:
        ippAddInteger(ipp, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", script.Int());
        break;
      case 7:
        ippAddString(ipp, IPP_TAG_PRINTER, IPP_TAG_MIMETYPE, "document-format-supported", nullptr,
                     script.Byte() % 5 == 4 ? script.Text().c_str() : formats[script.Byte() % 4]);
        ippAddString(ipp, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-type-supported", nullptr,
                     types[script.Byte() % 3]);
        break;
      case 8:
        ippAddInteger(ipp, IPP_TAG_PRINTER, IPP_TAG_INTEGER,
                      script.Byte() % 2 ? "media-left-margin-supported" : "media-top-margin-supported", script.Int());
        break;
    }
  }
  // The bytes are a copy, so the message can be deleted before they are returned.
  std::vector<std::uint8_t> bytes = Written(ipp);
  ippDelete(ipp);
  return bytes;
}

// Traps on a control character, newline and tab included, because a crash is how libFuzzer learns
// of a failure. The cast keeps bytes from 0x80 up, as in UTF-8 text, from comparing as negative.
void ShownSafely(const std::string& text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) __builtin_trap();
}

}  // namespace

// An odd first byte selects the script, an even one the raw message; that byte itself is not part
// of either. An empty input has no first byte to look at.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Script script(data + 1, size - 1);
  const std::vector<std::uint8_t> message =
      data[0] % 2 ? Scripted(script) : std::vector<std::uint8_t>(data + 1, data + size);
  const auto facts = FactsFromMessage(message);
  // Refusing a message is a valid outcome; the checks below concern accepted ones.
  if (!facts) return 0;
  ShownSafely(facts->makeAndModel);
  ShownSafely(DescribePrinter(facts->report));
  for (const auto& media : facts->ready) ShownSafely(media.name);
  std::string why;
  // Plans once with the medium left open and once with a named one. The reason is checked even
  // when a plan was made.
  for (const std::optional<std::string>& wanted : {std::optional<std::string>(), std::optional<std::string>("na_letter_8.5x11in")}) {
    const auto plan = PlanPages(*facts, wanted, why);
    ShownSafely(why);
    if (!plan) continue;
    // One page of the plan is what the printer is sent: never more pixels than a 50 in square at 600 dpi.
    const PageSize page = PageSizeFor(plan->placement.media, plan->xDpi, plan->yDpi);
    if (plan->xDpi < 24 || plan->yDpi < 24 || plan->xDpi > 1200 || plan->yDpi > 1200) __builtin_trap();
    // The product is taken in 64 bits, since two large int sides could overflow before the
    // comparison.
    if (page.width <= 0 || page.height <= 0 || std::int64_t{page.width} * page.height > std::int64_t{30000} * 30000)
      __builtin_trap();
    const Placement& place = plan->placement;
    // Written as a negated comparison so that a scale that is not a number traps too. The box may
    // pass the sheet's edges by one unit, which leaves room for rounding.
    if (!(place.scale >= 0.5) || place.x < -1 || place.y < -1 || place.x + place.width > place.media.width + 1 ||
        place.y + place.height > place.media.length + 1)
      __builtin_trap();
  }
  // The built-in strip fits whatever sheet the printer has ready.
  SheetChoice strip;
  strip.stock = "strip";
  const auto sheet = PlanSheetPages(*facts, std::nullopt, strip, why);
  ShownSafely(why);
  // Having no sheet plan is accepted, but a sheet without a cell for a label is not.
  if (sheet && sheet->sheet && sheet->sheet->cells.empty()) __builtin_trap();
  return 0;
}
