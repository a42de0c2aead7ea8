#include "render/StreamInterpreter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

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
// allowed to hand over millions of blank labels.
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
const std::string PaperRunsPastText = "the paper runs past ";
const std::string RestNotReadText = " in; the rest is not read";
const std::string UsesText = "it uses ";
const std::string AtOffsetText = " at offset ";
const std::string UsesNeitherText = "it uses neither ESC 2 nor ESC 5";
// Keys under which a note is reported only once.
const std::string ControlNoteKey = "control ";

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

std::optional<Extra> KnownButSkipped(std::uint8_t code, PrinterKind family) {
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
  if (family == PrinterKind::Epson) {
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
  Parser(std::span<const std::uint8_t> bytes, PrinterKind family) : bytes_(bytes), family_(family) {}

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
        if (family_ == PrinterKind::Ibm) return parameter(Kind::AutoFeed);
        break;
      case 'K': return GraphicsAt(at, 2, {60, false});
      case 'L': return GraphicsAt(at, 2, {120, false});
      case 'Y': return GraphicsAt(at, 2, {120, true});
      case 'Z': return GraphicsAt(at, 2, {240, false});
      case '*':
        if (family_ == PrinterKind::Epson) return StarGraphicsAt(at);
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
  PrinterKind family_;
};


}  // namespace

class StreamReader::Engine {
 public:
  Engine(std::optional<PrinterKind> forced, LabelSink& sink, bool drawDots)
      : forced_(forced), family_(forced.value_or(PrinterKind::Epson)), sink_(sink), draw_(drawDots),
        blank_(CarriageGridColumns, LabelGridRows) {
    MakeGlyphs();
  }

