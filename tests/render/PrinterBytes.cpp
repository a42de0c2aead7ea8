/*
 * Builds the byte stream of a label run and reads streams back into one strip of dots. LabelStream
 * sends every piece through commandStarts and bytes together, so a test can tell where each
 * command begins. ReadStrip feeds a StreamReader, whose labels a StripKeeper gathers, and then
 * moves the results into a StripReading. The bitmap helpers share one layout: 11 bytes a row,
 * leftmost dot in the high bit.
 */
#include "PrinterBytes.h"

#include <random>

#include "core/LabelStream.h"

namespace tagsmith::render::testing {
namespace {

const std::string Reset = "\x1b@";
// The literals are split because A, 2 and 5 are hex digits and would be taken into the \x1b
// escape.
const std::string IbmSpacing[] = {"\x1b" "A\x04", "\x1b" "2", "\x1b" "5\x01"};
const std::string EpsonSpacing = "\x1b" "A\x08";
const std::string BoldOn = "\x1b" "E";
const std::string LineEnd = "\r\n";
constexpr std::size_t LineWidth = 25;
constexpr int BandCount = 7;

void Append(BuiltStream& stream, const std::string& command) {
  stream.commandStarts.push_back(stream.bytes.size());
  stream.bytes += command;
}

// Each byte a command of its own: text, CR and LF.
void AppendBytes(BuiltStream& stream, const std::string& bytes) {
  for (char c : bytes) Append(stream, std::string(1, c));
}

// Column byte x of band b: bit 7 - k is the dot of bitmap row 8b + k (rows past 51 blank).
std::string BandColumns(const Bitmap& bitmap, int band) {
  std::string columns;
  for (int x = 0; x < BitmapColumns; ++x) {
    int value = 0;
    for (int k = 0; k < 8; ++k) {
      // Band 6 covers rows 48 to 55, of which only 48 to 51 exist, so its low four bits stay 0.
      const int row = 8 * band + k;
      if (row < BitmapRows && BitmapDot(bitmap, row, x)) value |= 1 << (7 - k);
    }
    columns += static_cast<char>(value);
  }
  return columns;
}

bool Blank(const std::string& line) { return line.find_first_not_of(' ') == std::string::npos; }

}  // namespace

bool BitmapDot(const Bitmap& bitmap, int row, int column) {
  return (bitmap[static_cast<std::size_t>(row * BitmapRowBytes + column / 8)] & (0x80 >> (column % 8))) != 0;
}

void SetBitmapDot(Bitmap& bitmap, int row, int column) {
  bitmap[static_cast<std::size_t>(row * BitmapRowBytes + column / 8)] |= static_cast<std::uint8_t>(0x80 >> (column % 8));
}

Bitmap RandomBitmap(unsigned seed) {
  std::mt19937 random(seed);
  Bitmap bitmap{};
  for (auto& byte : bitmap) byte = static_cast<std::uint8_t>(random());
  return bitmap;
}

Bitmap FullBitmap() {
  Bitmap bitmap;
  bitmap.fill(0xFF);
  return bitmap;
}

// The inverse of BandColumns: it clears dots as well as setting them, so the band sends exactly
// these bytes. 0x1B sets the band's rows 3, 4, 6 and 7 and clears the rest. The band must be 0 to
// 5, and the bytes must end by column 87.
void PlantBandBytes(Bitmap& bitmap, int band, int column, const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto value = static_cast<std::uint8_t>(bytes[i]);
    const int x = column + static_cast<int>(i);
    for (int k = 0; k < 8; ++k) {
      auto& byte = bitmap[static_cast<std::size_t>((8 * band + k) * BitmapRowBytes + x / 8)];
      const auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
      byte = static_cast<std::uint8_t>((value & (0x80 >> k)) ? byte | bit : byte & ~bit);
    }
  }
}

