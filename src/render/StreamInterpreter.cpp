#include "render/StreamInterpreter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "render/DraftFont.h"

namespace tagsmith::render {
namespace {

constexpr std::uint8_t Esc = 0x1B;
constexpr std::uint8_t Cr = 0x0D;
constexpr std::uint8_t Lf = 0x0A;
constexpr std::uint8_t Ff = 0x0C;
constexpr std::uint8_t Nul = 0x00;
constexpr std::uint8_t Del = 0x7F;

constexpr int CharacterWidthUnits = UnitsPerInchAcross / 10;  // 10 characters per inch
constexpr int CarriageWidthUnits = UnitsPerInchAcross * 8;   // 80 columns of text
constexpr int SixthInch = UnitsPerInchDown / 6;
constexpr int EighthInch = UnitsPerInchDown / 8;
constexpr int SevenSeventySecondsInch = 7 * UnitsPerDotRow;
constexpr std::uint64_t FormLengthUnits = 11 * UnitsPerInchDown;  // the printers' default form
// No label run comes near it; a stream that feeds further is stopped rather than
// allowed to take the memory of millions of labels.
constexpr std::uint64_t MaxPaperInches = 100000;
constexpr std::uint64_t MaxPaperUnits = MaxPaperInches * UnitsPerInchDown;

// What the reading says about the stream.
const std::string EndsAfterEscText = "the stream ends after ESC";
const std::string EndsInsideText = "the stream ends inside ";
const std::string BeforeParameterText = ", before its parameter";
const std::string BeforeCountText = ", before its column count";
const std::string BeforeModeText = ", before its mode";
const std::string ColumnsAnnouncedText = " columns announced";
const std::string ColumnsSentText = " sent";
const std::string ControlCodeText = "control code ";
const std::string ControlIgnoredText = " is not interpreted; ignored";
const std::string WithParametersText = " and its parameters";
const std::string SkippedText = " not interpreted; skipped";
const std::string UnknownText = "unknown command ";
const std::string UnknownSkippedText = "; skipped";
const std::string BeyondWidthText = "printing beyond the 4.5 in width of the labels; not shown";
const std::string PaperRunsPastText = "the paper runs past ";
const std::string RestNotReadText = " in; the rest is not read";
const std::string UsesText = "it uses ";
const std::string AtOffsetText = " at offset ";
const std::string UsesNeitherText = "it uses neither ESC 2 nor ESC 5";
// Keys under which a note is reported only once.
const std::string ControlNoteKey = "control ";
const std::string BeyondNoteKey = "beyond";

enum class Kind {
  Text,
  CarriageReturn,
  LineFeed,
  FormFeed,
  Control,      // a control code no printer action is modelled for
  Reset,        // ESC @
  SpacingA,     // ESC A n
  Spacing2,     // ESC 2
  Spacing0,     // ESC 0
  Spacing1,     // ESC 1
  Spacing3,     // ESC 3 n
  AutoFeed,     // IBM ESC 5 n
  FeedJ,        // ESC J n
  BoldOn,       // ESC E
  BoldOff,      // ESC F
  Graphics,     // ESC K, L, Y, Z, Epson ESC * m
  Skipped,      // known, with its parameters, but not interpreted
  Unknown,      // ESC and one byte, not known at all
  Truncated,
};

struct Command {
  Kind kind = Kind::Text;
  std::size_t length = 1;
  std::uint8_t code = 0;     // the byte, or the byte after ESC
  int parameter = 0;
  int dotsPerInch = 0;       // graphics only
  bool noAdjacentDots = false;
  std::size_t dataOffset = 0;
  std::size_t columns = 0;
  std::string truncatedText;
};

std::string Hex(std::uint8_t byte) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", byte);
  return text;
}

// "ESC N (1B 4E)": the command as a manual names it, and its bytes.
std::string EscName(std::uint8_t code) {
  std::string name = "ESC ";
  if (code > 0x20 && code < 0x7F) name += static_cast<char>(code);
  else name += Hex(code);
  return name + " (1B " + Hex(code) + ")";
}

// Parameter counts of commands that are recognised and passed over. Where the two command
// sets give a code different lengths, each family has its own.
enum class Extra { Zero, One, Two, UntilNul, ColumnsThenData, NinePin };

std::optional<Extra> KnownButSkipped(std::uint8_t code, PrinterFamily family) {
  const std::string_view common0 = "#46789<GHOT";
  const std::string_view common1 = "-CIJNSUW";
  const std::string_view epson0 = "5=>MPg";
  const std::string_view epson1 = "!/QRajklpqrstwxi";
  const std::string_view epson2 = "$\\?ef";
  const std::string_view ibm0 = ":Rj";
  const std::string_view ibm1 = "P_";
  const char c = static_cast<char>(code);
  auto in = [c](std::string_view set) { return set.find(c) != std::string_view::npos; };
  if (in(common0)) return Extra::Zero;
  if (in(common1)) return Extra::One;
  if (c == 'B' || c == 'D') return Extra::UntilNul;
  if (family == PrinterFamily::Epson) {
    if (in(epson0)) return Extra::Zero;
    if (in(epson1)) return Extra::One;
    if (in(epson2)) return Extra::Two;
    if (c == 'b') return Extra::UntilNul;
    if (c == '^') return Extra::NinePin;
  } else {
    if (in(ibm0)) return Extra::Zero;
    if (in(ibm1)) return Extra::One;
    if (c == 'X') return Extra::Two;
    if (c == '\\') return Extra::ColumnsThenData;
  }
  return std::nullopt;
}

struct GraphicsMode {
  int dotsPerInch;
  bool noAdjacentDots;
};

std::optional<GraphicsMode> EpsonStarMode(int mode) {
  static constexpr std::array<GraphicsMode, 8> Modes{{
      {60, false}, {120, false}, {120, true}, {240, false}, {80, false}, {72, false}, {90, false}, {144, false},
  }};
  if (mode < 0 || mode >= static_cast<int>(Modes.size())) return std::nullopt;
  return Modes[static_cast<std::size_t>(mode)];
}

class Parser {
 public:
  Parser(std::span<const std::uint8_t> bytes, PrinterFamily family) : bytes_(bytes), family_(family) {}