  void Feed(std::span<const std::uint8_t> bytes) {
    if (failure_ || bytes.empty()) return;
    if (carry_.empty()) {
      const std::size_t used = Read(bytes, false);
      carry_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(used), bytes.end());
      base_ += used;
      return;
    }
    carry_.insert(carry_.end(), bytes.begin(), bytes.end());
    const std::size_t used = Read(carry_, false);
    carry_.erase(carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(used));
    base_ += used;
  }

  StreamOutcome Finish() {
    if (!failure_ && !carry_.empty()) Read(carry_, true);
    carry_.clear();
    const std::uint64_t paperEnd = (y_ + LabelHeightUnits - 1) / LabelHeightUnits;
    HandOverLabelsBefore(std::max<std::uint64_t>(paperEnd, pendingFirst_ + pending_.size()));
    outcome_.failure = failure_;
    outcome_.labels = static_cast<std::size_t>(pendingFirst_);
    return std::move(outcome_);
  }

 private:
  // Reads the commands of bytes (starting at stream offset base_) and returns how many
  // bytes were used: all but a command cut off at the end, unless this is the end.
  std::size_t Read(std::span<const std::uint8_t> bytes, bool atEnd) {
    if (!started_) {
      if (bytes.size() < 2 && !atEnd) return 0;
      started_ = true;
      if (bytes.size() < 2 || bytes[0] != Esc || bytes[1] != '@') StartRun(bytes, 0);
    }
    std::optional<Parser> parser(std::in_place, bytes, family_);
    std::size_t at = 0;
    while (at < bytes.size() && !failure_) {
      const Command command = parser->At(at);
      if (command.kind == Kind::Truncated) {
        if (!atEnd) return at;
        failure_ = StreamNote{base_ + at, command.truncatedText, 0};
        break;
      }
      if (command.kind == Kind::Reset) {
        StartRun(bytes, at);
        // The lengths of the run's commands are those of its family.
        parser.emplace(bytes, family_);
      }
      Execute(command, bytes, at);
      at += command.length;
    }
    return bytes.size();
  }

  void StartRun(std::span<const std::uint8_t> bytes, std::size_t at) {
    RunReading run{base_ + at, family_, {}, false};
    if (!forced_) {
      const FamilyGuess guess = GuessRunFamily(bytes, at, base_);
      run.kind = guess.family;
      run.reason = guess.reason;
      run.fromNothing = guess.fromNothing;
      if (guess.family != family_) {
        family_ = guess.family;
        MakeGlyphs();
      }
    }
    outcome_.runs.push_back(std::move(run));
  }

  void MakeGlyphs() {
    for (int code = 0; code < 256; ++code) glyphs_[static_cast<std::size_t>(code)] = GlyphFor(code);
  }

  Glyph GlyphFor(int code) const {
    if (code < 0x20 || code == Del) return {};
    if (code < 0x80) return DraftGlyph(static_cast<std::uint8_t>(code));
    if (family_ == PrinterKind::Ibm) {
      const Glyph& glyph = DraftGlyph(static_cast<std::uint8_t>(code));
      return glyph.drawn ? glyph : PlaceholderGlyph();
    }
    // The upper half of the Epson table repeats the lower half in italics.
    const int lower = code - 0x80;
    if (lower < 0x20 || lower == Del) return PlaceholderGlyph();
    return ItalicOf(DraftGlyph(static_cast<std::uint8_t>(lower)));
  }

  void Execute(const Command& command, std::span<const std::uint8_t> bytes, std::size_t at) {
    const std::size_t offset = base_ + at;
    switch (command.kind) {
      case Kind::Text: PrintCharacter(glyphs_[command.code], offset); break;
      case Kind::CarriageReturn:
        x_ = 0;
        if (family_ == PrinterKind::Ibm && autoLineFeed_) Feed(spacing_, offset);
        break;
      case Kind::LineFeed:
        // An Epson printer returns the carriage on LF as well; an IBM one only feeds.
        if (family_ == PrinterKind::Epson) x_ = 0;
        Feed(spacing_, offset);
        break;
      case Kind::FormFeed: {
        x_ = 0;
        const std::uint64_t top = (y_ / FormLengthUnits + 1) * FormLengthUnits;
        Feed(static_cast<int>(top - y_), offset);
        if (!failure_) formStarts_.push_back(top / LabelHeightUnits);
        break;
      }
      case Kind::Control:
        if (command.code != Nul && command.code != Del)
          Note(ControlNoteKey + Hex(command.code), offset, ControlCodeText + Hex(command.code) + ControlIgnoredText);
        break;
      case Kind::Reset:
        spacing_ = storedSpacing_ = SixthInch;
        autoLineFeed_ = false;
        bold_ = false;
        x_ = 0;
        break;
      case Kind::SpacingA:
        // IBM keeps the value until ESC 2 puts it into effect; Epson uses it at once.
        if (family_ == PrinterKind::Ibm) storedSpacing_ = command.parameter * UnitsPerDotRow;
        else spacing_ = command.parameter * UnitsPerDotRow;
        break;
      case Kind::Spacing2: spacing_ = family_ == PrinterKind::Ibm ? storedSpacing_ : SixthInch; break;
      case Kind::Spacing0: spacing_ = EighthInch; break;
      case Kind::Spacing1: spacing_ = SevenSeventySecondsInch; break;
      case Kind::Spacing3: spacing_ = command.parameter; break;
      case Kind::AutoFeed: autoLineFeed_ = (command.parameter & 1) != 0; break;
      case Kind::FeedJ: Feed(command.parameter, offset); break;
      case Kind::BoldOn: bold_ = true; break;
      case Kind::BoldOff: bold_ = false; break;
      case Kind::Graphics: PrintGraphics(command, bytes); break;
      case Kind::Skipped:
        Note(EscName(command.code), offset,
             EscName(command.code) + (command.length > 2 ? WithParametersText : "") + SkippedText);
        break;
      case Kind::Unknown:
        Note(EscName(command.code), offset, UnknownText + EscName(command.code) + UnknownSkippedText);
        break;
      case Kind::Truncated: break;
    }
  }

  void Note(const std::string& key, std::size_t offset, std::string text) {
    const auto [it, added] = noteIndex_.try_emplace(key, outcome_.notes.size());
    if (added) outcome_.notes.push_back(StreamNote{offset, std::move(text), 0});
    else ++outcome_.notes[it->second].repeats;
  }

  void Feed(int units, std::size_t offset) {
    if (units <= 0) return;
    y_ += static_cast<std::uint64_t>(units);
    if (y_ > MaxPaperUnits) {
      y_ = MaxPaperUnits;
      failure_ = StreamNote{offset, PaperRunsPastText + std::to_string(MaxPaperInches) + RestNotReadText, 0};
    }
    HandOverLabelsBefore(y_ / LabelHeightUnits);
  }

  struct Pending {
    DotGrid dots{CarriageGridColumns, LabelGridRows};
    int printed = 0;
  };

  // Where the dots of one row of pins or of a glyph land: the label and its grid row.
  struct RowTarget {
    Pending* label = nullptr;
    std::uint8_t* row = nullptr;
  };

  Pending* LabelAt(std::size_t slot) {
    while (pending_.size() <= slot) {
      if (spare_.empty()) pending_.push_back(std::make_unique<Pending>());
      else {
        pending_.push_back(std::move(spare_.back()));
        spare_.pop_back();
      }
    }
    return pending_[slot].get();
  }

  // The targets of `count` pin rows from y down, one pin apart: at most two labels.
  template <std::size_t Count>
  std::array<RowTarget, Count> TargetsFrom(std::uint64_t y) {
    const std::size_t slot = static_cast<std::size_t>(y / LabelHeightUnits - pendingFirst_);
    const int first = static_cast<int>(y % LabelHeightUnits) / UnitsPerDotRow;
    Pending* top = LabelAt(slot);
    Pending* next = first + static_cast<int>(Count) > LabelGridRows ? LabelAt(slot + 1) : nullptr;
    std::array<RowTarget, Count> targets{};
    for (std::size_t i = 0; i < Count; ++i) {
      const int row = first + static_cast<int>(i);
      Pending* label = row < LabelGridRows ? top : next;
      targets[i] = {label, label->dots.Row(row < LabelGridRows ? row : row - LabelGridRows)};
    }
    return targets;
  }

  // Pre: 0 <= column < CarriageGridColumns.
  void Mark(const RowTarget& target, int column) {
    if (draw_) target.row[column >> 3] |= static_cast<std::uint8_t>(0x80u >> (column & 7));
    if (column >= target.label->printed) target.label->printed = column + 1;
  }

  void PrintCharacter(const Glyph& glyph, std::size_t offset) {
    if (x_ + CharacterWidthUnits > CarriageWidthUnits) {
      // A full line is printed and the carriage starts the next one.
      x_ = 0;
      Feed(spacing_, offset);
      if (failure_) return;
    }
    // A row of the cell is GlyphColumns + 1 dots wide (bold reaches one further): bit
    // (CellBits - 1 - i) is the dot in column left + i. Columns past the carriage are lost.
    constexpr int CellBits = GlyphColumns + 1;
    const int left = x_ / UnitsPerDotColumn;
    const int inside = CarriageGridColumns - left;
    const unsigned kept = inside >= CellBits ? (1u << CellBits) - 1
                          : inside <= 0      ? 0u
                                             : ((1u << CellBits) - 1) & ~((1u << (CellBits - inside)) - 1);
    const std::array<RowTarget, GlyphRows> targets = TargetsFrom<GlyphRows>(y_);
    for (std::size_t row = 0; row < GlyphRows; ++row) {
      unsigned bits = glyph.rows[row];
      if (bits == 0) continue;
      // Bold: a second pass one dot to the right marks the neighbours of each dot.
      bits = ((bits << 1) | (bold_ ? bits : 0u)) & kept;
      if (bits == 0) continue;
      const RowTarget& target = targets[row];
      const int rightmost = left + CellBits - 1 - std::countr_zero(bits);
      if (rightmost >= target.label->printed) target.label->printed = rightmost + 1;
      if (!draw_) continue;
      // The cell's bits laid over the bytes of the row, leftmost dot first.
      const int shift = left & 7;
      const std::uint32_t laid = static_cast<std::uint32_t>(bits) << (32 - CellBits - shift);
      std::uint8_t* at = target.row + (left >> 3);
      for (int k = 0; k < 3; ++k) {
        const auto byte = static_cast<std::uint8_t>(laid >> (24 - 8 * k));
        if (byte != 0) at[k] |= byte;
      }
    }
    x_ += CharacterWidthUnits;
  }

  void PrintGraphics(const Command& command, std::span<const std::uint8_t> bytes) {
    const int step = UnitsPerInchAcross / command.dotsPerInch;
    const std::array<RowTarget, 8> pins = TargetsFrom<8>(y_);
    std::uint8_t previous = 0;
    for (std::size_t column = 0; column < command.columns; ++column) {
      std::uint8_t fired = bytes[command.dataOffset + column];
      // At double speed a pin cannot fire in two columns running; the second dot is lost.
      if (command.noAdjacentDots) fired = static_cast<std::uint8_t>(fired & ~previous);
      previous = fired;
      if (x_ >= CarriageWidthUnits) {
        // Past the carriage nothing prints, and the next character starts a new line.
        x_ = CarriageWidthUnits;
        break;
      }
      if (fired != 0) {
        const int x = x_ / UnitsPerDotColumn;
        for (std::size_t pin = 0; pin < 8; ++pin)
          if (fired & (0x80u >> pin)) Mark(pins[pin], x);
      }
      x_ += step;
    }
  }

  // Labels above the print head can receive no more dots: each is handed over, and its
  // grid kept for a later label.
  void HandOverLabelsBefore(std::uint64_t label) {
    while (pendingFirst_ < label) {
      while (nextForm_ < formStarts_.size() && formStarts_[nextForm_] < pendingFirst_) ++nextForm_;
      const bool startsForm = nextForm_ < formStarts_.size() && formStarts_[nextForm_] == pendingFirst_;
      if (pending_.empty()) {
        sink_.Label(PrintedLabel{blank_, static_cast<std::size_t>(pendingFirst_), startsForm, 0});
      } else {
        std::unique_ptr<Pending> done = std::move(pending_.front());
        pending_.pop_front();
        sink_.Label(PrintedLabel{done->dots, static_cast<std::size_t>(pendingFirst_), startsForm, done->printed});
        if (done->printed > 0 && draw_) done->dots.Clear();
        done->printed = 0;
        spare_.push_back(std::move(done));
      }
      ++pendingFirst_;
    }
    if (formStarts_.size() > 64 && nextForm_ == formStarts_.size()) {
      formStarts_.clear();
      nextForm_ = 0;
    }
  }

  std::optional<PrinterKind> forced_;
  PrinterKind family_;
  LabelSink& sink_;
  bool draw_;
  std::array<Glyph, 256> glyphs_{};
  const DotGrid blank_;

  std::vector<std::uint8_t> carry_;  // a command cut off at the end of what was fed
  std::size_t base_ = 0;             // stream offset of the next byte to read
  bool started_ = false;

  int x_ = 0;
  std::uint64_t y_ = 0;
  int spacing_ = SixthInch;
  int storedSpacing_ = SixthInch;
  bool autoLineFeed_ = false;
  bool bold_ = false;

  std::deque<std::unique_ptr<Pending>> pending_;  // labels the head can still reach, from pendingFirst_
  std::vector<std::unique_ptr<Pending>> spare_;
  std::uint64_t pendingFirst_ = 0;
  std::vector<std::uint64_t> formStarts_;  // labels at which a form feed began a form, not yet handed over
  std::size_t nextForm_ = 0;
  std::unordered_map<std::string, std::size_t> noteIndex_;
  std::optional<StreamNote> failure_;
  StreamOutcome outcome_;
};

