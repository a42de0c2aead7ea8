// `tagsmith lib list`, `show`, `convert`, `extract`, `check` and `sheet`, and the exit
// statuses of the whole command.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "LibRun.h"
#include "libtool/Catalogue.h"
#include "libtool/LibraryFiles.h"
#include "LibraryFixture.h"
#include "ProgramRun.h"
#include "TempDir.h"

namespace tagsmith::testing {
namespace {

namespace fs = std::filesystem;

std::string P(const TempDir& dir, const std::string& name) { return (dir.path() / name).string(); }

// Gives the lines without their newlines. What follows the last newline is dropped, so "a\nb"
// gives just "a", and a text that ends in a newline gives no empty line at its end.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

TEST(ListCommand, GivesTheLayoutThenNumberNameAndHiddenFlag) {
  TempDir dir;
  LibraryFixture({"GRLIST.DAT", {"STAR", "\x1AGONE", "Big Dog"}}).WriteTo(dir.path());
  // The graphics file, the name file and a name in the wrong case must all lead to the one
  // library, and the heading gives the name as it stands on the disk.
  for (const char* given : {"GRLIST.DAT", "GRLIST.NAM", "grlist.dat"}) {
    SCOPED_TRACE(given);
    const LibRun run = RunLib({"list", P(dir, given)});
    ASSERT_EQ(run.status, 0) << run.err;
    // The byte 26 that hides a graphic is not printed. GONE's 4 letters and 14 blanks put the flag
    // 18 columns in, while a row without a flag ends at its name.
    EXPECT_EQ(run.out, P(dir, "GRLIST.DAT") + ": a Print Shop library of 3 graphics, names in GRLIST.NAM\n"
                           "1  STAR\n"
                           "2  GONE" + std::string(14, ' ') + "hidden\n"
                           "3  Big Dog\n");
  }
  const LibRun json = RunLib({"list", "--json", P(dir, "GRLIST.DAT")});
  ASSERT_EQ(json.status, 0);
  const nlohmann::json listing = nlohmann::json::parse(json.out);
  EXPECT_EQ(listing["library"], "GRLIST.DAT");
  EXPECT_EQ(listing["layout"], "PrintShop");
  EXPECT_EQ(listing["free_library"], false);
  EXPECT_EQ(listing["graphics"], nlohmann::json::parse(R"([
      {"number": 1, "name": "STAR", "hidden": false},
      {"number": 2, "name": "GONE", "hidden": true},
      {"number": 3, "name": "Big Dog", "hidden": false}])"));

  LibraryFixture({"PARTY.SHP", {"\x01 SMILE"}}).WriteTo(dir.path());
  const LibRun party = RunLib({"list", P(dir, "PARTY.SDR")});
  EXPECT_EQ(party.out, P(dir, "PARTY.SHP") + ": a Print Master library of 1 graphic, names in PARTY.SDR\n"
                                             "1  \u263A SMILE\n");  // code page 437, as on the screen
  // The file holds one picture, yet the listing counts 0 graphics: without the name file a picture
  // is not counted.
  WriteBytes(dir.path(), "GLIFS.DAT", PrintShopGraphics({PatternBitmap(1)}));
  EXPECT_EQ(RunLib({"list", P(dir, "GLIFS.DAT")}).out,
            P(dir, "GLIFS.DAT") + ": the free library (Print Shop layout) of 0 graphics, without its name file GLIFS.NAM\n");
}

TEST(ShowCommand, AMistypedNameGetsTheClosestNameSuggested) {
  TempDir dir;
  LibraryFixture({"GLIFS.DAT", {"CAT", "FISH", "HOUSE", "BIG DOG"}}).WriteTo(dir.path());
  struct Case {
    const char* wanted;
    const char* says;
  };
  // Case counts in a name, so "cat" is refused although CAT exists; blanks do not, so "bigdog" is
  // near BIG DOG. In the last row the newline right after the quote matters: a suggestion would
  // come between the two, and the text would not be found.
  const Case cases[] = {
      {"cat", "has no graphic named \"cat\"; did you mean CAT?\n"},
      {"HOUS", "has no graphic named \"HOUS\"; did you mean HOUSE?\n"},
      {"bigdog", "did you mean BIG DOG?\n"},
      {"ELEPHANT", "has no graphic named \"ELEPHANT\"\n"},  // nothing near: no guess
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    const LibRun run = RunLib({"show", P(dir, "GLIFS.DAT"), c.wanted});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
}

TEST(ShowCommand, DrawsTheGraphicInItsPrintedAspect) {
  TempDir dir;
  GraphicBitmap corners{};
  corners[0] = 0x80;    // top left
  corners[571] = 0x01;  // bottom right
  LibraryFixture({"GRSHOW.DAT", {"FIRST", "Big Dog"}, ' ', {PatternBitmap(1), corners}}).WriteTo(dir.path());
  const LibRun run = RunLib({"show", P(dir, "GRSHOW.DAT"), "BigDog"});  // blanks do not count, case does
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  // 88 columns of 1/120 in; 52/72 in down needs 87 half-block rows, 44 lines.
  ASSERT_EQ(lines.size(), 45u);
  // 52 rows at 72 an inch are 86.7 steps of 1/120 in, rounded to 87 half rows; the odd last one
  // still takes a whole line, and the heading brings the count to 45.
  EXPECT_EQ(lines[0], "#2 Big Dog  (GRSHOW.DAT)");
  // Each row of dots covers one or two of the 87 half rows. The top left dot fills both halves of
  // its cell; the bottom right one is alone in the upper half of the last line, since 87 is odd.
  EXPECT_EQ(lines[1], "\u2588" + std::string(87, ' '));
  EXPECT_EQ(lines[44], std::string(87, ' ') + "\u2580");
  // Half the width gives half the height: 43.3 steps, or 22 lines below the heading.
  EXPECT_EQ(Lines(RunLib({"show", "--width", "44", P(dir, "GRSHOW.DAT"), "#2"}).out).size(), 1u + 22u);
  const LibRun missing = RunLib({"show", P(dir, "GRSHOW.DAT"), "#3"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "tagsmith lib: " + P(dir, "GRSHOW.DAT") + ": has no graphic #3 (it holds 2)\n");
}

// Each first result is compared with bytes the test builds itself. The way back alone would prove
// little, since a layout wrong in the same manner both ways would still return the original.
TEST(ConvertCommand, RoundTripsBothWaysToIdenticalBytes) {
  TempDir dir;
  LibraryFixture({"GRCONV.DAT", {"ONE", "Big Dog", "THREE"}, '\0'}).WriteTo(dir.path());
  LibraryFixture({"PARTY.SHP", {"CAKE", "HAT"}}).WriteTo(dir.path());

  ASSERT_EQ(RunLib({"convert", P(dir, "GRCONV.DAT"), P(dir, "CONV.SHP")}).status, 0);
  EXPECT_EQ(FileText(dir.path() / "CONV.SHP"), PrintMasterGraphics({PatternBitmap(0), PatternBitmap(1), PatternBitmap(2)}));
  EXPECT_EQ(FileText(dir.path() / "CONV.SDR"), FileText(dir.path() / "GRCONV.NAM"));
  ASSERT_EQ(RunLib({"convert", P(dir, "CONV.SDR"), P(dir, "GRBACK.DAT")}).status, 0);
  EXPECT_EQ(FileText(dir.path() / "GRBACK.DAT"), FileText(dir.path() / "GRCONV.DAT"));
  EXPECT_EQ(FileText(dir.path() / "GRBACK.NAM"), FileText(dir.path() / "GRCONV.NAM"));

  ASSERT_EQ(RunLib({"convert", P(dir, "PARTY.SHP"), P(dir, "GRPARTY.DAT")}).status, 0);
  EXPECT_EQ(FileText(dir.path() / "GRPARTY.DAT"), PrintShopGraphics({PatternBitmap(0), PatternBitmap(1)}));
  ASSERT_EQ(RunLib({"convert", P(dir, "GRPARTY.DAT"), P(dir, "AGAIN.SHP")}).status, 0);
  EXPECT_EQ(FileText(dir.path() / "AGAIN.SHP"), FileText(dir.path() / "PARTY.SHP"));
  EXPECT_EQ(FileText(dir.path() / "AGAIN.SDR"), FileText(dir.path() / "PARTY.SDR"));

  // Convert changes the layout and does not copy: with .DAT on both sides nothing differs, and the
  // command refuses.
  const LibRun same = RunLib({"convert", P(dir, "GRCONV.DAT"), P(dir, "GRCOPY.DAT")});
  EXPECT_EQ(same.status, 1);
  EXPECT_NE(same.err.find("is a Print Shop library like GRCONV.DAT"), std::string::npos) << same.err;
}

TEST(ExtractCommand, ThenMakeRoundTripsEveryFormAndShape) {
  // The names are picked to collide or to be unfit for a file: a repeated one, one that looks like
  // the suffix given to repeats, one with a blank and one with a slash.
  const std::vector<std::string> names = {"STAR", "Big Dog", "STAR", "STAR-2", "a/b"};
  struct Form {
    std::vector<std::string> options;
    const char* ending;
  };
  const Form forms[] = {{{}, ".png"}, {{"--format", "pbm"}, ".pbm"}, {{"--as-printed"}, ".png"},
                        {{"--as-printed", "--format", "pbm"}, ".pbm"}};
  for (const Form& form : forms) {
    std::string label;
    for (const auto& o : form.options) label += o + " ";
    SCOPED_TRACE(label);
    TempDir dir;
    LibraryFixture({"GRORIG.DAT", names}).WriteTo(dir.path());
    std::vector<std::string> args = {"extract", P(dir, "GRORIG.DAT"), P(dir, "art")};
    args.insert(args.end(), form.options.begin(), form.options.end());
    const LibRun extracted = RunLib(args);
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    const std::vector<std::string> pictures = Lines(extracted.out);
    // The second STAR would become STAR-2, but the fourth graphic has that name by right, so it
    // goes on to STAR-3. A blank turns into an underscore and a slash is dropped, giving Big_Dog
    // and ab.
    const std::vector<std::string> stems = {"STAR", "Big_Dog", "STAR-3", "STAR-2", "ab"};
    ASSERT_EQ(pictures.size(), stems.size());
    for (std::size_t k = 0; k < stems.size(); ++k) EXPECT_EQ(pictures[k], P(dir, "art/" + stems[k] + form.ending));
    // The file stems have lost the true names, so these are kept in names.txt, one to a line in
    // library order, and make reads them back for the pictures in the same order.
    EXPECT_EQ(FileText(dir.path() / "art" / "names.txt"), "STAR\nBig Dog\nSTAR\nSTAR-2\na/b\n");

    std::vector<std::string> make = {"make", "--names", P(dir, "art/names.txt"), P(dir, "GRCOPY.DAT")};
    make.insert(make.end(), pictures.begin(), pictures.end());
    const LibRun made = RunLib(make);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(FileText(dir.path() / "GRCOPY.DAT"), FileText(dir.path() / "GRORIG.DAT"));
    EXPECT_EQ(FileText(dir.path() / "GRCOPY.NAM"), FileText(dir.path() / "GRORIG.NAM"));

    // Nothing already there is written over without --force.
    args.erase(args.begin() + 3, args.end());
    args.insert(args.end(), form.options.begin(), form.options.end());
    const LibRun again = RunLib(args);
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("is already there (--force replaces it)"), std::string::npos) << again.err;
    args.push_back("--force");
    EXPECT_EQ(RunLib(args).status, 0);
  }
}

TEST(ExtractCommand, LeavesHiddenRecordsOutAndSaysSo) {
  TempDir dir;
  LibraryFixture({"GRHID.DAT", {"SEEN", "\x1AHIDDEN"}}).WriteTo(dir.path());
  const LibRun run = RunLib({"extract", P(dir, "GRHID.DAT"), P(dir, "out")});
  // Leaving a hidden record out is no failure. The note about it goes to standard error, so
  // standard output stays a plain list of the files written, which the test above hands straight
  // to make.
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.out, P(dir, "out/SEEN.png") + "\n");
  EXPECT_NE(run.err.find("#2 is hidden and was left out"), std::string::npos) << run.err;
  EXPECT_EQ(EntriesOf(dir.path() / "out"), (std::set<std::string>{"SEEN.png", "names.txt"}));
}

TEST(CheckCommand, FindsEachFaultInASmallLibrary) {
  struct Case {
    const char* fault;
    // A function and not fixed bytes, because some faults lie in the folder: a missing name file,
    // a rival in other case, too many neighbours.
    std::function<std::string(const TempDir&)> make;  // writes the library, gives the file to check
  };
  // Gives back a writer that runs later, in the case's own folder. It must capture by value, since
  // the arguments are gone by then.
  const auto lib = [](const std::string& graphic, const std::string& names, const std::string& graphics) {
    return [=](const TempDir& dir) {
      WriteBytes(dir.path(), graphic, graphics);
      const std::string ending = graphic.substr(graphic.size() - 3) == "DAT" ? "NAM" : "SDR";
      WriteBytes(dir.path(), graphic.substr(0, graphic.size() - 3) + ending, names);
      return graphic;
    };
  };
  const auto graphics = [](int n) {
    std::vector<GraphicBitmap> all;
    for (int k = 0; k < n; ++k) all.push_back(PatternBitmap(k));
    return PrintShopGraphics(all);
  };
  // Each library must have its one fault and no second, as the loop counts them. So a cut-off name
  // record is matched by a graphic of its own: 55 names and 7 bytes go with 56 graphics, or the
  // counts would differ too. "\x1A" "B" is split because B is a hex digit and would join the
  // escape; the name with a NUL needs its length given, or it would end at AB.
  const Case cases[] = {
      {"GRX.NAM holds 3 names but GRX.DAT 2 graphics: the names after the 2nd have no picture and print blank",
       lib("GRX.DAT", NameRecords({"A", "B", "C"}), graphics(2))},
      {"GRX.NAM holds 1 name but GRX.DAT 2 graphics: the graphics after the 1st can never be chosen",
       lib("GRX.DAT", NameRecords({"A"}), graphics(2))},
      {"GRX.NAM: the last name record is 7 bytes long, not 16, and the chooser never shows it",
       lib("GRX.DAT", NameRecords(NumberedNames("N", 55)) + "SEVENTH", graphics(56))},
      {"GRX.NAM: the last name record is 9 bytes long, not 16\n",
       lib("GRX.DAT", NameRecords({"A"}) + "NINE BYTE", graphics(2))},
      {"GRX.DAT: ends in 100 bytes that are not a whole graphic (572 bytes each)",
       lib("GRX.DAT", NameRecords({"A"}), graphics(1) + std::string(100, '\0'))},
      {"#2 is hidden: its name starts with byte 26, so the chooser leaves its slot empty",
       lib("GRX.DAT", NameRecords({"A", "\x1A" "B"}), graphics(2))},
      {"#3 \"S TAR\" has the same name as #1: the wizard always loads #1, so this one is never printed",
       lib("GRX.DAT", NameRecords({"STAR", "MOON", "S TAR"}), graphics(3))},
      {"#1 \"AB CD\" has a NUL byte inside its name", lib("GRX.DAT", NameRecords({std::string("AB\0CD", 5)}), graphics(1))},
      {"#2 has an empty name: its slot shows blank and it cannot be chosen",
       lib("GRX.DAT", NameRecords({"A", "  "}, '\0'), graphics(2))},
      {"MYLIB.DAT: the wizard would not list it: a Print Shop library is found only when its name begins with GR "
       "(gr*.dat); GRMYLIB.DAT would be found",
       lib("MYLIB.DAT", NameRecords({"A"}), graphics(1))},
      {"GRX.DAT: the wizard would not list it: its name file GRX.NAM is missing or cannot be read",
       [&](const TempDir& dir) {
         WriteBytes(dir.path(), "GRX.DAT", graphics(1));
         return std::string("GRX.DAT");
       }},
      {"GLIFS.NAM is missing: the free library is listed, but with no graphic to choose",
       [&](const TempDir& dir) {
         WriteBytes(dir.path(), "GLIFS.DAT", graphics(1));
         return std::string("GLIFS.DAT");
       }},
      {"grx.dat: the wizard would not list it: the folder also holds GRX.DAT, the same name but for case, and the "
       "wizard takes that one",
       [&](const TempDir& dir) {
         lib("GRX.DAT", NameRecords({"A"}), graphics(1))(dir);
         return lib("grx.dat", NameRecords({"A"}), graphics(1))(dir);
       }},
      {"GR10.DAT: the wizard would not list it: the wizard lists only ten Print Shop libraries of a folder, and this "
       "folder's first ten are GLIFS.DAT, GR01.DAT, GR02.DAT, GR03.DAT, GR04.DAT, GR05.DAT, GR06.DAT, GR07.DAT, "
       "GR08.DAT, GR09.DAT",
       [&](const TempDir& dir) {
         // GLIFS.DAT takes the first of the ten places, so the ten GR files after it are one too
         // many and GR10 falls out.
         WriteBytes(dir.path(), "GLIFS.DAT", graphics(1));
         // NumberedNames counts in three digits, so the first digit is cut: GR001 becomes GR01.DAT
         // and GR010 becomes GR10.DAT.
         for (const std::string& name : NumberedNames("GR", 10)) lib(name.substr(0, 2) + name.substr(3) + ".DAT", NameRecords({"A"}), graphics(1))(dir);
         return std::string("GR10.DAT");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    TempDir dir;
    const std::string file = c.make(dir);
    const LibRun run = RunLib({"check", P(dir, file)});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("\n  " + std::string(c.fault)), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n1 fault found\n"), std::string::npos) << run.out;
  }

  TempDir clean;
  LibraryFixture({"GRCLEAN.DAT", {"ONE", "TWO"}}).WriteTo(clean.path());
  const LibRun run = RunLib({"check", P(clean, "GRCLEAN.DAT")});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, P(clean, "GRCLEAN.DAT") + ": a Print Shop library of 2 graphics, names in GRCLEAN.NAM\nno faults found\n");
}

// The wizard opens only files and folders: a link to nothing beside a library does not
// hide it, though its name is the same but for case.
TEST(CheckCommand, ALinkToNothingDoesNotHideALibraryOfTheSameName) {
  TempDir dir;
  LibraryFixture({"grx.dat", {"ONE"}}).WriteTo(dir.path());
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "GRX.DAT");
  const LibRun run = RunLib({"check", P(dir, "grx.dat")});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("\nno faults found\n"), std::string::npos) << run.out;
}

// The sides of a PNG file, from its header.
std::pair<int, int> PngSize(const std::string& png) {
  // A PNG starts with 8 signature bytes, then the length and type of the header chunk, 4 each, so
  // width is at 16 and height at 20, high byte first: 0, 0, 3, 82 is 850. The casts keep a char
  // above 127 from turning negative and spoiling the sum. The text must hold at least 24 bytes.
  const auto at = [&](std::size_t k) {
    return (static_cast<unsigned char>(png[k]) << 24) | (static_cast<unsigned char>(png[k + 1]) << 16) |
           (static_cast<unsigned char>(png[k + 2]) << 8) | static_cast<unsigned char>(png[k + 3]);
  };
  return {at(16), at(20)};
}

TEST(SheetCommand, WritesACatalogueAsPdfOrAsPngPages) {
  TempDir dir;
  LibraryFixture({"GRCAT.DAT", NumberedNames("PICTURE", 50)}).WriteTo(dir.path());
  const LibRun pdf = RunLib({"sheet", P(dir, "GRCAT.DAT"), "-o", P(dir, "catalogue.pdf")});
  ASSERT_EQ(pdf.status, 0) << pdf.err;
  EXPECT_EQ(pdf.out, P(dir, "catalogue.pdf") + "\n");
  EXPECT_EQ(FileText(dir.path() / "catalogue.pdf").rfind("%PDF-", 0), 0u);

  // 6 x 8 graphics to a Letter page: 50 take two pages, 8.5 x 11 in at 100 pixels an inch.
  const LibRun png = RunLib({"sheet", P(dir, "GRCAT.DAT"), "--dpi", "100", "-o", P(dir, "cat.PNG")});
  ASSERT_EQ(png.status, 0) << png.err;
  // The first page keeps the name as given, and page 2 gets -2 before the ending, whose capitals
  // are kept.
  EXPECT_EQ(png.out, P(dir, "cat.PNG") + "\n" + P(dir, "cat-2.PNG") + "\n");
  EXPECT_EQ(PngSize(FileText(dir.path() / "cat-2.PNG")), (std::pair{850, 1100}));
  // A4 pages are 8.27 x 11.69 in and hold 6 x 9: one page.
  const LibRun a4 = RunLib({"sheet", P(dir, "GRCAT.DAT"), "--paper", "a4", "--dpi", "100", "-o", P(dir, "a4.png")});
  ASSERT_EQ(a4.status, 0);
  EXPECT_EQ(a4.out, P(dir, "a4.png") + "\n");
  // 210 mm at 100 pixels an inch is 826.8, and the page is 826 wide: the part pixel is not rounded
  // up.
  EXPECT_EQ(PngSize(FileText(dir.path() / "a4.png")), (std::pair{826, 1169}));
  EXPECT_EQ(EntriesOf(dir.path()).size(), 6u);  // no temporary left behind
}

TEST(SheetCommand, TheHeadingNamesTheLibraryOnceAndCountsItsGraphicsRight) {
  struct Case {
    std::string file;
    std::size_t graphics;
    std::string heading;
  };
  // No file is written here: the name alone decides between free library, Print Shop and Print
  // Master. The counts 1, 2 and 0 cover the singular and both ways to the plural.
  const Case cases[] = {
      {"GLIFS.DAT", 1, "GLIFS.DAT  the free library, 1 graphic"},
      {"GRSTAR.DAT", 2, "GRSTAR.DAT  Print Shop library, 2 graphics"},
      {"PARTY.SHP", 0, "PARTY.SHP  Print Master library, 0 graphics"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(libtool::CatalogueHeading(libtool::PathsForNewLibrary(c.file), c.graphics), c.heading);
}

TEST(LibCommand, WrongUsageExitsTwoBadInputOneAndHelpZero) {
  TempDir dir;
  LibraryFixture({"GRUSE.DAT", {"ONE"}}).WriteTo(dir.path());
  const std::string lib = P(dir, "GRUSE.DAT");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  // Status 2 is for a command line that is wrong in itself, including a bad ending or dpi value,
  // and 1 for a good one whose files are not. notes.txt and a.pbm are never written: the first is
  // refused for its name, and the add stops at the missing library before the picture matters.
  const Case cases[] = {
      {{}, 2, "A subcommand is required"},
      {{"frobnicate"}, 2, "subcommand"},
      {{"list"}, 2, "LIB is required"},
      {{"list", lib, "extra"}, 2, "extra"},
      {{"list", "--bogus", lib}, 2, "--bogus"},
      {{"show", lib}, 2, "GRAPHIC is required"},
      {{"extract", lib, P(dir, "out"), "--format", "gif"}, 2, "gif"},
      {{"sheet", lib, "-o", P(dir, "out.txt")}, 2, "out.txt: a catalogue is written as .pdf or .png"},
      {{"sheet", lib, "--dpi", "5", "-o", P(dir, "out.png")}, 2, "5"},
      {{"list", P(dir, "NOTHERE.DAT")}, 1, "NOTHERE.DAT: does not exist"},
      {{"list", P(dir, "nofolder/GRX.DAT")}, 1, "GRX.DAT: does not exist"},
      {{"add", P(dir, "nofolder/GRX.DAT"), P(dir, "a.pbm")}, 1, "GRX.DAT: does not exist"},
      {{"list", P(dir, "notes.txt")}, 1, "notes.txt: is not a library file"},
      {{"list", P(dir, "GRUSE.NAM"), "--json"}, 0, ""},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const LibRun run = RunLib(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  // Help must work without the arguments a command otherwise requires, and goes to standard output
  // with status 0.
  for (const char* command : {"list", "show", "extract", "make", "add", "remove", "rename", "convert", "sheet", "check"}) {
    SCOPED_TRACE(command);
    const LibRun help = RunLib({command, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find(std::string("Usage: tagsmith lib ") + command), std::string::npos) << help.out;
  }
}

TEST(LibCommand, TheProgramHandsItsLibWordToTheTool) {
  TempDir dir;
  // Runs the built program and not RunLib, to test the hand-over itself. An empty standard input
  // keeps a run from waiting for keys.
  const auto run = [&](const std::vector<std::string>& arguments) {
    return RunTagsmith(arguments, testing::RunOptions().InputFrom("/dev/null"));
  };
  const ProgramRun list = run({"lib", "list", (TagsmithProgram().parent_path() / "samples" / "PARTY.SHP").string()});
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("\n1  BALLOON\n"), std::string::npos);
  // The statuses 2 and 1 are the tool's own, as the table above has them, and must come through
  // the program unchanged.
  EXPECT_EQ(run({"lib"}).status, 2);
  EXPECT_EQ(run({"lib", "check", P(dir, "NOTHERE.DAT")}).status, 1);
  const ProgramRun help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("tagsmith lib ..."), std::string::npos);
}

}  // namespace
}  // namespace tagsmith::testing