  // Pre: at is inside the stream.
  Command At(std::size_t at) const {
    Command command;
    const std::uint8_t byte = bytes_[at];
    command.code = byte;
    if (byte != Esc) {
      command.kind = byte == Cr ? Kind::CarriageReturn
                     : byte == Lf ? Kind::LineFeed
                     : byte == Ff ? Kind::FormFeed
                     : (byte < 0x20 || byte == Del) ? Kind::Control
                                                    : Kind::Text;
      return command;
    }
    if (at + 1 >= bytes_.size()) return Cut(EndsAfterEscText);
    const std::uint8_t code = bytes_[at + 1];
    command.code = code;
    command.length = 2;
    auto parameter = [&](Kind kind) {
      if (at + 2 >= bytes_.size()) return Cut(EndsInsideText + EscName(code) + BeforeParameterText);
      command.kind = kind;
      command.parameter = bytes_[at + 2];
      command.length = 3;
      return command;
    };
    switch (code) {
      case '@': command.kind = Kind::Reset; return command;
      case 'A': return parameter(Kind::SpacingA);
      case '2': command.kind = Kind::Spacing2; return command;
      case '0': command.kind = Kind::Spacing0; return command;
      case '1': command.kind = Kind::Spacing1; return command;
      case '3': return parameter(Kind::Spacing3);
      case 'J': return parameter(Kind::FeedJ);
      case 'E': command.kind = Kind::BoldOn; return command;
      case 'F': command.kind = Kind::BoldOff; return command;
      case '5':
        if (family_ == PrinterFamily::Ibm) return parameter(Kind::AutoFeed);
        break;
      case 'K': return GraphicsAt(at, 2, {60, false});
      case 'L': return GraphicsAt(at, 2, {120, false});
      case 'Y': return GraphicsAt(at, 2, {120, true});
      case 'Z': return GraphicsAt(at, 2, {240, false});
      case '*':
        if (family_ == PrinterFamily::Epson) return StarGraphicsAt(at);
        break;
      default: break;
    }
    const std::optional<Extra> extra = KnownButSkipped(code, family_);
    if (!extra) {
      command.kind = Kind::Unknown;
      return command;
    }
    return SkippedAt(at, *extra);
  }

