// Whole-wizard tests, headless: the graphic chooser and the loading of the chosen graphic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "Harness.h"
#include "LibraryFixture.h"
#include "ProgramRun.h"
#include "host/HostDisk.h"
#include "wizard/Steps.h"

namespace tagsmith::testing {
namespace {

constexpr int HighlightColour = 0x71;  // blue on light grey
constexpr int HighlightMono = 0x70;
constexpr int ListedAttr = 31;

struct Position {
  int row;
  int column;
  bool operator==(const Position&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Position& p) { return out << "(" << p.row << "," << p.column << ")"; }

// Where the bar is: the one slot whose first cell has the highlight attribute.
template <class Screen>
std::optional<Position> HighlightOf(Screen& screen, int attr = HighlightColour) {
  std::optional<Position> found;
  for (int row = 6; row <= 16; ++row)
    for (int column = 1; column <= 65; column += 16)
      if (screen.Attr(row, column) == attr) {
        if (found) return std::nullopt;
        found = Position{row, column};
      }
  return found;
}

std::string Slot(Harness& h, int row, int column) { return h.Text(row, column, 16); }

// A harness whose current directory (root of C) holds one library, entered at the chooser.
struct ChooserTest : ::testing::Test {
  void Prepare(const LibraryFixture& library, bool autoChosen = false) {
    library.WriteTo(h.root.path());
    h.state().LibraryName = library.graphicFile;
    h.state().LibraryAutoChosen = autoChosen;
  }
  Harness h;
};

TEST_F(ChooserTest, DrawsHeaderRuleNamesAndBar) {
  Prepare({"GRTEST.DAT", NumberedNames("NAME", 56)});
  h.terminal.Type(KeySpace);
  h.terminal.Then([&] {
    // Second page: one name, at the top of the first column.
    EXPECT_EQ(Slot(h, 6, 1), "NAME056         ");
    EXPECT_EQ(h.Text(7, 1, 16), std::string(16, ' '));
    EXPECT_EQ(h.Text(6, 17, 16), std::string(16, ' '));
    EXPECT_EQ(HighlightOf(h), (Position{6, 1}));
  });
  h.terminal.Type(KeySpace);
  EXPECT_FALSE(h.Run(Step::GraphicChooser));

  EXPECT_EQ(h.Text(1, 2, 30), "Graphic library = GRTEST.DAT  ");
  EXPECT_EQ(h.Attr(1, 2), 0x1B);
  EXPECT_EQ(h.Attr(1, 20), 0x1B);
  EXPECT_EQ(h.Row(4), std::string(29, '\xC4') + "GRAPHICS AVALIBLE" + std::string(32, '\xC4') + "  ");
  EXPECT_EQ(h.Attr(4, 1), 0x1B);
  EXPECT_EQ(h.Row(5), std::string(80, ' '));
  EXPECT_EQ(h.Attr(5, 1), 0x17);
  // Back on the first page: slot i at row 6 + i mod 11, column 16 x (i div 11) + 1.
  for (int i = 0; i < 55; ++i) {
    const int row = 6 + i % 11, column = 16 * (i / 11) + 1;
    SCOPED_TRACE(i);
    EXPECT_EQ(Slot(h, row, column), NumberedNames("NAME", 56)[static_cast<std::size_t>(i)] + "         ");
    if (i > 0) {
      EXPECT_EQ(h.Attr(row, column + 15), ListedAttr);
    }
  }
  EXPECT_EQ(h.Row(17), std::string(80, ' '));
  EXPECT_EQ(HighlightOf(h), (Position{6, 1}));
  EXPECT_EQ(h.Attr(6, 16), HighlightColour);
  EXPECT_EQ(h.Row(24), "                        HIGHLIGHT GRAPHIC AND PRESS ENTER                       ");
  EXPECT_EQ(h.Row(21), "    to select the graphic.  Press the SPACEBAR to list more graphics.           ");
  EXPECT_EQ(h.Row(20), "    keys (\x18,\x19,\x1A,\x1B), highlight the graphic of your choice.  Then press ENTER     ");
  EXPECT_TRUE(h.terminal.beepTicks.empty());
}

TEST_F(ChooserTest, MonochromeColours) {
  h.terminal.color = false;
  Prepare({"GRTEST.DAT", NumberedNames("NAME", 3)});
  h.terminal.Type(KeyDown);
  EXPECT_FALSE(h.Run(Step::GraphicChooser));
  EXPECT_EQ(h.Attr(1, 2), 0x07);
  EXPECT_EQ(h.Attr(4, 1), 0x1E);
  EXPECT_EQ(h.Attr(6, 1), 0x0E);  // left by the bar
  EXPECT_EQ(h.Attr(7, 1), HighlightMono);
  EXPECT_EQ(h.Attr(8, 1), ListedAttr);
}

// Name file sizes and what the first and the second page show.
TEST_F(ChooserTest, PagesWrapByTheRoundedRecordCount) {
  struct Case {
    std::size_t bytes;
    std::string lastOnFirstPage;  // at row 16, column 65
    std::string secondPageFirst;  // at row 6, column 1 after SPACE
  };
  const std::string names = NameRecords(NumberedNames("N", 60));
  const Case cases[] = {
      {0, std::string(16, ' '), std::string(16, ' ')},
      {16 * 55, "N055            ", "N001            "},
      {16 * 56, "N055            ", "N056            "},
      {16 * 55 + 7, "N055            ", "N001            "},  // the fragment never shows
      {16 * 55 + 8, "N055            ", "N056    " + std::string(8, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    Harness run;
    WriteBytes(run.root.path(), "GRX.NAM", names.substr(0, c.bytes));
    run.state().LibraryName = "GRX.DAT";
    run.terminal.Then([&] { EXPECT_EQ(run.Text(16, 65, 16), c.lastOnFirstPage); });
    run.terminal.Type(KeySpace);
    EXPECT_FALSE(run.Run(Step::GraphicChooser));
    EXPECT_EQ(run.Text(6, 1, 16), c.secondPageFirst);
    if (c.bytes == 16 * 55 + 8) {
      EXPECT_EQ(run.Attr(6, 9), HighlightColour);
    }
    EXPECT_EQ(HighlightOf(run), (Position{6, 1}));
  }
}

TEST_F(ChooserTest, HiddenRecordsLeaveGapsThatStopTheBar) {
  std::string bytes = NameRecords({"ONE", "TWO"}) + std::string("\x1AHIDDEN", 7) + std::string(9, ' ') +
                      NameRecords({"FOUR"}) + "\x1A";
  WriteBytes(h.root.path(), "GRX.NAM", bytes);
  h.state().LibraryName = "GRX.DAT";
  h.terminal.Type({KeyDown, KeyDown, KeyDown});
  EXPECT_FALSE(h.Run(Step::GraphicChooser));
  EXPECT_EQ(Slot(h, 8, 1), std::string(16, ' '));
  EXPECT_EQ(Slot(h, 9, 1), "FOUR            ");
  EXPECT_EQ(Slot(h, 10, 1), std::string(16, ' '));  // the lone byte 26 at the end
  EXPECT_EQ(HighlightOf(h), (Position{7, 1}));
}

// Five columns: 11, 11, 3 names, then 11 and 11 (with blanks standing in for names).
struct ArrowCase {
  const char* keys;  // U D L R
  Position end;
  int beeps = 0;
};

TEST_F(ChooserTest, ArrowRulesReadTheScreen) {
  std::vector<std::string> names = NumberedNames("A", 22);
  for (const auto& n : NumberedNames("B", 3)) names.push_back(n);
  for (int k = 0; k < 8; ++k) names.push_back(" ");  // blank slots of column 3
  for (const auto& n : NumberedNames("D", 11)) names.push_back(n);
  for (const auto& n : NumberedNames("E", 11)) names.push_back(n);
  names[3] = " LEADING";  // row 9, column 1: its first cell is a blank
  Prepare({"GRX.DAT", names});

  const ArrowCase cases[] = {
      {"U", {6, 1}},              // up from the top row stays
      {"DD", {8, 1}},             // down stops above the leading blank
      {"RDDDDDDDDDDD", {16, 17}},  // down from row 16 stays
      {"RDDDDR", {8, 33}},        // from row 10 into a column of 3: its lowest name at or above
      {"RRRRR", {6, 1}},          // right from the fifth column wraps to the first
      {"RDDDRRDRR", {9, 1}},      // ... even onto the leading blank no other move reaches
      {"RRRRDDDDDDRUUU", {10, 1}},  // up from below stops under the leading blank
      {"L", {6, 1}},              // left from the first column stays
      {"RRRDDDDDDDL", {13, 49}},  // left into the short column's blank cell does nothing
      {"X", {6, 1}, 1},           // other keys beep
  };
  for (const ArrowCase& c : cases) {
    SCOPED_TRACE(c.keys);
    Harness run;
    LibraryFixture{"GRX.DAT", names}.WriteTo(run.root.path());
    run.state().LibraryName = "GRX.DAT";
    for (const char* k = c.keys; *k; ++k) {
      switch (*k) {
        case 'U': run.terminal.Type(KeyUp); break;
        case 'D': run.terminal.Type(KeyDown); break;
        case 'L': run.terminal.Type(KeyLeft); break;
        case 'R': run.terminal.Type(KeyRight); break;
        default: run.terminal.Type(KeyString(1, *k)); break;
      }
    }
    EXPECT_FALSE(run.Run(Step::GraphicChooser));
    EXPECT_EQ(HighlightOf(run), c.end);
    EXPECT_EQ(static_cast<int>(run.terminal.beepTicks.size()), c.beeps);
    // The slot the bar left is shown again in the normal colours.
    if (c.end != Position{6, 1}) {
      EXPECT_EQ(run.Attr(6, 1), ListedAttr);
    }
  }
}

TEST_F(ChooserTest, LeadingBlankNameReachedByTheWrap) {
  std::vector<std::string> names = NumberedNames("A", 55);
  names[44] = " LEADING";  // row 6, column 65 ... and names[3] stays plain
  names[0] = " FIRST";
  Prepare({"GRX.DAT", names});
  // The first slot is highlighted although it starts with a blank; ENTER takes it.
  h.terminal.Type(KeyEnter);
  EXPECT_FALSE(h.Run(Step::GraphicChooser));
  EXPECT_EQ(h.state().ChosenName, " FIRST          ");
  EXPECT_EQ(h.state().GraphicIndex, 0);
}

TEST_F(ChooserTest, EnterLoadsTheChosenBitmap) {
  LibraryFixture library{"GRTEST.DAT", NumberedNames("G", 60)};
  Prepare(library);
  h.state().Bands = BandImage{};
  // Second page, slot 3 (row 9, column 1): record 58.
  h.terminal.Type({KeySpace, KeyDown, KeyDown, KeyDown, KeyEnter});
  EXPECT_FALSE(h.Run(Step::GraphicChooser));
  const WizardState& state = h.state();
  EXPECT_EQ(state.NameFileName, "GRTEST.NAM");
  EXPECT_EQ(state.ChosenName, "G059            ");
  EXPECT_EQ(state.GraphicIndex, 58);
  EXPECT_EQ(state.GraphicFileName, "GRTEST.DAT");
  EXPECT_EQ(state.Bitmap, PatternBitmap(58));
  EXPECT_FALSE(state.Bands.has_value());
}

TEST(GraphicLoading, FindsTheNameThroughBlanksAndNuls) {
  struct Case {
    const char* graphicFile;
    std::vector<std::string> names;
    char fill;
    int downs;     // from the first slot
    int expected;  // the record whose bitmap is loaded
  };
  const Case cases[] = {
      {"GRDUP.DAT", {"STAR", "MOON", "STAR"}, ' ', 2, 0},       // the first of two STARs
      {"GRNUL.DAT", {"ABCDEFGHIJK", "CASTLE"}, '\0', 0, 0},     // 11 letters and 5 NULs
      {"GRNUL.DAT", {"ABCDEFGHIJK", "CASTLE"}, '\0', 1, 1},
      {"GRDOG.DAT", {"BIGDOG", "BIG DOG"}, ' ', 1, 0},          // inner blanks do not count
      {"GRDOG.DAT", {"CAT", "BIG DOG"}, ' ', 1, 1},
      {"PARTY.SHP", {"HAT", "CAKE", "GIFT"}, ' ', 2, 2},        // Print Master record 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.graphicFile) + " down " + std::to_string(c.downs));
    Harness h;
    LibraryFixture library{c.graphicFile, c.names, c.fill};
    library.WriteTo(h.root.path());
    h.state().LibraryName = c.graphicFile;
    for (int k = 0; k < c.downs; ++k) h.terminal.Type(KeyDown);
    h.terminal.Type(KeyEnter);
    EXPECT_FALSE(h.Run(Step::GraphicChooser));
    EXPECT_EQ(h.state().GraphicIndex, c.expected);
    EXPECT_EQ(h.state().GraphicFileName, c.graphicFile);
    EXPECT_EQ(h.state().Bitmap, PatternBitmap(c.expected));
  }
}

TEST(GraphicLoading, PrintMasterBitmapComesFromBytes1158To1729) {
  Harness h;
  std::string graphics(577 * 3, '\0');
  for (std::size_t k = 0; k < graphics.size(); ++k) graphics[k] = static_cast<char>(k % 253);
  WriteBytes(h.root.path(), "PARTY.SHP", graphics);
  WriteBytes(h.root.path(), "PARTY.SDR", NameRecords({"A", "B", "C"}));
  h.state().NameFileName = "PARTY.SDR";
  h.state().ChosenName = "C               ";
  EXPECT_FALSE(h.Run(Step::LoadGraphic));
  GraphicBitmap expected;
  for (std::size_t k = 0; k < BitmapBytes; ++k) expected[k] = static_cast<std::uint8_t>((1158 + k) % 253);
  EXPECT_EQ(DifferingBytes(h.state().Bitmap, expected), std::vector<std::size_t>{});
}

TEST(GraphicLoading, ShortGraphicFileLeavesTheMissingRowsBlank) {
  Harness h;
  LibraryFixture library{"GRS.DAT", {"ONE", "TWO"}};
  library.WriteTo(h.root.path());
  // Cut the graphic file 11 x 10 bytes into graphic 1: its rows 10 to 51 are missing.
  std::filesystem::resize_file(h.root.path() / "GRS.DAT", 572 + 110);
  h.state().Bitmap.fill(0xFF);
  h.state().NameFileName = "GRS.NAM";
  h.state().ChosenName = "TWO             ";
  EXPECT_FALSE(h.Run(Step::LoadGraphic));
  GraphicBitmap expected = PatternBitmap(1);
  std::fill(expected.begin() + 110, expected.end(), 0);
  EXPECT_EQ(h.state().Bitmap, expected);
}

TEST_F(ChooserTest, EnterOnAnEmptySlotOrAVanishedNameBeepsAndStays) {
  Prepare({"GRX.DAT", {"ONE", "TWO", "THREE"}});
  h.terminal.Type({KeyDown, KeyDown, KeyDown});  // stays on THREE: the slot below is empty
  h.terminal.Then([&] {
    // The name file changes under the program: THREE is gone.
    WriteBytes(h.root.path(), "GRX.NAM", NameRecords({"ONE", "TWO"}));
  });
  h.terminal.Type(KeyEnter);
  h.terminal.Then([&] {
    EXPECT_EQ(h.terminal.beepTicks.size(), 1u);
    EXPECT_EQ(HighlightOf(h), (Position{8, 1}));
  });
  h.terminal.Type(KeyRight);  // nothing to the right: stays
  EXPECT_FALSE(h.Run(Step::GraphicChooser));
  EXPECT_TRUE(h.state().ChosenName.empty());

  Harness empty;  // no name file at all: nothing listed, ENTER beeps
  empty.state().LibraryName = "GLIFS.DAT";
  empty.terminal.Type(KeyEnter);
  EXPECT_FALSE(empty.Run(Step::GraphicChooser));
  EXPECT_EQ(empty.terminal.beepTicks.size(), 1u);
  EXPECT_EQ(HighlightOf(empty), (Position{6, 1}));
  EXPECT_FALSE(std::filesystem::exists(empty.root.path() / "GLIFS.NAM"));
}

TEST_F(ChooserTest, EscLeadsBackByHowTheLibraryWasChosen) {
  for (bool autoChosen : {false, true}) {
    SCOPED_TRACE(autoChosen ? "the only library, taken at once" : "chosen from the list");
    Harness run;
    LibraryFixture{"GRX.DAT", {"ONE"}}.WriteTo(run.root.path());
    run.state().LibraryName = "GRX.DAT";
    run.state().LibraryAutoChosen = autoChosen;
    run.terminal.Type({KeySpace, KeyEsc});
    EXPECT_EQ(GraphicChooser(run.session()), autoChosen ? Step::DriveDirectory : Step::LibraryDiscovery);
  }
}

TEST_F(ChooserTest, ShorterLibraryNameLeavesNoTailOfTheLongerOne) {
  LibraryFixture{"GRLONGER.DAT", {"ONE"}}.WriteTo(h.root.path());
  LibraryFixture{"GRX.DAT", {"TWO"}}.WriteTo(h.root.path());
  h.terminal.Type({KeyEsc, KeyEsc});
  h.state().LibraryName = "GRLONGER.DAT";
  GraphicChooser(h.session());
  h.state().LibraryName = "GRX.DAT";
  GraphicChooser(h.session());
  EXPECT_EQ(h.Text(1, 1, 35), " Graphic library = GRX.DAT" + std::string(9, ' '));
}

TEST(GraphicLoading, UpperCaseNamesFindLowerCaseFilesOnTheHost) {
  Harness h;
  LibraryFixture{"gr1.dat", {"ONE", "TWO"}}.WriteTo(h.root.path());
  h.state().LibraryName = "GR1.DAT";
  h.terminal.Then([&] { EXPECT_EQ(h.Text(6, 1, 16), "ONE             "); });
  h.terminal.Type({KeyDown, KeyEnter});
  EXPECT_FALSE(h.Run(Step::GraphicChooser));
  EXPECT_EQ(h.state().GraphicIndex, 1);
  EXPECT_EQ(h.state().Bitmap, PatternBitmap(1));
}

// A disk that fails, or lets keys arrive, at a chosen read of a library file.
class TroubledDisk final : public Disk {
 public:
  TroubledDisk(std::filesystem::path root) : inner_({{'C', root}}, 'C') {}
  bool DriveExists(char l) override { return inner_.DriveExists(l); }
  char StartDrive() override { return inner_.StartDrive(); }
  bool DirectoryExists(char d, const DirPath& p) override { return inner_.DirectoryExists(d, p); }
  std::vector<DirEntry> List(char d, const DirPath& p) override { return inner_.List(d, p); }
  std::unique_ptr<ReadableFile> OpenRead(char d, const DirPath& p, std::string_view n) override {
    FailOnce(opens, failAtOpen);
    auto file = inner_.OpenRead(d, p, n);
    if (!file) return nullptr;
    return std::make_unique<File>(std::move(file), *this);
  }

  int failAtRead = -1;  // 0 = the first read of any file
  int failures = 0;
  std::function<void()> atRead;
  int reads = 0;
  // The same for opens, lengths and seeks (counted over all library files); a failing
  // call is not counted, so its retry fails again while failures remain.
  int failAtOpen = -1, failAtLength = -1, failAtSeek = -1;
  int opens = 0, lengths = 0, seeks = 0;
  int openNow = 0, mostOpen = 0;  // library files open at once

 private:
  void FailOnce(int& calls, int failAt) {
    if (calls == failAt && failures > 0) {
      --failures;
      throw DeviceError(ErrorDriveNotReady);
    }
    ++calls;
  }


  class File final : public ReadableFile {
   public:
    File(std::unique_ptr<ReadableFile> inner, TroubledDisk& disk) : inner_(std::move(inner)), disk_(disk) {
      disk_.mostOpen = std::max(disk_.mostOpen, ++disk_.openNow);
    }
    ~File() override { --disk_.openNow; }
    std::uint32_t Length() override {
      disk_.FailOnce(disk_.lengths, disk_.failAtLength);
      return inner_->Length();
    }
    void Seek(std::uint32_t offset) override {
      disk_.FailOnce(disk_.seeks, disk_.failAtSeek);
      inner_->Seek(offset);
    }
    std::string Read(std::size_t n) override {
      if (disk_.reads == disk_.failAtRead && disk_.failures > 0) {
        --disk_.failures;
        inner_->Read(5);  // the failure comes part way through the record
        throw DeviceError(ErrorDiskDamaged);
      }
      if (disk_.reads == disk_.failAtRead && disk_.atRead) disk_.atRead();
      ++disk_.reads;
      return inner_->Read(n);
    }

   private:
    std::unique_ptr<ReadableFile> inner_;
    TroubledDisk& disk_;
  };
  HostDisk inner_;
};

struct TroubledRun {
  TroubledRun() : disk(root.path()), session(terminal, clock, disk, printer) {}
  bool Run(Step first) {
    try {
      RunWizard(session, first);
      return true;
    } catch (const ScriptExhausted&) {
      return false;
    }
  }
  std::string Text(int row, int column, int length) {
    std::string text;
    for (int k = 0; k < length; ++k) text.push_back(static_cast<char>(session.console.CellAt(row, column + k).ch));
    return text;
  }
  int Attr(int row, int column) { return session.console.AttributeAt(row, column); }

  TempDir root;
  FakeClock clock;
  MemoryTerminal terminal{clock};
  FakePrinter printer;
  TroubledDisk disk;
  Session session;
};

TEST(GraphicChooserTrouble, DiskErrorInTheListingGoesOnWhereItStopped) {
  TroubledRun run;
  const auto names = NumberedNames("NAME", 55);
  LibraryFixture{"GRX.DAT", names}.WriteTo(run.root.path());
  run.session.state.LibraryName = "GRX.DAT";
  run.disk.failAtRead = 30;  // record 30: row 14 of the third column
  run.disk.failures = 2;
  run.terminal.Then([&] {
    EXPECT_EQ(run.Text(10, 14, 53), "      DISK DAMAGED-CHECK DISK & PRESS ANY KEY        ");
    EXPECT_EQ(run.Text(14, 33, 16), std::string(16, ' '));  // not read yet
    EXPECT_EQ(run.Text(13, 33, 16), "NAME030         ");
  });
  run.terminal.Type(KeyEsc);  // closes the pop-up; it comes back once more
  run.terminal.Type(KeySpace);
  EXPECT_FALSE(run.Run(Step::GraphicChooser));
  EXPECT_EQ(run.disk.reads, 55);
  // The pop-up rows came back; every name stands in its slot, none twice.
  for (int i = 0; i < 55; ++i)
    EXPECT_EQ(run.Text(6 + i % 11, 16 * (i / 11) + 1, 16), names[static_cast<std::size_t>(i)] + "         ") << i;
  EXPECT_EQ(HighlightOf(run), (Position{6, 1}));
}

// ONE and TWO; Down, ENTER. Opens: 0 the listing, 1 the look-up of the name (once, by
// the chooser, which hands the record on to the loading), 2 the graphic file. Seeks: 0-2
// the listing, 3 the look-up's one block, 4 graphic 1.
TEST(GraphicChooserTrouble, AFailedOpenLengthOrSeekIsRetriedAlone) {
  struct Case {
    const char* what;
    int TroubledDisk::*failAt;
    int at;
    bool beforeTheKeys;  // the pop-up comes while the first page is listed
  };
  const Case cases[] = {
      {"listing open", &TroubledDisk::failAtOpen, 0, true},
      {"graphic file open", &TroubledDisk::failAtOpen, 2, false},
      {"name file length", &TroubledDisk::failAtLength, 0, true},
      {"listing seek", &TroubledDisk::failAtSeek, 1, true},
      {"look-up seek", &TroubledDisk::failAtSeek, 3, false},
      {"graphic seek", &TroubledDisk::failAtSeek, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TroubledRun run;
    LibraryFixture{"GRX.DAT", {"ONE", "TWO"}}.WriteTo(run.root.path());
    run.session.state.LibraryName = "GRX.DAT";
    run.disk.*c.failAt = c.at;
    run.disk.failures = 1;
    auto closePopup = [&] {
      run.terminal.Then(
          [&] { EXPECT_EQ(run.Text(10, 14, 53), "  DRIVE NOT RESPONDING-CHECK DRIVE & PRESS ANY KEY   "); });
      run.terminal.Type(KeyString("x"));
    };
    if (c.beforeTheKeys) closePopup();
    run.terminal.Type({KeyDown, KeyEnter});
    if (!c.beforeTheKeys) closePopup();
    EXPECT_FALSE(run.Run(Step::GraphicChooser));
    EXPECT_EQ(run.disk.failures, 0);
    EXPECT_EQ(run.terminal.beepTicks.size(), 3u);  // the pop-up's three bells, once
    EXPECT_EQ(run.disk.opens, 3);
    EXPECT_EQ(run.disk.seeks, 5);
    EXPECT_EQ(run.disk.reads, 5);
    EXPECT_EQ(run.disk.mostOpen, 1);
    EXPECT_EQ(run.disk.openNow, 0);  // nothing stays open while keys are awaited
    EXPECT_EQ(run.session.state.ChosenName, "TWO             ");
    EXPECT_EQ(run.session.state.GraphicIndex, 1);
    EXPECT_EQ(run.session.state.Bitmap, PatternBitmap(1));
    EXPECT_EQ(run.Text(10, 21, 12), "     TWO    ");  // the label editor has begun
  }
}

TEST(GraphicChooserTrouble, KeysTypedWhileAPageIsListedAreDropped) {
  TroubledRun run;
  LibraryFixture{"GRX.DAT", NumberedNames("NAME", 20)}.WriteTo(run.root.path());
  run.session.state.LibraryName = "GRX.DAT";
  run.disk.failAtRead = 10;
  run.disk.atRead = [&] {
    run.terminal.TypeAhead(KeyDown);
    run.terminal.TypeAhead(KeyEnter);
  };
  run.terminal.Then([&] { EXPECT_EQ(HighlightOf(run), (Position{6, 1})); });
  run.terminal.Type(KeyRight);
  EXPECT_FALSE(run.Run(Step::GraphicChooser));
  EXPECT_EQ(HighlightOf(run), (Position{6, 17}));
  EXPECT_TRUE(run.session.state.ChosenName.empty());
}

TEST(GraphicChooserTrouble, F10StopsTheListingAndTheLoadingBetweenTwoReads) {
  struct Case {
    const char* what;
    int quitAtRead;  // ONE and TWO, Down, ENTER: reads 0-2 list, 3 look up (one block), 4 the bitmap
    std::vector<KeyString> keys;
  };
  const Case cases[] = {
      {"listing", 1, {}},
      {"look-up", 3, {KeyDown, KeyEnter}},
      {"highlight loop", -1, {KeyDown, KeyF10, KeyEnter}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TroubledRun run;
    LibraryFixture{"GRX.DAT", {"ONE", "TWO"}}.WriteTo(run.root.path());
    run.session.state.LibraryName = "GRX.DAT";
    run.disk.failAtRead = c.quitAtRead;
    run.disk.atRead = [&] { run.terminal.TypeAhead(KeyF10); };
    for (const KeyString& key : c.keys) run.terminal.Type(key);
    EXPECT_TRUE(run.Run(Step::GraphicChooser));
    if (c.quitAtRead >= 0) {
      EXPECT_EQ(run.disk.reads, c.quitAtRead + 1);
    }
    EXPECT_EQ(run.session.state.Bitmap, GraphicBitmap{});
    EXPECT_EQ(run.printer.bytes, "\x1b@");  // the reset of the way out, nothing else
  }
}

// 10,000 names are 160,000 bytes: blocks of 65,536, 65,536 and 28,928. The second fails
// part way; it alone is read again, and the scan goes on to the last record.
TEST(GraphicChooserTrouble, AFailedBlockOfTheNameFileIsReadAgainAndTheScanGoesOn) {
  TroubledRun run;
  LibraryFixture{"GRBIG.DAT", NumberedNames("G", 10000)}.WriteTo(run.root.path());
  run.session.state.NameFileName = "GRBIG.NAM";
  run.session.state.ChosenName = "G10000          ";
  run.disk.failAtRead = 1;
  run.disk.failures = 1;
  run.terminal.Then(
      [&] { EXPECT_EQ(run.Text(10, 14, 53), "      DISK DAMAGED-CHECK DISK & PRESS ANY KEY        "); });
  run.terminal.Type(KeyString("x"));
  EXPECT_FALSE(run.Run(Step::LoadGraphic));
  EXPECT_EQ(run.disk.failures, 0);
  EXPECT_EQ(run.terminal.beepTicks.size(), 3u);
  EXPECT_EQ(run.disk.reads, 4);  // three blocks and the bitmap
  EXPECT_EQ(run.session.state.GraphicIndex, 9999);
  EXPECT_EQ(run.session.state.Bitmap, PatternBitmap(9999));
}

// ENTER on a name gone from a name file of 100,000 records (1,600,000 bytes): the whole
// file is read in 24 blocks of 65,536 bytes and one of 27,136, then the bell.
TEST(GraphicChooserTrouble, AVanishedNameInALargeNameFileIsLookedForInBlocks) {
  TroubledRun run;
  std::string names = NameRecords(NumberedNames("N", 100000));
  WriteBytes(run.root.path(), "GRV.NAM", names);
  run.session.state.LibraryName = "GRV.DAT";
  int readsAtEnter = 0;
  run.terminal.Then([&] {
    readsAtEnter = run.disk.reads;
    names.replace(0, 16, NameRecords({"GONE"}));
    WriteBytes(run.root.path(), "GRV.NAM", names);
  });
  run.terminal.Type(KeyEnter);
  run.terminal.Then([&] {
    EXPECT_EQ(run.disk.reads - readsAtEnter, 25);
    EXPECT_EQ(run.terminal.beepTicks.size(), 1u);
    EXPECT_EQ(HighlightOf(run), (Position{6, 1}));
  });
  EXPECT_FALSE(run.Run(Step::GraphicChooser));
  EXPECT_TRUE(run.session.state.ChosenName.empty());
}

std::filesystem::path BuildDir() {
  const char* dir = std::getenv("TAGSMITH_BUILD_DIR");
  return dir ? std::filesystem::path(dir) : std::filesystem::current_path();
}

TEST(SampleLibraries, PrintShopSampleListsTwoPagesAndLoads) {
  Harness h;
  h.AddDrive('C', BuildDir() / "samples");
  h.state().LibraryName = "GRSTAR.DAT";
  h.terminal.Then([&] {
    EXPECT_EQ(h.Text(6, 1, 16), "STAR            ");
    EXPECT_NE(h.Text(16, 65, 1), " ");  // a full first page
  });
  h.terminal.Type(KeySpace);
  h.terminal.Then([&] { EXPECT_NE(h.Text(6, 1, 1), " "); });
  h.terminal.Type({KeySpace, KeyEnter});
  EXPECT_FALSE(h.Run(Step::GraphicChooser));
  EXPECT_EQ(h.state().ChosenName, "STAR            ");
  EXPECT_EQ(h.state().GraphicIndex, 0);
  std::ifstream dat(BuildDir() / "samples" / "GRSTAR.DAT", std::ios::binary);
  std::string first(572, '\0');
  dat.read(first.data(), 572);
  EXPECT_EQ(std::string(h.state().Bitmap.begin(), h.state().Bitmap.end()), first);
}

TEST(SampleLibraries, FromTheTitleToTheSecondPageOfGrstar) {
  Harness h;
  h.AddDrive('C', BuildDir() / "samples");
  // Title, drive prompt, directory prompt: the library chooser.
  h.terminal.Type({KeyEnter, KeyEnter, KeyEnter});
  h.terminal.Then([&] {
    EXPECT_EQ(h.Text(6, 17, 12), "GLIFS.DAT   ");
    EXPECT_EQ(h.Text(7, 17, 12), "GRSTAR.DAT  ");
    EXPECT_EQ(h.Text(6, 54, 12), "PARTY.SHP   ");
  });
  h.terminal.Type({KeyDown, KeyEnter});
  h.terminal.Then([&] {
    EXPECT_EQ(h.Text(1, 2, 28), "Graphic library = GRSTAR.DAT");
    EXPECT_EQ(h.Text(6, 1, 16), "STAR            ");
    EXPECT_EQ(h.Text(16, 65, 16), "LETTER V        ");  // the 55th name
  });
  h.terminal.Type(KeySpace);
  h.terminal.Then([&] { EXPECT_EQ(h.Text(6, 1, 16), "LETTER W        "); });
  h.terminal.Type({KeyDown, KeyEnter});
  EXPECT_FALSE(h.Run());
  EXPECT_EQ(h.state().ChosenName, "LETTER X        ");
  EXPECT_EQ(h.state().GraphicIndex, 56);
  std::ifstream dat(BuildDir() / "samples" / "GRSTAR.DAT", std::ios::binary);
  std::string record(572, '\0');
  dat.seekg(572 * 56);
  dat.read(record.data(), 572);
  EXPECT_EQ(std::string(h.state().Bitmap.begin(), h.state().Bitmap.end()), record);
}

TEST(SampleLibraries, HandDrawnPbmBecomesALibraryTheChooserLoads) {
  Harness h;
  // A 3 x 3 block of dots in the top left corner, and one dot at the far right of row 51.
  std::ostringstream pbm;
  pbm << "P1\n# by hand\n88 52\n";
  for (int y = 0; y < 52; ++y) {
    for (int x = 0; x < 88; ++x) pbm << ((x < 3 && y < 3) || (x == 87 && y == 51) ? '1' : '0') << ' ';
    pbm << '\n';
  }
  std::ofstream(h.root.path() / "blob.pbm") << pbm.str();
  const ProgramRun made =
      RunTagsmith({"lib", "make", (h.root.path() / "GRHAND.DAT").string(), (h.root.path() / "blob.pbm").string()});
  ASSERT_EQ(made.status, 0) << made.errors;
  h.state().LibraryName = "GRHAND.DAT";
  h.terminal.Then([&] { EXPECT_EQ(h.Text(6, 1, 16), "BLOB            "); });
  h.terminal.Type(KeyEnter);
  EXPECT_FALSE(h.Run(Step::GraphicChooser));
  GraphicBitmap expected{};
  expected[0] = expected[11] = expected[22] = 0xE0;
  expected[571] = 0x01;
  EXPECT_EQ(h.state().Bitmap, expected);
}

}  // namespace
}  // namespace tagsmith::testing
