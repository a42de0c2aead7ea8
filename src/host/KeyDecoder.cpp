#include "host/KeyDecoder.h"

#include <charconv>
#include <cstring>

namespace tagsmith {
namespace {

constexpr char Esc = '\x1b';
constexpr char Bel = '\x07';
constexpr char Can = '\x18';  // CAN and SUB cut a control string short
constexpr char Sub = '\x1a';
constexpr char StringTerminator = '\\';  // ESC \ ends a control string
// The second bytes of OSC, DCS, APC, PM and SOS: a string up to BEL or ESC \ follows.
constexpr std::string_view StringIntroducers = "]P_^X";
// ESC [ M and three bytes (button, column, row): a mouse report in the X10 form.
constexpr std::size_t X10MouseLength = 6;
constexpr std::size_t LongestSequence = 16;
// A sequence that runs on longer than this is garbage: it is not held any further.
constexpr std::size_t LongestHeld = 64;

struct BuiltInSequence {
  const char* bytes;
  const KeyString& key;
};

// Forms measured in xterm, VTE, rxvt, the Linux console, tmux and screen.
const BuiltInSequence BuiltInSequences[] = {
    // Arrows and the editing block, normal and application cursor mode.
    {"\x1b[A", KeyUp}, {"\x1bOA", KeyUp}, {"\x1b[B", KeyDown}, {"\x1bOB", KeyDown},
    {"\x1b[C", KeyRight}, {"\x1bOC", KeyRight}, {"\x1b[D", KeyLeft}, {"\x1bOD", KeyLeft},
    {"\x1b[H", KeyHome}, {"\x1bOH", KeyHome}, {"\x1b[1~", KeyHome}, {"\x1b[7~", KeyHome},
    {"\x1b[F", KeyEnd}, {"\x1bOF", KeyEnd}, {"\x1b[4~", KeyEnd}, {"\x1b[8~", KeyEnd},
    {"\x1b[2~", KeyInsert}, {"\x1b[3~", KeyDelete}, {"\x1b[5~", KeyPageUp}, {"\x1b[6~", KeyPageDown},
};

struct FunctionSequence {
  const char* bytes;
  int number;
};

const FunctionSequence FunctionSequences[] = {
    {"\x1bOP", 1}, {"\x1bOQ", 2}, {"\x1bOR", 3}, {"\x1bOS", 4},              // xterm, VTE, tmux, screen
    {"\x1b[11~", 1}, {"\x1b[12~", 2}, {"\x1b[13~", 3}, {"\x1b[14~", 4},      // rxvt, putty
    {"\x1b[[A", 1}, {"\x1b[[B", 2}, {"\x1b[[C", 3}, {"\x1b[[D", 4}, {"\x1b[[E", 5},  // Linux console
    {"\x1b[15~", 5}, {"\x1b[17~", 6}, {"\x1b[18~", 7}, {"\x1b[19~", 8}, {"\x1b[20~", 9}, {"\x1b[21~", 10},
    // ESC + digit, for terminals that keep F10 for their own menu: ESC 0 is F10.
    {"\x1b" "1", 1}, {"\x1b" "2", 2}, {"\x1b" "3", 3}, {"\x1b" "4", 4}, {"\x1b" "5", 5},
    {"\x1b" "6", 6}, {"\x1b" "7", 7}, {"\x1b" "8", 8}, {"\x1b" "9", 9}, {"\x1b" "0", 10},
};

// The keypad in application mode: ENTER and the characters printed on its keys.
constexpr const char* KeypadFinals = "MpqrstuvwxyjkmnolX";
constexpr const char* KeypadCharacters = "\r0123456789*+-./,=";

// How many bytes a UTF-8 character starting with `lead` has; 1 for a stray byte.
std::size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

KeyString SingleByteKey(unsigned char b) {
  if (b == '\r' || b == '\n') return KeyEnter;
  if (b == 8 || b == 127) return KeyBackspace;
  // NUL would read as the start of an extended key.
  if (b == 0) return KeyUnknown;
  return KeyString(1, static_cast<char>(b));
}

// Length of a complete ESC sequence at the front of `bytes` that no table names, or 0
// while it is incomplete. Pre: bytes[0] is ESC and bytes holds at least two bytes.
std::size_t GenericSequenceLength(std::string_view bytes) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char second = at(1);
  if (second == '[' && bytes.size() >= 3 && at(2) == 'M') return bytes.size() >= X10MouseLength ? X10MouseLength : 0;
  if (second == '[' || second == 'O') {
    std::size_t i = 2;
    if (second == '[' && i < bytes.size() && at(i) == '[') {  // Linux console: ESC [ [ letter
      return bytes.size() >= 4 ? 4 : 0;
    }
    while (i < bytes.size() && at(i) >= 0x30 && at(i) <= 0x3F) ++i;                      // parameters
    if (second == '[') while (i < bytes.size() && at(i) >= 0x20 && at(i) <= 0x2F) ++i;  // intermediates
    if (i == bytes.size()) return 0;
    if (at(i) >= 0x40 && at(i) <= 0x7E) return i + 1;
    return i;  // broken off by a byte that cannot belong to it: the sequence ends before it
  }
  if (second >= 0x80) {
    const std::size_t length = 1 + Utf8Length(second);
    if (bytes.size() < length) return 0;
    std::size_t i = 2;
    while (i < length && IsContinuation(at(i))) ++i;
    return i;
  }
  return 2;  // Alt + a key
}

}  // namespace