  std::size_t Size() const { return bytes_.size(); }

 private:
  static Command Cut(std::string text) {
    Command command;
    command.kind = Kind::Truncated;
    command.truncatedText = std::move(text);
    return command;
  }

  // The column count n1 + 256 n2 at countAt; returns where the column data begins.
  std::optional<std::size_t> ColumnsAt(std::size_t countAt, std::size_t& columns) const {
    if (countAt + 1 >= bytes_.size()) return std::nullopt;
    columns = bytes_[countAt] + 256u * bytes_[countAt + 1];
    return countAt + 2;
  }

  Command GraphicsAt(std::size_t at, std::size_t countOffset, GraphicsMode mode) const {
    const std::uint8_t code = bytes_[at + 1];
    std::size_t columns = 0;
    const std::optional<std::size_t> data = ColumnsAt(at + countOffset, columns);
    if (!data) return Cut(EndsInsideText + EscName(code) + BeforeCountText);
    if (*data + columns > bytes_.size())
      return Cut(EndsInsideText + EscName(code) + ": " + std::to_string(columns) + ColumnsAnnouncedText + ", " +
                 std::to_string(bytes_.size() - *data) + ColumnsSentText);
    Command command;
    command.kind = Kind::Graphics;
    command.code = code;
    command.dotsPerInch = mode.dotsPerInch;
    command.noAdjacentDots = mode.noAdjacentDots;
    command.dataOffset = *data;
    command.columns = columns;
    command.length = *data + columns - at;
    return command;
  }

  Command StarGraphicsAt(std::size_t at) const {
    if (at + 2 >= bytes_.size()) return Cut(EndsInsideText + EscName('*') + BeforeModeText);
    const int mode = bytes_[at + 2];
    if (const std::optional<GraphicsMode> eightPin = EpsonStarMode(mode)) {
      Command command = GraphicsAt(at, 3, *eightPin);
      command.parameter = mode;
      return command;
    }
    // Modes for heads of 24 and 48 pins send 3 and 6 bytes a column.
    const std::size_t bytesPerColumn = mode >= 64 ? 6 : mode >= 32 ? 3 : 1;
    std::size_t columns = 0;
    const std::optional<std::size_t> data = ColumnsAt(at + 3, columns);
    if (!data) return Cut(EndsInsideText + EscName('*') + BeforeCountText);
    if (*data + columns * bytesPerColumn > bytes_.size())
      return Cut(EndsInsideText + EscName('*') + " mode " + std::to_string(mode) + ": " + std::to_string(columns) +
                 ColumnsAnnouncedText);
    Command command;
    command.kind = Kind::Skipped;
    command.code = '*';
    command.parameter = mode;
    command.length = *data + columns * bytesPerColumn - at;
    return command;
  }

  Command SkippedAt(std::size_t at, Extra extra) const {
    const std::uint8_t code = bytes_[at + 1];
    Command command;
    command.kind = Kind::Skipped;
    command.code = code;
    const std::string cut = EndsInsideText + EscName(code);
    std::size_t end = at + 2;
    switch (extra) {
      case Extra::Zero: break;
      case Extra::One:
        end += 1;
        // ESC C NUL n gives the form length in inches.
        if (code == 'C' && end <= bytes_.size() && bytes_[end - 1] == Nul) end += 1;
        break;
      case Extra::Two: end += 2; break;
      case Extra::UntilNul:
        if (code == 'b') end += 1;
        while (end < bytes_.size() && bytes_[end] != Nul) ++end;
        end += 1;
        break;
      case Extra::ColumnsThenData:
      case Extra::NinePin: {
        const std::size_t countAt = at + 2 + (extra == Extra::NinePin ? 1 : 0);
        std::size_t columns = 0;
        const std::optional<std::size_t> data = ColumnsAt(countAt, columns);
        if (!data) return Cut(cut);
        end = *data + columns * (extra == Extra::NinePin ? 2 : 1);
        break;
      }
    }
    if (end > bytes_.size()) return Cut(cut);
    command.length = end - at;
    return command;
  }

