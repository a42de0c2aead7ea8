#pragma once
// Turns the bytes a terminal sends into KeyStrings. Pure: bytes and the time they
// arrived go in, keys come out; nothing here reads a device or a clock.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ports/Keys.h"

namespace tagsmith {

inline constexpr std::chrono::milliseconds DefaultEscDelay{250};

// The ESC delay for the value of ESCDELAY (milliseconds; nullptr when unset). Values
// that are not a plain number fall back to the default.
std::chrono::milliseconds EscDelayFromSetting(const char* setting);

class KeyDecoder {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // Knows the xterm, VTE, rxvt, Linux console, tmux and screen forms of the keys the
  // program names, in normal and application keypad mode, and ESC + digit as F1-F10.
  // What a terminal sends unasked (mouse reports, OSC, DCS, APC and PM strings) comes
  // out as one KeyUnknown each, so none of it is typed as text.
  explicit KeyDecoder(std::chrono::milliseconds escDelay = DefaultEscDelay);

  // Adds or replaces a sequence (e.g. from terminfo). Sequences that do not start with
  // ESC or are a lone ESC are ignored: single bytes have fixed meanings.
  void AddSequence(std::string bytes, KeyString key);

  // Decodes bytes that arrived at `now`. An incomplete ESC sequence is held until more
  // bytes come or the ESC delay has passed since its ESC.
  std::vector<KeyString> Feed(std::string_view bytes, TimePoint now);
  // Gives out what is held once the ESC delay has passed: a lone ESC as KeyEsc, a cut-off
  // sequence as one KeyUnknown.
  std::vector<KeyString> Expire(TimePoint now);
  // The moment Expire will give out what is held; nullopt when nothing is held.
  std::optional<TimePoint> Deadline() const;

 private:
  // Decodes from the front of pending_; false when it must wait for more bytes.
  bool DecodeOne(std::vector<KeyString>& keys, bool flush, TimePoint now);
  // Drops the body of a control string; true once it has ended (one KeyUnknown).
  bool ConsumeString(std::vector<KeyString>& keys, bool flush);
  // Length of the key sequence at the front of `bytes` (which starts with ESC and holds
  // at least two bytes) and its key; 0 while more bytes could change it.
  std::size_t SequenceLength(std::string_view bytes, KeyString& key) const;
  bool IsPrefixOfKnown(std::string_view bytes) const;

  std::chrono::milliseconds escDelay_;
  std::map<std::string, KeyString, std::less<>> sequences_;
  std::string pending_;
  TimePoint pendingSince_{};
  // Inside an OSC, DCS, APC, PM or SOS string, whose body is dropped as it comes.
  bool inString_ = false;
  TimePoint stringSince_{};
};

}  // namespace tagsmith