std::chrono::milliseconds EscDelayFromSetting(const char* setting) {
  if (setting == nullptr || *setting == '\0') return DefaultEscDelay;
  int value = 0;
  const char* end = setting + std::strlen(setting);
  auto [ptr, ec] = std::from_chars(setting, end, value);
  if (ec != std::errc{} || ptr != end || value < 0) return DefaultEscDelay;
  return std::chrono::milliseconds{value};
}

KeyDecoder::KeyDecoder(std::chrono::milliseconds escDelay) : escDelay_(escDelay) {
  for (const auto& entry : BuiltInSequences) sequences_[entry.bytes] = entry.key;
  for (const auto& entry : FunctionSequences) sequences_[entry.bytes] = FunctionKey(entry.number);
  for (std::size_t i = 0; KeypadFinals[i] != '\0'; ++i)
    sequences_[std::string{Esc, 'O', KeypadFinals[i]}] = SingleByteKey(static_cast<unsigned char>(KeypadCharacters[i]));
}

void KeyDecoder::AddSequence(std::string bytes, KeyString key) {
  if (bytes.size() < 2 || bytes.size() > LongestSequence || bytes[0] != Esc) return;
  sequences_[std::move(bytes)] = std::move(key);
}

bool KeyDecoder::IsPrefixOfKnown(std::string_view bytes) const {
  auto it = sequences_.lower_bound(bytes);
  return it != sequences_.end() && it->first.size() > bytes.size() && it->first.compare(0, bytes.size(), bytes) == 0;
}

std::size_t KeyDecoder::SequenceLength(std::string_view bytes, KeyString& key) const {
  for (std::size_t n = std::min(bytes.size(), LongestSequence); n >= 2; --n) {
    auto it = sequences_.find(bytes.substr(0, n));
    if (it != sequences_.end()) {
      key = it->second;
      return n;
    }
  }
  key = KeyUnknown;
  return IsPrefixOfKnown(bytes) ? 0 : GenericSequenceLength(bytes);
}