  std::span<const std::uint8_t> bytes_;
  PrinterFamily family_;
};

// Labels are told apart by a sample of their dots; equal hashes are compared in full.
std::uint64_t HashDots(const LabelDots& dots) {
  constexpr std::size_t Samples = 256;
  std::uint64_t hash = 14695981039346656037ull ^ dots.size();
  const std::size_t step = dots.size() / Samples + 1;
  for (std::size_t i = 0; i < dots.size(); i += step) {
    hash = (hash ^ dots[i].x) * 1099511628211ull;
    hash = (hash ^ dots[i].y) * 1099511628211ull;
  }
  return hash;
}

static_assert(sizeof(Dot) == 2 * sizeof(std::uint16_t), "labels are compared byte for byte");

bool SameDots(const LabelDots& a, const LabelDots& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Dot)) == 0);
}

class Interpreter {
 public:
  Interpreter(std::span<const std::uint8_t> bytes, PrinterFamily family)
      : bytes_(bytes), family_(family), parser_(bytes, family) {
    for (int code = 0; code < 256; ++code) glyphs_[static_cast<std::size_t>(code)] = GlyphFor(code);
  }

  StreamReading Run() {
    std::size_t at = 0;
    while (at < bytes_.size() && !reading_.failure) {
      const Command command = parser_.At(at);
      if (command.kind == Kind::Truncated) {
        reading_.failure = StreamNote{at, command.truncatedText, 0};
        break;
      }
      Execute(command, at);
      at += command.length;
    }
    const std::uint64_t paperEnd = (y_ + LabelHeightUnits - 1) / LabelHeightUnits;
    FinishLabelsBefore(std::max<std::uint64_t>(paperEnd, pendingFirst_ + pending_.size()));
    return std::move(reading_);
  }

 private:
  Glyph GlyphFor(int code) const {
    if (code < 0x20 || code == Del) return {};
    if (code < 0x80) return DraftGlyph(static_cast<std::uint8_t>(code));
    if (family_ == PrinterFamily::Ibm) {
      const Glyph& glyph = DraftGlyph(static_cast<std::uint8_t>(code));
      return glyph.drawn ? glyph : PlaceholderGlyph();
    }
    // The upper half of the Epson table repeats the lower half in italics.
    const int lower = code - 0x80;
    if (lower < 0x20 || lower == Del) return PlaceholderGlyph();
    return ItalicOf(DraftGlyph(static_cast<std::uint8_t>(lower)));
  }