StreamReader::StreamReader(std::optional<PrinterKind> family, LabelSink& sink, Dots dots)
    : engine_(std::make_unique<Engine>(family, sink, dots == Dots::Drawn)) {}
StreamReader::~StreamReader() = default;
void StreamReader::Feed(std::span<const std::uint8_t> bytes) { engine_->Feed(bytes); }
StreamOutcome StreamReader::Finish() { return engine_->Finish(); }

FamilyGuess GuessRunFamily(std::span<const std::uint8_t> bytes, std::size_t from, std::size_t offsetOfFirstByte) {
  // Read with the Epson lengths: up to the first ESC 2 or ESC 5 the two sets agree, except
  // for ESC *, which only an Epson printer knows.
  const Parser parser(bytes, PrinterKind::Epson);
  std::size_t at = from;
  bool spacing = false;
  while (at < parser.Size()) {
    const Command command = parser.At(at);
    if (command.kind == Kind::Truncated) break;
    if (command.kind == Kind::Reset && at != from) break;
    if (command.kind == Kind::Spacing2 || (command.kind == Kind::Skipped && command.code == '5'))
      return {PrinterKind::Ibm, UsesText + EscName(command.code) + AtOffsetText + std::to_string(offsetOfFirstByte + at), false};
    if (command.kind == Kind::SpacingA) spacing = true;
    at += command.length;
  }
  return {PrinterKind::Epson, UsesNeitherText, !spacing};
}

const char* FamilyName(PrinterKind family) { return family == PrinterKind::Ibm ? "IBM" : "Epson"; }

}  // namespace tagsmith::render