std::string WizardSpacing(PrinterKind family) {
  if (family == PrinterKind::Epson) return EpsonSpacing;
  return IbmSpacing[0] + IbmSpacing[1] + IbmSpacing[2];
}

BuiltStream LabelStream(const LabelRun& run) {
  BuiltStream stream;
  Append(stream, Reset);
  if (run.spacing) {
    // Replacement spacing is recorded as one command, however many it holds.
    stream.commandStarts.push_back(stream.bytes.size());
    stream.bytes += *run.spacing;
  } else if (run.family == PrinterKind::Epson) {
    Append(stream, EpsonSpacing);
  } else {
    for (const std::string& command : IbmSpacing) Append(stream, command);
  }
  // Three lines around the middle band when the fourth is blank, else bands 1, 3, 5, 7.
  const bool fourLines = !Blank(run.lines[3]);
  for (int label = 0; label < run.count; ++label) {
    std::size_t nextLine = 0;
    for (int band = 1; band <= BandCount; ++band) {
      // ESC L takes its column count low byte first: 88, then 0. The zero is added as a char
      // because a C string would end there.
      Append(stream, std::string("\x1b" "L") + static_cast<char>(BitmapColumns) + '\0' + BandColumns(run.bitmap, band - 1));
      if (fourLines ? band % 2 == 1 : band % 2 == 0) {
        std::string line = run.lines[nextLine++];
        // Pads a short line and cuts a long one to 25 characters.
        line.resize(LineWidth, ' ');
        Append(stream, BoldOn);
        AppendBytes(stream, "  " + line);
      }
      AppendBytes(stream, LineEnd);
    }
    // Both endings bring a label to 72/72 inch. Epson feeds 8/72 per LF: 7 bands and 2 more make
    // 72. IBM feeds 4/72, and ESC 5 makes each CR feed too: 7 * 8 + 4 * 4 = 72.
    AppendBytes(stream, run.family == PrinterKind::Ibm ? "\r\r\n\r" : "\r\r\n\r\r\n");
  }
  // One last entry marks the end of the stream, so each command ends where the next entry begins.
  stream.commandStarts.push_back(stream.bytes.size());
  return stream;
}

std::string OrderFormStream() {
  std::string stream;
  for (const OutputStep& step : OrderFormSteps()) stream += step.bytes;
  return stream;
}

namespace {

class StripKeeper : public LabelSink {
 public:
  explicit StripKeeper(StripReading& reading) : reading_(reading) {}
  void Label(const PrintedLabel& label) override {
    rows_.insert(rows_.end(), label.dots.bits.begin(), label.dots.bits.end());
    if (label.startsForm) reading_.formStarts.push_back(label.index);
    reading_.printedColumns.push_back(label.printedColumns);
    ++reading_.labels;
  }
  std::vector<std::uint8_t> rows_;

 private:
  StripReading& reading_;
};

}  // namespace

StripReading ReadStrip(const std::string& bytes, std::optional<PrinterKind> family) {
  StripReading reading;
  StripKeeper keeper(reading);
  StreamReader reader(family, keeper);
  reader.Feed(bytes);
  StreamOutcome outcome = reader.Finish();
  reading.notes = std::move(outcome.notes);
  reading.failure = std::move(outcome.failure);
  reading.runs = std::move(outcome.runs);
  // The labels' rows were appended in order, so they replace the bits of a grid sized for all of
  // them.
  reading.grid = DotGrid(CarriageGridColumns, static_cast<int>(reading.labels) * LabelGridRows);
  reading.grid.bits = std::move(keeper.rows_);
  return reading;
}

DotGrid StripReading::Label(std::size_t label) const {
  DotGrid one(LabelGridColumns, LabelGridRows);
  for (int y = 0; y < LabelGridRows; ++y)
    for (int x = 0; x < LabelGridColumns; ++x)
      one.Set(x, y, grid.At(x, static_cast<int>(label) * LabelGridRows + y));
  return one;
}

}  // namespace tagsmith::render::testing