  void Execute(const Command& command, std::size_t at) {
    switch (command.kind) {
      case Kind::Text: PrintCharacter(glyphs_[command.code], at); break;
      case Kind::CarriageReturn:
        x_ = 0;
        if (family_ == PrinterFamily::Ibm && autoLineFeed_) Feed(spacing_, at);
        break;
      case Kind::LineFeed:
        // An Epson printer returns the carriage on LF as well; an IBM one only feeds.
        if (family_ == PrinterFamily::Epson) x_ = 0;
        Feed(spacing_, at);
        break;
      case Kind::FormFeed: {
        x_ = 0;
        const std::uint64_t top = (y_ / FormLengthUnits + 1) * FormLengthUnits;
        Feed(static_cast<int>(top - y_), at);
        if (!reading_.failure) reading_.strip.formStarts.push_back(static_cast<std::size_t>(top / LabelHeightUnits));
        break;
      }
      case Kind::Control:
        if (command.code != Nul && command.code != Del)
          Note(ControlNoteKey + Hex(command.code), at, ControlCodeText + Hex(command.code) + ControlIgnoredText);
        break;
      case Kind::Reset:
        spacing_ = storedSpacing_ = SixthInch;
        autoLineFeed_ = false;
        bold_ = false;
        x_ = 0;
        break;
      case Kind::SpacingA:
        // IBM keeps the value until ESC 2 puts it into effect; Epson uses it at once.
        if (family_ == PrinterFamily::Ibm) storedSpacing_ = command.parameter * UnitsPerDotRow;
        else spacing_ = command.parameter * UnitsPerDotRow;
        break;
      case Kind::Spacing2: spacing_ = family_ == PrinterFamily::Ibm ? storedSpacing_ : SixthInch; break;
      case Kind::Spacing0: spacing_ = EighthInch; break;
      case Kind::Spacing1: spacing_ = SevenSeventySecondsInch; break;
      case Kind::Spacing3: spacing_ = command.parameter; break;
      case Kind::AutoFeed: autoLineFeed_ = (command.parameter & 1) != 0; break;
      case Kind::FeedJ: Feed(command.parameter, at); break;
      case Kind::BoldOn: bold_ = true; break;
      case Kind::BoldOff: bold_ = false; break;
      case Kind::Graphics: PrintGraphics(command, at); break;
      case Kind::Skipped:
        Note(EscName(command.code), at,
             EscName(command.code) + (command.length > 2 ? WithParametersText : "") + SkippedText);
        break;
      case Kind::Unknown:
        Note(EscName(command.code), at, UnknownText + EscName(command.code) + UnknownSkippedText);
        break;
      case Kind::Truncated: break;
    }
  }

  void Note(const std::string& key, std::size_t at, std::string text) {
    const auto [it, added] = noteIndex_.try_emplace(key, reading_.notes.size());
    if (added) reading_.notes.push_back(StreamNote{at, std::move(text), 0});
    else ++reading_.notes[it->second].repeats;
  }

  void Feed(int units, std::size_t at) {
    if (units <= 0) return;
    y_ += static_cast<std::uint64_t>(units);
    if (y_ > MaxPaperUnits) {
      y_ = MaxPaperUnits;
      reading_.failure =
          StreamNote{at, PaperRunsPastText + std::to_string(MaxPaperInches) + RestNotReadText, 0};
    }
    FinishLabelsBefore(y_ / LabelHeightUnits);
  }

  void PrintCharacter(const Glyph& glyph, std::size_t at) {
    if (x_ + CharacterWidthUnits > CarriageWidthUnits) {
      // A full line is printed and the carriage starts the next one.
      x_ = 0;
      Feed(spacing_, at);
      if (reading_.failure) return;
    }
    const int passes = bold_ ? 2 : 1;  // bold: a second pass one dot to the right
    const RowTargets<GlyphRows> rows = TargetsForRows<GlyphRows>();
    for (int pass = 0; pass < passes; ++pass) {
      for (std::size_t row = 0; row < GlyphRows; ++row) {
        unsigned bits = glyph.rows[row];
        while (bits != 0) {
          const int bit = std::countr_zero(bits);
          bits &= bits - 1;
          const int column = GlyphColumns - 1 - bit;
          AddDot(x_ + (column + pass) * UnitsPerDotColumn, rows, row, at);
        }
      }
    }
    x_ += CharacterWidthUnits;
  }

  void PrintGraphics(const Command& command, std::size_t at) {
    const int step = UnitsPerInchAcross / command.dotsPerInch;
    const RowTargets<8> rows = TargetsForRows<8>();
    std::uint8_t previous = 0;
    for (std::size_t column = 0; column < command.columns; ++column) {
      std::uint8_t pins = bytes_[command.dataOffset + column];
      // At double speed a pin cannot fire in two columns running; the second dot is lost.
      if (command.noAdjacentDots) pins = static_cast<std::uint8_t>(pins & ~previous);
      previous = pins;
      if (x_ < CarriageWidthUnits) {
        for (std::size_t pin = 0; pin < 8; ++pin)
          if (pins & (0x80 >> pin)) AddDot(x_, rows, pin, at);
      }
      x_ += step;
    }
  }

