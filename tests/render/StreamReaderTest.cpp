// The stream read label by label onto the dot grid, as page and label printers take it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PrinterBytes.h"
#include "render/StreamReader.h"

namespace tagsmith::render {
namespace {

using namespace testing;

// The three lists run in parallel: entry i of each belongs to label i.
struct Kept {
  std::vector<DotGrid> grids;
  std::vector<bool> formStarts;
  std::vector<int> printed;
};

class KeepingSink : public LabelSink {
 public:
  void Label(const PrintedLabel& label) override {
    // The index must equal the number of labels kept so far, so a label that is left out, repeated
    // or out of order fails here.
    EXPECT_EQ(label.index, kept.grids.size());
    kept.grids.push_back(label.dots);
    kept.formStarts.push_back(label.startsForm);
    kept.printed.push_back(label.printedColumns);
  }
  Kept kept;
};

// Feeds the stream in pieces of the given size, the last one shorter if need be. A piece of 0
// would loop without end on a stream that is not empty.
Kept ReadInPieces(const std::string& bytes, std::optional<PrinterKind> kind, std::size_t piece,
                  StreamOutcome* outcome = nullptr) {
  KeepingSink sink;
  StreamReader reader(kind, sink);
  for (std::size_t at = 0; at < bytes.size(); at += piece) reader.Feed(std::string_view(bytes).substr(at, piece));
  StreamOutcome done = reader.Finish();
  EXPECT_EQ(done.labels, sink.kept.grids.size());
  // Moved out last, because the label count is still read from it above.
  if (outcome) *outcome = std::move(done);
  return sink.kept;
}

TEST(StreamReader, EachLabelIsItsGridWithTheGraphicAtTheTopLeftWhateverThePiecesFed) {
  LabelRun run;
  run.bitmap = RandomBitmap(3);
  run.lines = {"ONE", "TWO", "THREE", "FOUR"};
  run.count = 2;
  run.family = PrinterKind::Epson;
  const std::string bytes = LabelStream(run).bytes + "X\x0c";
  StreamOutcome outcome;
  const Kept whole = ReadInPieces(bytes, std::nullopt, bytes.size(), &outcome);
  ASSERT_EQ(outcome.runs.size(), 1u);
  EXPECT_EQ(outcome.runs[0].kind, PrinterKind::Epson);
  // Two labels, then the X on the third, and the form fed out to 11 in.
  ASSERT_EQ(whole.grids.size(), 11u);
  for (int label = 0; label < 2; ++label) {
    const DotGrid& grid = whole.grids[static_cast<std::size_t>(label)];
    EXPECT_EQ(grid.width, CarriageGridColumns);
    EXPECT_EQ(grid.height, LabelGridRows);
    for (int row = 0; row < BitmapRows; ++row)
      for (int x = 0; x < BitmapColumns; ++x) ASSERT_EQ(grid.At(x, row), BitmapDot(run.bitmap, row, x)) << label;
    // The text makes the printed width larger than the graphic, yet it must stay within the label.
    EXPECT_GT(whole.printed[static_cast<std::size_t>(label)], BitmapColumns);
    EXPECT_LE(whole.printed[static_cast<std::size_t>(label)], LabelGridColumns);
  }
  EXPECT_GT(whole.printed[2], 0);
  for (std::size_t label = 3; label < 11; ++label) EXPECT_TRUE(whole.grids[label].Blank()) << label;
  // Pieces of one byte cut every command of two bytes or more, so the reader has to carry its
  // state from one Feed to the next. The family is given here but was judged for the whole stream,
  // so equal grids also show that both ways draw the same.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{100}}) {
    const Kept pieces = ReadInPieces(bytes, PrinterKind::Epson, piece);
    EXPECT_EQ(pieces.grids, whole.grids) << piece;
  }
}

}  // namespace
}  // namespace tagsmith::render
