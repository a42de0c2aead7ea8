// `tagsmith lib make`, `add`, `remove` and `rename`: the libraries they write, the rules
// and errors of the maker, and a failure that leaves every file as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "LibRun.h"
#include "LibraryFixture.h"
#include "PictureFiles.h"
#include "TempDir.h"
#include "core/LibraryFormat.h"
#include "libtool/LibraryFiles.h"

namespace tagsmith::testing {
namespace {

namespace fs = std::filesystem;

// RunLib takes its arguments as text, so each name is joined to the test's own folder here, and
// nothing depends on the working directory.
std::string P(const TempDir& dir, const std::string& name) { return (dir.path() / name).string(); }

// A plain PBM with a diagonal line and its bitmap worked out dot by dot.
std::string PlainDiagonal(GraphicBitmap& bitmap) {
  // Cleared first because the loop only ever sets bits, so dots left over from the caller would
  // stay.
  bitmap = {};
  std::string pbm = "P1\n# a diagonal\n88 52\n";
  for (int y = 0; y < 52; ++y) {
    for (int x = 0; x < 88; ++x) {
      // The diagonal stops at x = 51, as there are 52 rows. Column 87 is set in each row as well,
      // so the lowest bit of a row's last byte is tried and a row cut short would show.
      const bool dot = x == y || x == 87;
      pbm += dot ? "1" : "0";
      // A row is 11 bytes with its leftmost dot in the highest bit. The dot at x = 10, y = 10 is
      // in byte 110 + 1 = 111 under the mask 0x80 >> 2 = 0x20.
      if (dot) bitmap[static_cast<std::size_t>(11 * y + x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    pbm += "\n";
  }
  return pbm;
}

// A raw PBM packs its dots just as the bitmap does, high bit leftmost and a set bit black, so the
// bytes follow the header unchanged. The header must end in exactly one blank or line end, since
// the next byte is already dots.
std::string RawPbmOf(const GraphicBitmap& bitmap, const std::string& header = "P4\n88 52\n") {
  return header + std::string(bitmap.begin(), bitmap.end());
}

TEST(MakeCommand, BuildsEitherLayoutFromPlainAndRawImages) {
  TempDir dir;
  GraphicBitmap diagonal;
  dir.Write("Diagonal.pbm", PlainDiagonal(diagonal));
  const GraphicBitmap pattern = PatternBitmap(7);
  // This header differs from the default on purpose: it has a comment after the magic, the sizes
  // on separate lines, and a blank rather than a line end just before the dots.
  dir.Write("pattern.pbm", RawPbmOf(pattern, "P4 # raw\n88\n52 "));

  // The images are given in the order the records must have. With no list of names, each name
  // comes from the file's name, without its ending and in capitals.
  const LibRun made = RunLib({"make", P(dir, "GRTEST.DAT"), P(dir, "Diagonal.pbm"), P(dir, "pattern.pbm")});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.err, "");
  EXPECT_EQ(FileText(dir.path() / "GRTEST.DAT"), PrintShopGraphics({diagonal, pattern}));
  EXPECT_EQ(FileText(dir.path() / "GRTEST.NAM"), NameRecords({"DIAGONAL", "PATTERN"}));
  EXPECT_NE(made.out.find("Diagonal.pbm: 88 x 52 black and white pixels, taken dot for dot\n"), std::string::npos)
      << made.out;

  // One line ends in CR LF and the other in LF alone, and neither end may get into a name. Names
  // from a list keep their case, so "Big Dog" is not put in capitals as a file's name would be.
  dir.Write("names.txt", "Big Dog\r\nCAKE\n");
  ASSERT_EQ(RunLib({"make", "--names", P(dir, "names.txt"), "--nul-fill", P(dir, "PARTY.SHP"), P(dir, "Diagonal.pbm"),
                    P(dir, "pattern.pbm")})
                .status,
            0);
  const std::string shp = FileText(dir.path() / "PARTY.SHP");
  // No option asks for this layout: the .SHP ending alone selects it, and with it .SDR for the
  // name file.
  EXPECT_EQ(shp, PrintMasterGraphics({diagonal, pattern}));
  EXPECT_EQ(FileText(dir.path() / "PARTY.SDR"), NameRecords({"Big Dog", "CAKE"}, '\0'));

  // A lower-case library gets a lower-case name file, as the wizard finds either.
  ASSERT_EQ(RunLib({"make", P(dir, "grlow.dat"), P(dir, "pattern.pbm")}).status, 0);
  EXPECT_TRUE(fs::exists(dir.path() / "grlow.nam"));
}

// Each case gets a fresh folder holding the same set of inputs, so that one run's leftovers cannot
// hide or cause another's.
TEST(MakeCommand, RefusesBadInputNamingTheFileAndWritesNothing) {
  struct Case {
    std::vector<std::string> arguments;
    // Status 1 is for input or a library name that is refused, 2 for a command line that is itself
    // wrong: an option without its value, no images, or an unknown dither.
    int status;
    const char* mentions;
  };
  // Where an image is at fault, the good picture stands before it, so these cases also show that
  // one accepted image does not lead to a partial library.
  const Case cases[] = {
      {{"GRBAD.DAT", "good.pbm", "grey.pgm"}, 1, "grey.pgm: is not a picture of a kind that can be taken"},
      {{"GRBAD.DAT", "good.pbm", "short.pbm"}, 1, "short.pbm: ends before its last dot"},
      {{"GRBAD.DAT", "good.pbm", "letters.pbm"}, 1, "letters.pbm: holds a character other than 0 and 1"},
      {{"GRBAD.DAT", "good.pbm", "cut.png"}, 1, "cut.png: is a damaged PNG picture"},
      {{"--names", "long.txt", "GRBAD.DAT", "good.pbm"}, 1,
       "long.txt line 1: name \"ABCDEFGHIJKLMNOPQ\" is longer than 16"},
      {{"--names", "tab.txt", "GRBAD.DAT", "good.pbm"}, 1,
       "tab.txt line 1: name \"A\\x09B\" holds the control character \\x09"},
      {{"--names", "two.txt", "GRBAD.DAT", "good.pbm"}, 1, "two.txt: has 2 names for 1 image\n"},
      {{"--names", "blank.txt", "GRBAD.DAT", "good.pbm"}, 1, "blank.txt line 1: name is empty"},
      {{"GRBAD.PIC", "good.pbm"}, 1, "GRBAD.PIC: a library's graphic file must end in .DAT"},
      {{"GRBAD.DAT", "good.pbm", "missing.pbm"}, 1, "missing.pbm: cannot be read: No such file or directory"},
      {{"GRBAD.DAT", "good.pbm", "loop.pbm"}, 1, "loop.pbm: cannot be read: Too many levels of symbolic links"},
      {{"GRBAD.DAT", "good.pbm", "folder.png"}, 1, "folder.png: is not a file"},
      {{"GRBAD.DAT", "good.pbm", "--names"}, 2, "--names"},
      {{"GRBAD.DAT"}, 2, "IMAGES"},
      {{"GRBAD.DAT", "good.pbm", "--dither", "sideways"}, 2, "sideways"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.arguments) line += a + " ";
    SCOPED_TRACE(line);
    TempDir dir;
    dir.Write("good.pbm", RawPbmOf(PatternBitmap(1)));
    dir.Write("grey.pgm", "P5\n88 52\n255\n" + std::string(88 * 52, '\0'));
    // One byte short of the 11 x 52 = 572 that the header calls for, the smallest possible
    // shortage.
    dir.Write("short.pbm", "P4\n88 52\n" + std::string(571, '\0'));
    // The zeros after the "2" are enough for a whole picture by themselves, so the refusal can
    // only be about the character and not about too few dots.
    dir.Write("letters.pbm", "P1\n88 52\n" + std::string(100, '0') + "2" + std::string(88 * 52, '0'));
    // The 8 bytes of signature and the 25 of the IHDR chunk are whole, so the file is recognised
    // as a PNG and fails only in what follows.
    dir.Write("cut.png", Png(PictureOf(PatternBitmap(2))).substr(0, 80));
    dir.Write("ABCDEFGHIJKLMNOPQ.pbm", RawPbmOf(PatternBitmap(2)));
    dir.Write("two.txt", "ONE\nTWO\n");
    dir.Write("long.txt", "ABCDEFGHIJKLMNOPQ\n");
    dir.Write("tab.txt", "A\tB\n");
    // Blanks alone count as no name at all, hence "name is empty" and not a record of blanks.
    dir.Write("blank.txt", "   \n");
    fs::create_directory(dir.path() / "folder.png");
    // The link points at itself. Its target is relative and so is looked up in the link's own
    // folder, and opening it goes round until the system gives up.
    fs::create_symlink("loop.pbm", dir.path() / "loop.pbm");
    // Taken after the last input is made, so any difference later comes from the command.
    const std::set<std::string> before = EntriesOf(dir.path());
    std::vector<std::string> args = {"make"};
    // Options pass as they are and all other words become paths. That includes the dither
    // "sideways", which is still found because only a part of the message is looked for.
    for (const auto& a : c.arguments) args.push_back(a.starts_with("-") ? a : P(dir, a));
    const LibRun run = RunLib(args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
    // Searching backwards from position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(run.err.rfind("tagsmith lib: ", 0), 0u) << run.err;
    EXPECT_EQ(EntriesOf(dir.path()), before);  // no library, no temporary left behind
  }
}

TEST(MakeCommand, NamesFromFileNamesHoldNoControlCharactersAndOnlyPlainLetters) {
  TempDir dir;
  // The literals are split before "e.pbm" because a hex escape takes in every hex digit after it,
  // and "e" is one: unsplit, \xA9e would be a single escape too large for a char. The last name
  // has a lone \xE9, which is not valid UTF-8.
  const std::vector<std::string> files = {"a\x1b[31mb.pbm", "line\nbreak.pbm", "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e.pbm",
                                          "Stra\xC3\x9F" "e.pbm", "caf\xE9.pbm"};
  std::vector<std::string> args = {"make", P(dir, "GRN.DAT")};
  for (std::size_t k = 0; k < files.size(); ++k) {
    dir.Write(files[k], RawPbmOf(PatternBitmap(static_cast<int>(k))));
    args.push_back(P(dir, files[k]));
  }
  const LibRun made = RunLib(args);
  ASSERT_EQ(made.status, 0) << made.err;
  // Accented letters lose their accents and the sharp s becomes two letters, so a name can grow:
  // six letters give the seven of STRASSE. A control character or a stray byte becomes one
  // underscore.
  EXPECT_EQ(FileText(dir.path() / "GRN.NAM"), NameRecords({"A_[31MB", "LINE_BREAK", "CREME BRULEE", "STRASSE", "CAF_"}));
  // Nothing raw reaches the terminal; the file names are shown escaped.
  EXPECT_EQ((made.out + made.err).find_first_of(std::string("\x1b\xE9", 2)), std::string::npos) << made.out;
  EXPECT_NE(made.out.find("a\\x1B[31mb.pbm: named A_[31MB (the control character \\x1B became _)\n"), std::string::npos)
      << made.out;
  EXPECT_NE(made.out.find("line\\x0Abreak.pbm: named LINE_BREAK (the control character \\x0A became _)\n"),
            std::string::npos);
  EXPECT_NE(made.out.find("caf\\xE9.pbm: named CAF_ (the byte \\xE9, which is not UTF-8, became _)\n"),
            std::string::npos);
  EXPECT_EQ(made.out.find("STRASSE ("), std::string::npos);  // a plain form is no change worth a word

  // What extract writes, make reads back as it was.
  ASSERT_EQ(RunLib({"extract", P(dir, "GRN.DAT"), P(dir, "art")}).status, 0);
  // The pictures are the original files and only the list comes from extract. As --names overrides
  // the file names, equal name files show that the list was read back unchanged.
  std::vector<std::string> again = {"make", "--names", P(dir, "art/names.txt"), P(dir, "GRN2.DAT")};
  for (const std::string& file : files) again.push_back(P(dir, file));
  ASSERT_EQ(RunLib(again).status, 0);
  EXPECT_EQ(FileText(dir.path() / "GRN2.NAM"), FileText(dir.path() / "GRN.NAM"));

  // A library made elsewhere with a line end inside a name still gives a list make reads.
  LibraryFixture({"GROLD.DAT", {"TWO\nLINES", "ONE"}}).WriteTo(dir.path());
  const LibRun extracted = RunLib({"extract", P(dir, "GROLD.DAT"), P(dir, "old")});
  // A name that has to be altered for the list is a warning, not a failure.
  ASSERT_EQ(extracted.status, 0);
  EXPECT_EQ(FileText(dir.path() / "old" / "names.txt"), "TWO_LINES\nONE\n");
  EXPECT_NE(extracted.err.find("#1's name holds control characters, which names.txt has as _"), std::string::npos);
}

TEST(MakeCommand, CameraFileNamesAreShortenedUniqueWithinTheLibrary) {
  TempDir dir;
  for (const char* file : {"IMG_20240512_134501.pbm", "IMG_20240512_134502.pbm", "IMG_20240512_134503.pbm"})
    dir.Write(file, RawPbmOf(PatternBitmap(3)));
  dir.Write("IMG_20240512_1~2.pbm", RawPbmOf(PatternBitmap(4)));  // a name the numbering must pass over
  const LibRun made = RunLib({"make", P(dir, "GRCAM.DAT"), P(dir, "IMG_20240512_134501.pbm"),
                              P(dir, "IMG_20240512_1~2.pbm"), P(dir, "IMG_20240512_134502.pbm")});
  ASSERT_EQ(made.status, 0) << made.err;
  // A name of 19 characters keeps its first 14, "IMG_20240512_1", and gets "~1" to make 16. The
  // second image already has the name ending in ~2, so the third goes on to ~3.
  EXPECT_EQ(FileText(dir.path() / "GRCAM.NAM"), NameRecords({"IMG_20240512_1~1", "IMG_20240512_1~2", "IMG_20240512_1~3"}));
  EXPECT_NE(made.out.find(P(dir, "IMG_20240512_134501.pbm") +
                          ": named IMG_20240512_1~1 (IMG_20240512_134501 is longer than 16 characters)\n"),
            std::string::npos)
      << made.out;
  EXPECT_EQ(made.err, "");  // no repeated names to warn about

  // Added later, a shortened name is unique among those already there.
  const LibRun added = RunLib({"add", P(dir, "GRCAM.DAT"), P(dir, "IMG_20240512_134503.pbm")});
  ASSERT_EQ(added.status, 0) << added.err;
  // The first three records of 16 bytes, 48 in all, are skipped to reach the added one. Numbering
  // goes on from the names in the library, so ~4 is the first one free.
  EXPECT_EQ(FileText(dir.path() / "GRCAM.NAM").substr(48), NameRecords({"IMG_20240512_1~4"}));
}

// Both files must be checked before either is written. If the graphic file went first, a folder at
// GRX.NAM would be noticed only after a GRX.DAT without names was in place.
TEST(MakeCommand, AFolderInTheWayOfEitherFileLeavesTheOtherUnwritten) {
  for (const char* folder : {"GRX.NAM", "GRX.DAT"}) {
    SCOPED_TRACE(folder);
    TempDir dir;
    dir.Write("good.pbm", RawPbmOf(PatternBitmap(1)));
    fs::create_directory(dir.path() / folder);
    const LibRun run = RunLib({"make", P(dir, "GRX.DAT"), P(dir, "good.pbm")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(std::string(folder) + ": exists and is not a file"), std::string::npos) << run.err;
    EXPECT_EQ(EntriesOf(dir.path()), (std::set<std::string>{"good.pbm", folder}));
  }
}

TEST(MakeCommand, WarnsWhenTheWizardWouldNotListTheLibraryAndNamesOneItWould) {
  struct Case {
    const char* library;
    const char* warning;  // empty: none
  };
  // The first three must give no warning: a .DAT that begins with GR, a .SHP, which needs no such
  // start, and GLIFS.DAT, which is accepted without it. Each of the others breaks one rule and
  // must be offered a name that keeps them all. "graphics1" has nine characters, and its offer
  // drops the "s" but keeps the digit.
  const Case cases[] = {
      {"GRMINE.DAT", ""},
      {"PARTY.SHP", ""},
      {"GLIFS.DAT", ""},
      {"MYLIB.DAT", "only when its name begins with GR (gr*.dat); GRMYLIB.DAT would be found"},
      {"graphics1.dat", "is not of the DOS 8.3 form (up to 8 characters, a dot and up to 3), the only names the "
                        "wizard's search sees; GRAPHIC1.DAT would be found"},
      {"My Art.shp", "holds a blank, which a DOS 8.3 name cannot have; MYART.SHP would be found"},
      {"big+1.shp", "holds \"+\", which a DOS 8.3 name cannot have; BIG1.SHP would be found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    TempDir dir;
    dir.Write("a.pbm", RawPbmOf(PatternBitmap(1)));
    const LibRun run = RunLib({"make", P(dir, c.library), P(dir, "a.pbm")});
    // The warning does not make the command fail.
    EXPECT_EQ(run.status, 0);
    if (*c.warning == '\0') {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.err.rfind("tagsmith lib: warning: " + P(dir, c.library) + ": the wizard would not list it: ", 0), 0u)
          << run.err;
      EXPECT_NE(run.err.find(c.warning), std::string::npos) << run.err;
    }
  }
}

TEST(MakeCommand, PreviewDrawsTheGraphicsAndWritesOnlyOnYes) {
  TempDir dir;
  GraphicBitmap corner{};
  corner[0] = 0x80;  // the top left dot alone
  dir.Write("corner.pbm", RawPbmOf(corner));
  // RunLib's second argument is what the command reads as its input, here the answer to the
  // question.
  const LibRun declined = RunLib({"make", "--preview", P(dir, "GRP.DAT"), P(dir, "corner.pbm")}, "n\n");
  EXPECT_EQ(declined.status, 0);
  // One column a dot (1/120 in); the dot is 1/72 in high, so it fills both halves of its cell.
  EXPECT_NE(declined.out.find("\"CORNER\"\n\u2588" + std::string(87, ' ') + "\n"), std::string::npos) << declined.out;
  // The input is not echoed, so the text after the answer follows the prompt on the same line.
  EXPECT_NE(declined.out.find("? [y/N] nothing written\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path() / "GRP.DAT"));
  // Input that ends without an answer counts as no, so a run with nobody to ask writes nothing.
  EXPECT_EQ(RunLib({"make", "--preview", P(dir, "GRP.DAT"), P(dir, "corner.pbm")}, "").status, 0);
  EXPECT_FALSE(fs::exists(dir.path() / "GRP.DAT"));
  EXPECT_EQ(RunLib({"make", "--preview", P(dir, "GRP.DAT"), P(dir, "corner.pbm")}, "y\n").status, 0);
  EXPECT_EQ(FileText(dir.path() / "GRP.DAT"), PrintShopGraphics({corner}));
}

TEST(EditCommands, AddRemoveAndRenameChangeBothFilesInStep) {
  TempDir dir;
  // The fixture gives the names pictures 0, 1 and 2 in order, which lets the later checks tell
  // from the graphic file which record was moved or dropped.
  LibraryFixture({"GRED.DAT", {"ONE", "TWO", "THREE"}, '\0'}).WriteTo(dir.path());
  const GraphicBitmap added = PatternBitmap(40);
  dir.Write("four.pbm", RawPbmOf(added));
  dir.Write("two.pbm", RawPbmOf(PatternBitmap(41)));
  const std::string lib = P(dir, "GRED.DAT");

  const LibRun add = RunLib({"add", lib, P(dir, "four.pbm"), P(dir, "two.pbm")});
  ASSERT_EQ(add.status, 0) << add.err;
  // The library's NUL fill is kept; a second TWO is warned about.
  EXPECT_EQ(FileText(dir.path() / "GRED.NAM"), NameRecords({"ONE", "TWO", "THREE", "FOUR", "TWO"}, '\0'));
  EXPECT_EQ(FileText(dir.path() / "GRED.DAT"),
            PrintShopGraphics({PatternBitmap(0), PatternBitmap(1), PatternBitmap(2), added, PatternBitmap(41)}));
  EXPECT_NE(add.err.find("#5 \"TWO\" has the same name as #2; the wizard loads only #2"), std::string::npos) << add.err;

  // Found as the wizard finds it: blanks do not count; the first of equal names.
  ASSERT_EQ(RunLib({"remove", P(dir, "GRED.NAM"), "T W O"}).status, 0);
  EXPECT_EQ(FileText(dir.path() / "GRED.NAM"), NameRecords({"ONE", "THREE", "FOUR", "TWO"}, '\0'));
  EXPECT_EQ(FileText(dir.path() / "GRED.DAT"), PrintShopGraphics({PatternBitmap(0), PatternBitmap(2), added, PatternBitmap(41)}));

  // Numbers count from 1 in the library as it is now, so #4 is the TWO that was left. Unlike a
  // name taken from a file, the new one keeps its small letters.
  const LibRun renamed = RunLib({"rename", lib, "#4", "Big Dog"});
  ASSERT_EQ(renamed.status, 0) << renamed.err;
  EXPECT_EQ(FileText(dir.path() / "GRED.NAM"), NameRecords({"ONE", "THREE", "FOUR", "Big Dog"}, '\0'));
  EXPECT_EQ(EntriesOf(dir.path()), (std::set<std::string>{"GRED.DAT", "GRED.NAM", "four.pbm", "two.pbm"}));

  struct Refusal {
    std::vector<std::string> args;
    const char* mentions;
  };
  // "SEVENTEEN LETTERS" is 9 + 1 + 7 = 17 characters, one over the limit. "#9" is read as a number
  // and not as a name, so its message tells how many graphics there are.
  const Refusal refusals[] = {
      {{"remove", lib, "NOTHING"}, "GRED.DAT: has no graphic named \"NOTHING\""},
      {{"remove", lib, "#9"}, "GRED.DAT: has no graphic #9 (it holds 4)"},
      {{"rename", lib, "ONE", "SEVENTEEN LETTERS"}, "GRED.NAM: name \"SEVENTEEN LETTERS\" is longer than 16"},
      {{"rename", lib, "ONE", "  "}, "GRED.NAM: name is empty"},
      {{"add", P(dir, "GRNONE.DAT"), P(dir, "four.pbm")}, "GRNONE.DAT: does not exist"},
  };
  // Taken after the edits above, as each refusal must leave the library in this state for the next
  // one.
  const std::string names = FileText(dir.path() / "GRED.NAM");
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.mentions);
    const LibRun run = RunLib(r.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(r.mentions), std::string::npos) << run.err;
    EXPECT_EQ(FileText(dir.path() / "GRED.NAM"), names);
  }
}

TEST(EditCommands, ALibraryWhoseFilesDoNotMatchIsNotAddedToOrTakenFrom) {
  TempDir dir;
  LibraryFixture({"GRODD.DAT", {"ONE", "TWO"}}).WriteTo(dir.path());
  // Records belong together by position alone. Adding here would make the new graphic #2 but its
  // name #3, so the new picture would show under TWO.
  WriteBytes(dir.path(), "GRODD.DAT", PrintShopGraphics({PatternBitmap(0)}));  // one graphic for two names
  dir.Write("new.pbm", RawPbmOf(PatternBitmap(9)));
  const std::string graphics = FileText(dir.path() / "GRODD.DAT");
  // The element type is spelled out because a loop over a braced list cannot work it out from
  // nested braces.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"add", P(dir, "GRODD.DAT"), P(dir, "new.pbm")},
                                               std::vector<std::string>{"remove", P(dir, "GRODD.DAT"), "ONE"}}) {
    SCOPED_TRACE(args[0]);
    const LibRun run = RunLib(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("do not match record for record"), std::string::npos) << run.err;
    EXPECT_EQ(FileText(dir.path() / "GRODD.DAT"), graphics);
    EXPECT_EQ(FileText(dir.path() / "GRODD.NAM"), NameRecords({"ONE", "TWO"}));
  }
}

// The last argument of ReplaceLibraryFiles is called after the new contents are written but before
// they are put in place, which lets the test break the second placing at a known moment.
TEST(LibraryFiles, APlacingThatFailsHalfwayPutsTheFirstFileBack) {
  TempDir dir;
  LibraryFixture({"GRKEEP.DAT", {"OLD"}}).WriteTo(dir.path());
  const libtool::LibraryPaths paths = libtool::LocateLibrary(dir.path() / "GRKEEP.DAT");
  const std::string oldGraphics = FileText(paths.graphicFile);
  // Between writing and placing, something takes the name file's place with a folder.
  const auto intruder = [&] {
    fs::remove(paths.nameFile);
    // The folder is given something inside because a file cannot be moved over a folder that is
    // not empty, so placing the name file is bound to fail.
    fs::create_directories(paths.nameFile / "inside");
  };
  EXPECT_THROW(libtool::ReplaceLibraryFiles(paths, std::string(572, 'x'), std::string(16, 'y'), intruder),
               libtool::LibraryError);
  EXPECT_EQ(FileText(paths.graphicFile), oldGraphics);
  // GRKEEP.NAM in this list is now the intruder's folder. The list also shows that no temporary or
  // saved copy stays behind.
  EXPECT_EQ(EntriesOf(dir.path()), (std::set<std::string>{"GRKEEP.DAT", "GRKEEP.NAM"}));

  // A library that was not there before is not there after.
  const libtool::LibraryPaths fresh = libtool::PathsForNewLibrary(dir.path() / "GRNEW.DAT");
  const auto blocker = [&] { fs::create_directories(fresh.nameFile / "inside"); };
  EXPECT_THROW(libtool::ReplaceLibraryFiles(fresh, std::string(572, 'x'), std::string(16, 'y'), blocker),
               libtool::LibraryError);
  // GRNEW.NAM is the blocker's folder. GRNEW.DAT is missing from the list because, with no earlier
  // file to put back, undoing its placing means removing it.
  EXPECT_EQ(EntriesOf(dir.path()), (std::set<std::string>{"GRKEEP.DAT", "GRKEEP.NAM", "GRNEW.NAM"}));
}

}  // namespace
}  // namespace tagsmith::testing