  // Where the dots of each pin row of the current line go: the label they fall on and
  // their height in it. A line may reach over into the next label.
  template <std::size_t Rows>
  struct RowTargets {
    std::array<LabelDots*, Rows> labels{};
    std::array<std::uint16_t, Rows> heights{};
  };

  template <std::size_t Rows>
  RowTargets<Rows> TargetsForRows() {
    RowTargets<Rows> targets;
    for (std::size_t row = 0; row < Rows; ++row) {
      const std::uint64_t y = y_ + row * UnitsPerDotRow;
      const std::size_t slot = static_cast<std::size_t>(y / LabelHeightUnits - pendingFirst_);
      while (pending_.size() <= slot) {
        pending_.emplace_back();
        if (!spare_.empty()) {
          pending_.back() = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      // A deque keeps its elements in place as it grows at the ends.
      targets.labels[row] = &pending_[slot];
      targets.heights[row] = static_cast<std::uint16_t>(y % LabelHeightUnits);
    }
    return targets;
  }

  template <std::size_t Rows>
  void AddDot(int x, const RowTargets<Rows>& rows, std::size_t row, std::size_t at) {
    if (x >= LabelWidthUnits) {
      Note(BeyondNoteKey, at, BeyondWidthText);
      return;
    }
    rows.labels[row]->push_back(Dot{static_cast<std::uint16_t>(x), rows.heights[row]});
  }

  // Labels above the print head can receive no more dots: each is stored, once per content.
  void FinishLabelsBefore(std::uint64_t label) {
    DotStrip& strip = reading_.strip;
    while (pendingFirst_ < label) {
      LabelDots dots;
      if (!pending_.empty()) {
        dots = std::move(pending_.front());
        pending_.pop_front();
      }
      const std::uint64_t hash = HashDots(dots);
      std::vector<std::uint32_t>& candidates = known_[hash];
      std::optional<std::uint32_t> index;
      for (std::uint32_t candidate : candidates)
        if (SameDots(strip.contents[candidate], dots)) index = candidate;
      if (index) {
        // Seen before: its buffer serves a later label.
        dots.clear();
        spare_.push_back(std::move(dots));
      } else {
        index = static_cast<std::uint32_t>(strip.contents.size());
        strip.contents.push_back(std::move(dots));
        candidates.push_back(*index);
      }
      strip.labels.push_back(*index);
      ++pendingFirst_;
    }
  }

  std::span<const std::uint8_t> bytes_;
  PrinterFamily family_;
  Parser parser_;
  std::array<Glyph, 256> glyphs_{};

  int x_ = 0;
  std::uint64_t y_ = 0;
  int spacing_ = SixthInch;
  int storedSpacing_ = SixthInch;
  bool autoLineFeed_ = false;
  bool bold_ = false;

  std::deque<LabelDots> pending_;  // labels the print head can still reach, from pendingFirst_
  std::vector<LabelDots> spare_;
  std::uint64_t pendingFirst_ = 0;
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> known_;
  std::unordered_map<std::string, std::size_t> noteIndex_;
  StreamReading reading_;
};

}  // namespace

StreamReading InterpretStream(std::span<const std::uint8_t> bytes, PrinterFamily family) {
  return Interpreter(bytes, family).Run();
}

FamilyGuess GuessPrinterFamily(std::span<const std::uint8_t> bytes) {
  // Read with the Epson lengths: up to the first ESC 2 or ESC 5 the two sets agree, except
  // for ESC *, which only an Epson printer knows.
  const Parser parser(bytes, PrinterFamily::Epson);
  std::size_t at = 0;
  while (at < parser.Size()) {
    const Command command = parser.At(at);
    if (command.kind == Kind::Truncated) break;
    if (command.kind == Kind::Spacing2 || (command.kind == Kind::Skipped && command.code == '5'))
      return {PrinterFamily::Ibm, UsesText + EscName(command.code) + AtOffsetText + std::to_string(at)};
    at += command.length;
  }
  return {PrinterFamily::Epson, UsesNeitherText};
}

const char* FamilyName(PrinterFamily family) { return family == PrinterFamily::Ibm ? "IBM" : "Epson"; }

}  // namespace tagsmith::render