bool KeyDecoder::ConsumeString(std::vector<KeyString>& keys, bool flush) {
  const std::string_view bytes = pending_;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::size_t used = 0;
    if (bytes[i] == Bel || bytes[i] == Can || bytes[i] == Sub) {
      used = i + 1;
    } else if (bytes[i] == Esc) {
      if (i + 1 == bytes.size() && !flush) {  // perhaps the first half of ESC \ .
        pending_.erase(0, i);
        return false;
      }
      // Any ESC ends the string; only ESC \ belongs to it, another one starts the next key.
      used = i + 1 < bytes.size() && bytes[i + 1] != StringTerminator ? i : std::min(i + 2, bytes.size());
    } else {
      continue;
    }
    pending_.erase(0, used);
    inString_ = false;
    keys.push_back(KeyUnknown);
    return true;
  }
  pending_.clear();
  if (!flush) return false;
  // The ESC delay has passed without an end: what came is all one key.
  inString_ = false;
  keys.push_back(KeyUnknown);
  return true;
}

bool KeyDecoder::DecodeOne(std::vector<KeyString>& keys, bool flush, TimePoint now) {
  if (inString_) return ConsumeString(keys, flush);
  const std::string_view bytes = pending_;
  flush = flush || bytes.size() > LongestHeld;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  KeyString key = KeyUnknown;

  if (lead >= 0x80) {
    // A character beyond ASCII is one key the program has no use for.
    const std::size_t wanted = Utf8Length(lead);
    if (bytes.size() < wanted && !flush) return false;
    length = 1;
    while (length < wanted && length < bytes.size() && IsContinuation(static_cast<unsigned char>(bytes[length])))
      ++length;
  } else if (lead != Esc) {
    length = 1;
    key = SingleByteKey(lead);
  } else if (bytes.size() >= 2 && bytes[1] == Esc) {
    // ESC ESC: Alt with a key of its own sequence (rxvt's Alt+arrows) is one unused key;
    // otherwise the first ESC stands alone.
    const std::string_view inner = bytes.substr(1);
    if (inner.size() >= 2 && (inner[1] == '[' || inner[1] == 'O')) {
      KeyString innerKey;
      const std::size_t innerLength = SequenceLength(inner, innerKey);
      if (innerLength > 0) length = 1 + innerLength;
    } else if (inner.size() >= 2 || flush) {
      length = 1;
      key = KeyEsc;
    }
  } else if (bytes.size() >= 2 && StringIntroducers.find(bytes[1]) != std::string_view::npos &&
             sequences_.find(bytes.substr(0, 2)) == sequences_.end() && !IsPrefixOfKnown(bytes.substr(0, 2))) {
    inString_ = true;
    stringSince_ = now;
    pending_.erase(0, 2);
    return true;
  } else if (bytes.size() >= 2) {
    length = SequenceLength(bytes, key);
  }
  if (length == 0) {
    if (!flush) return false;
    // The ESC delay has passed: what is held is all one key.
    length = bytes.size();
    key = length == 1 ? KeyEsc : KeyUnknown;
  }
  keys.push_back(std::move(key));
  pending_.erase(0, length);
  return true;
}

std::vector<KeyString> KeyDecoder::Feed(std::string_view bytes, TimePoint now) {
  std::vector<KeyString> keys;
  std::size_t heldBefore = pending_.size();
  pending_.append(bytes);
  while (!pending_.empty()) {
    const std::size_t before = pending_.size();
    if (!DecodeOne(keys, false, now)) break;
    const std::size_t used = before - pending_.size();
    heldBefore = used >= heldBefore ? 0 : heldBefore - used;
  }
  // The ESC delay counts from the arrival of what is still held.
  if (!pending_.empty() && heldBefore == 0) pendingSince_ = now;
  return keys;
}

std::vector<KeyString> KeyDecoder::Expire(TimePoint now) {
  std::vector<KeyString> keys;
  const auto deadline = Deadline();
  if (!deadline || now < *deadline) return keys;
  while (!pending_.empty() || inString_) DecodeOne(keys, true, now);
  return keys;
}

std::optional<KeyDecoder::TimePoint> KeyDecoder::Deadline() const {
  // A string is given up an ESC delay after it began, however much of it came since.
  if (inString_) return stringSince_ + escDelay_;
  if (pending_.empty()) return std::nullopt;
  return pendingSince_ + escDelay_;
}

}  // namespace tagsmith
