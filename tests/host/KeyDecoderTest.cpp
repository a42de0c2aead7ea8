// The key decoder: every terminal's forms, ESC timing with injected time, split reads.
#include <gtest/gtest.h>

#include "host/KeyDecoder.h"

namespace tagsmith {
namespace {

using namespace std::chrono_literals;
using Keys = std::vector<KeyString>;

// Feeds byte strings to a KeyDecoder and compares the keys that come out. Time is passed in as a
// value, so no test here sleeps: Feed takes bytes and the moment they were read, Deadline tells
// when held bytes fall due, and Expire gives them out once that moment is reached. Table rows
// build a fresh decoder each, so nothing held or added carries over to the next row. Decode and
// DecodeByteByByte join the keys of both calls in the order their bytes came.
const KeyDecoder::TimePoint Start{};

// The brackets keep key borders visible: one key "ab" gives [ab], two keys "a" and "b" give
// [a][b].
std::string Show(const Keys& keys) {
  std::string out;
  for (const auto& key : keys) {
    out += "[";
    // Bytes 32 to 126 stand as they are, others as a backslash and their decimal value, so ESC
    // gives \27. The unsigned char matters: as a negative char, 0xc3 would not come out as \195.
    for (unsigned char c : key) out += c >= 32 && c < 127 ? std::string(1, static_cast<char>(c)) : std::string(1, '\\').append(std::to_string(c));
    out += "]";
  }
  return out;
}

// Decodes in one read, then lets the ESC delay pass.
Keys Decode(KeyDecoder& decoder, std::string_view bytes) {
  Keys keys = decoder.Feed(bytes, Start);
  // A lone ESC or an unfinished sequence is still held after Feed and comes out only here.
  Keys late = decoder.Expire(Start + 1s);
  keys.insert(keys.end(), late.begin(), late.end());
  return keys;
}

// Decodes one byte a read, `gap` apart, then lets the ESC delay pass.
Keys DecodeByteByByte(KeyDecoder& decoder, std::string_view bytes, std::chrono::milliseconds gap) {
  Keys keys;
  auto at = Start;
  for (char b : bytes) {
    auto part = decoder.Feed(std::string(1, b), at);
    keys.insert(keys.end(), part.begin(), part.end());
    at += gap;
  }
  // The bytes must all be fed before this moment or time would run backwards. The longest input
  // here, 25 bytes at 1 ms, ends at 24 ms.
  auto rest = decoder.Expire(Start + 1s);
  keys.insert(keys.end(), rest.begin(), rest.end());
  return keys;
}

TEST(KeyDecoder, EveryTerminalsFormsInBothKeypadModes) {
  const struct {
    const char* where;
    // A std::string and not a char pointer, because the Ctrl-Space row is a single NUL byte, which
    // would end a C string before it began.
    std::string bytes;
    KeyString key;
  } cases[] = {
      {"xterm normal", "\x1b[A", KeyUp},       {"xterm normal", "\x1b[B", KeyDown},
      {"xterm normal", "\x1b[C", KeyRight},    {"xterm normal", "\x1b[D", KeyLeft},
      {"xterm normal", "\x1b[F", KeyEnd},      {"xterm normal", "\x1b[H", KeyHome},
      {"xterm application", "\x1bOA", KeyUp}, {"xterm application", "\x1bOB", KeyDown},
      {"xterm application", "\x1bOC", KeyRight}, {"xterm application", "\x1bOD", KeyLeft},
      {"xterm application", "\x1bOF", KeyEnd}, {"xterm application", "\x1bOH", KeyHome},
      {"xterm", "\x1b[15~", KeyF5},            {"xterm", "\x1b[21~", KeyF10},
      {"xterm", "\x1bOP", FunctionKey(1)},     {"xterm", "\x1bOS", FunctionKey(4)},
      {"xterm", "\x1b[5~", KeyPageUp},         {"xterm", "\x1b[6~", KeyPageDown},
      {"xterm", "\x1b[2~", KeyInsert},         {"xterm", "\x1b[3~", KeyDelete},
      {"tmux, screen, linux", "\x1b[4~", KeyEnd}, {"tmux, screen, linux", "\x1b[1~", KeyHome},
      {"linux", "\x1b[[A", FunctionKey(1)},    {"linux", "\x1b[[E", KeyF5},
      {"rxvt", "\x1b[8~", KeyEnd},             {"rxvt", "\x1b[7~", KeyHome},
      {"rxvt, putty", "\x1b[11~", FunctionKey(1)}, {"rxvt, putty", "\x1b[14~", FunctionKey(4)},
      {"keypad application", "\x1bOM", KeyEnter}, {"keypad application", "\x1bOp", "0"},
      {"keypad application", "\x1bOy", "9"},    {"keypad application", "\x1bOm", "-"},
      {"CR", "\r", KeyEnter},                  {"LF", "\n", KeyEnter},
      {"BS", "\b", KeyBackspace},              {"DEL", "\x7f", KeyBackspace},
      {"Ctrl-C", "\x03", "\x03"},              {"space", " ", KeySpace},
      {"tilde", "~", "~"},                     {"Ctrl-Space", std::string(1, '\0'), KeyUnknown},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder;
    EXPECT_EQ(Show(Decode(decoder, c.bytes)), Show({c.key})) << c.where << " " << Show({c.bytes});
  }
}

// Only Feed is called: the digit completes the sequence, so the key must come at once and not wait
// for the ESC delay.
TEST(KeyDecoder, EscThenDigitIsAFunctionKeyAndEscZeroIsF10) {
  for (int digit = 0; digit <= 9; ++digit) {
    KeyDecoder decoder;
    const std::string bytes = {'\x1b', static_cast<char>('0' + digit)};
    // The digits 1 to 9 name their own function key; 0 stands for 10, as there is no key F0.
    EXPECT_EQ(Show(decoder.Feed(bytes, Start)), Show({FunctionKey(digit == 0 ? 10 : digit)})) << digit;
  }
}

TEST(KeyDecoder, LoneEscCountsOnlyAfterTheDelay) {
  KeyDecoder decoder(250ms);
  EXPECT_TRUE(decoder.Feed("\x1b", Start).empty());
  EXPECT_EQ(decoder.Deadline(), Start + 250ms);
  // The deadline itself already counts as passed: at 249 ms the ESC is still held, at 250 ms it
  // comes out.
  EXPECT_TRUE(decoder.Expire(Start + 249ms).empty());
  EXPECT_EQ(Show(decoder.Expire(Start + 250ms)), Show({KeyEsc}));
  // With nothing held there is no deadline, so a caller has no moment to wake up for, and a later
  // Expire gives no second ESC.
  EXPECT_FALSE(decoder.Deadline().has_value());
  EXPECT_TRUE(decoder.Expire(Start + 2s).empty());
}

TEST(KeyDecoder, EscDelayComesFromTheSetting) {
  EXPECT_EQ(EscDelayFromSetting(nullptr), 250ms);
  EXPECT_EQ(EscDelayFromSetting(""), 250ms);
  EXPECT_EQ(EscDelayFromSetting("40"), 40ms);
  // Zero is a valid delay and must not be mistaken for a missing setting.
  EXPECT_EQ(EscDelayFromSetting("0"), 0ms);
  EXPECT_EQ(EscDelayFromSetting("fast"), 250ms);
  EXPECT_EQ(EscDelayFromSetting("-5"), 250ms);
  // The whole text has to be a number: the leading 12 is not taken, and the default of 250 ms
  // applies as it does for a negative value.
  EXPECT_EQ(EscDelayFromSetting("12ms"), 250ms);
  KeyDecoder decoder(EscDelayFromSetting("40"));
  decoder.Feed("\x1b", Start);
  EXPECT_EQ(Show(decoder.Expire(Start + 40ms)), Show({KeyEsc}));
}

TEST(KeyDecoder, SequencesSplitAcrossReadsStillMakeOneKey) {
  // The literal "\x1b" "0" is written in two pieces because a hex escape takes every hex digit
  // that follows; "\x1b0" would be read as one escape.
  for (const std::string bytes : {"\x1b[21~", "\x1b[[E", "\x1bOA", "\x1b" "0", "\x1b[1;5A", "\xc3\xa9"}) {
    KeyDecoder split;
    KeyDecoder whole;
    const Keys keys = DecodeByteByByte(split, bytes, 10ms);
    EXPECT_EQ(keys.size(), 1u) << Show({bytes}) << " gave " << Show(keys);
    // Two decoders are used so that the split run and the whole run cannot affect each other. How
    // the reads were cut must make no difference to the key.
    EXPECT_EQ(Show(keys), Show(Decode(whole, bytes))) << Show({bytes});
  }
}

// A sequence without a name is consumed to its end, so its tail never shows up as typed text: ESC
// [ 99;5z a gives the unknown key and then "a". With two ESCs the next byte decides. If [ or O
// follows, all of it is one unknown key; with "0" after them, the first ESC is a key of its own
// and the second makes F10.
TEST(KeyDecoder, UnnamedKeysArriveAsOneUnknownKeyAndNoStrayCharacters) {
  const struct {
    const char* what;
    std::string bytes;
    Keys keys;
  } cases[] = {
      {"unknown CSI", "\x1b[99;5z", {KeyUnknown}},
      {"unknown CSI then a letter", "\x1b[99;5za", {KeyUnknown, "a"}},
      {"Ctrl+Up", "\x1b[1;5A", {KeyUnknown}},
      {"xterm F12", "\x1b[24~", {KeyUnknown}},
      {"keypad 5 in normal mode", "\x1b[E", {KeyUnknown}},
      {"Alt+x", "\x1bx", {KeyUnknown}},
      {"Alt+x then y", "\x1bxy", {KeyUnknown, "y"}},
      {"Alt+Enter", "\x1b\r", {KeyUnknown}},
      {"non-ASCII character", "\xc3\xa9", {KeyUnknown}},
      {"SS3 broken by ENTER", "\x1bO\r", {KeyUnknown, KeyEnter}},
      {"Alt+Up (ESC ESC [ A) is no ESC", "\x1b\x1b[A", {KeyUnknown}},
      {"Alt+F1 (ESC ESC O P)", "\x1b\x1bOPa", {KeyUnknown, "a"}},
      {"ESC twice", "\x1b\x1b", {KeyEsc, KeyEsc}},
      {"ESC then ESC 0", "\x1b\x1b" "0", {KeyEsc, KeyF10}},
      {"ESC then Alt+x", "\x1b\x1bx", {KeyEsc, KeyUnknown}},
      {"several keys in one read", "ab\x1b[A\r\x7f", {"a", "b", KeyUp, KeyEnter, KeyBackspace}},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder;
    EXPECT_EQ(Show(Decode(decoder, c.bytes)), Show(c.keys)) << c.what;
  }
}

// An X10 mouse report has exactly three raw bytes after ESC [ M, so even an ESC or 0xff among them
// is data and not the start of a key. The string forms run until BEL or ESC \, and CAN also ends
// them. An ESC [ A inside a string gives up the string as one unknown key and still counts as Up.
TEST(KeyDecoder, WhatTheTerminalSendsUnaskedIsOneUnusedKeyEach) {
  const std::string osc = "\x1b]11;rgb:0000/0000/0000";
  const struct {
    const char* what;
    std::string bytes;
    Keys keys;
  } cases[] = {
      {"X10 mouse press at column 1, row 1", "\x1b[M !!", {KeyUnknown}},
      {"X10 mouse release, then a key", "\x1b[M#!!a", {KeyUnknown, "a"}},
      {"X10 mouse with ESC and high bytes as coordinates", "\x1b[M \x1b\xff" "b", {KeyUnknown, "b"}},
      {"two X10 reports", "\x1b[M !!\x1b[M#!!", {KeyUnknown, KeyUnknown}},
      {"SGR mouse press and release", "\x1b[<0;12;5M\x1b[<0;12;5m", {KeyUnknown, KeyUnknown}},
      {"SGR mouse wheel, then Up", "\x1b[<64;80;24M\x1b[A", {KeyUnknown, KeyUp}},
      {"urxvt mouse", "\x1b[32;10;5M", {KeyUnknown}},
      {"OSC colour reply ended by BEL", osc + "\x07", {KeyUnknown}},
      {"OSC colour reply ended by ESC \\", osc + "\x1b\\x", {KeyUnknown, "x"}},
      {"OSC 52 with a long body", "\x1b]52;c;" + std::string(300, 'Q') + "\x07" "z", {KeyUnknown, "z"}},
      {"DCS reply", "\x1bP1$r0m\x1b\\", {KeyUnknown}},
      {"DCS terminfo reply with ESC [ inside quotes only", "\x1bP1+r6b63757531=1B5B41\x1b\\\r", {KeyUnknown, KeyEnter}},
      {"APC", "\x1b_Gi=1;OK\x1b\\", {KeyUnknown}},
      {"PM", "\x1b^private\x07", {KeyUnknown}},
      {"a string cut short by CAN", "\x1b]0;ti\x18" "a", {KeyUnknown, "a"}},
      {"a string cut short by another sequence", "\x1b]0;ti\x1b[A", {KeyUnknown, KeyUp}},
      {"a string right after a key", "q\x1b]10;?\x07", {"q", KeyUnknown}},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder;
    EXPECT_EQ(Show(Decode(decoder, c.bytes)), Show(c.keys)) << c.what;
  }
}

TEST(KeyDecoder, UnaskedSequencesSplitAcrossReadsStillMakeOneKey) {
  for (const std::string bytes : {"\x1b[M !!", "\x1b[<0;12;5M", "\x1b]11;rgb:ffff/ffff/ffff\x1b\\",
                                  "\x1bP1$r0m\x07", "\x1b\x1b[A"}) {
    KeyDecoder decoder;
    EXPECT_EQ(Show(DecodeByteByByte(decoder, bytes, 1ms)), Show({KeyUnknown})) << Show({bytes});
  }
}

TEST(KeyDecoder, AStringWithoutEndIsGivenUpAfterTheDelay) {
  KeyDecoder decoder(250ms);
  EXPECT_TRUE(decoder.Feed("\x1b]11;rgb:00", Start).empty());
  EXPECT_EQ(decoder.Deadline(), Start + 250ms);
  // Its body is dropped as it comes, so a long one holds nothing and keeps its deadline.
  EXPECT_TRUE(decoder.Feed(std::string(1000, '0'), Start + 100ms).empty());
  // Still counted from the ESC at Start; counted from the second read it would be Start + 350 ms.
  EXPECT_EQ(decoder.Deadline(), Start + 250ms);
  EXPECT_TRUE(decoder.Expire(Start + 249ms).empty());
  EXPECT_EQ(Show(decoder.Expire(Start + 250ms)), Show({KeyUnknown}));
  EXPECT_FALSE(decoder.Deadline().has_value());
  // Once given up, the string no longer swallows input: text and sequences decode as usual.
  EXPECT_EQ(Show(decoder.Feed("a\x1b[B", Start + 300ms)), Show({"a", KeyDown}));
}

TEST(KeyDecoder, ACutOffMouseReportIsOneUnknownKeyAfterTheDelay) {
  KeyDecoder decoder(250ms);
  // One of the three bytes after ESC [ M has come, so two are still awaited.
  EXPECT_TRUE(decoder.Feed("\x1b[M ", Start).empty());
  EXPECT_EQ(Show(decoder.Expire(Start + 250ms)), Show({KeyUnknown}));
  // The report is over, so this byte is a typed character and not the second byte of the report.
  EXPECT_EQ(Show(decoder.Feed("!", Start + 300ms)), Show({"!"}));
}

TEST(KeyDecoder, TerminfoKeysStillWinOverTheUnaskedForms) {
  KeyDecoder decoder;
  decoder.AddSequence("\x1b[M", FunctionKey(1));  // the SCO console's F1
  decoder.AddSequence("\x1bP", FunctionKey(2));   // VT52's PF2 form
  // The added sequence is complete at M, so "a" is a key and not the first byte of a mouse report.
  // In the same way "b" below does not become the body of a DCS string.
  EXPECT_EQ(Show(Decode(decoder, "\x1b[Ma")), Show({FunctionKey(1), "a"}));
  EXPECT_EQ(Show(Decode(decoder, "\x1bPb")), Show({FunctionKey(2), "b"}));
}

TEST(KeyDecoder, ASequenceCutOffByTheDelayIsOneUnknownKey) {
  KeyDecoder decoder(250ms);
  EXPECT_TRUE(decoder.Feed("\x1b[1", Start).empty());
  // More bytes of the same sequence do not restart the delay.
  EXPECT_TRUE(decoder.Feed(";", Start + 200ms).empty());
  EXPECT_EQ(Show(decoder.Expire(Start + 250ms)), Show({KeyUnknown}));
  // Before the delay, "b" would have ended the sequence ESC [ 1 ; b; after it, "b" is a typed
  // character.
  EXPECT_EQ(Show(decoder.Feed("b", Start + 300ms)), Show({"b"}));
}

TEST(KeyDecoder, ASequenceThatNeverEndsIsNotHeldForever) {
  KeyDecoder decoder;
  // No final byte ever comes, so Feed itself must give up on the length, without waiting for
  // Expire, and the digits must not appear as typed text.
  EXPECT_EQ(Show(decoder.Feed("\x1b[" + std::string(100, '1'), Start)), Show({KeyUnknown}));
  EXPECT_FALSE(decoder.Deadline().has_value());
}

TEST(KeyDecoder, TheDelayCountsFromTheEscStillHeld) {
  KeyDecoder decoder(250ms);
  EXPECT_EQ(Show(decoder.Feed("a\x1b", Start + 100ms)), Show({"a"}));
  EXPECT_EQ(decoder.Deadline(), Start + 350ms);
  // This read completes the first ESC as Up and leaves a new one held. The delay starts again from
  // this read: 200 + 250 = 450 ms.
  EXPECT_EQ(Show(decoder.Feed("[A\x1b", Start + 200ms)), Show({KeyUp}));
  EXPECT_EQ(decoder.Deadline(), Start + 450ms);
}

TEST(KeyDecoder, TerminfoSequencesAreAddedAndSingleBytesKeepTheirMeaning) {
  KeyDecoder decoder;
  decoder.AddSequence("\x1b[25~", KeyF10);
  decoder.AddSequence("\x7f", KeyDelete);
  // ESC also begins every longer sequence, so an added one-byte entry must not take it over; the
  // same goes for DEL above.
  decoder.AddSequence("\x1b", KeyEnter);
  EXPECT_EQ(Show(Decode(decoder, "\x1b[25~")), Show({KeyF10}));
  EXPECT_EQ(Show(Decode(decoder, "\x7f")), Show({KeyBackspace}));
  EXPECT_EQ(Show(Decode(decoder, "\x1b")), Show({KeyEsc}));
}

}  // namespace
}  // namespace tagsmith
