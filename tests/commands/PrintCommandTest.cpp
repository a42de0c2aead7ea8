// The real program's `print` subcommand: bytes in the printer file, messages, exit
// statuses, memory on a long list, and the retry on a terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "ExpectedStream.h"
#include "LibraryFixture.h"
#include "PrinterFixtures.h"
#include "ProgramRun.h"
#include "TempDir.h"
#include "commands/PrintCommand.h"

namespace tagsmith {
namespace {

namespace fs = std::filesystem;
using testing::Kind;
using testing::Label;
using testing::TempDir;

// The order of the names is the index given to BitmapOf throughout the tests: 0 is STAR, 1 is MOON
// and 2 is SUN. WriteTo puts GRTEST.DAT and its name file GRTEST.NAM into a folder.
const testing::LibraryFixture Library("GRTEST.DAT", {"STAR", "MOON", "SUN"});

using testing::FileText;
using testing::ProgramRun;

// Runs `tagsmith print ARGS` with standard input from `input` (a file; empty: /dev/null),
// in `dir`, without TAGSMITH_PRINTER unless `printer` is given.
ProgramRun RunPrint(const TempDir& dir, std::vector<std::string> arguments, const fs::path& input = {},
                    const std::string& printer = "") {
  testing::Environment environment = testing::InheritedEnvironment();
  // Without this, a setting inherited from whoever runs the tests could name a real printer, and a
  // test that leaves out --to would print there.
  environment.erase("TAGSMITH_PRINTER");
  if (!printer.empty()) environment["TAGSMITH_PRINTER"] = printer;
  arguments.insert(arguments.begin(), "print");
  // Running inside the test's folder lets the arguments use relative names such as out.prn, and
  // messages then show those short names whatever the temporary path is. Reading /dev/null by
  // default also means that no terminal is on standard input, so a printer failure ends the run
  // and does not ask for a key.
  return testing::RunTagsmith(arguments, testing::RunOptions().In(dir.path()).With(environment).InputFrom(input.empty() ? fs::path("/dev/null") : input));
}

std::string Csv(const std::vector<std::string>& rows) {
  std::string text;
  for (const auto& row : rows) text += row + "\r\n";
  return text;
}

TEST(PrintCommand, OneLabelGoesToTheTargetAsTheWizardSendsIt) {
  const TempDir dir;
  Library.WriteTo(dir.path() / "lib");
  // A label is always described by four lines here; those not given are empty. The empty second
  // --line below keeps its place, so C lands on the third line and does not move up to the second.
  const std::string expected =
      testing::Header(Kind::Epson) + Label(Library.BitmapOf(1), {"A", "", "C", ""}, Kind::Epson);

  // The library may be named by its name file as well as by its graphic file or its folder, and
  // the printer kind in either case. The second run uses the other spellings and must produce the
  // same bytes.
  const ProgramRun run = RunPrint(dir, {"--library", "lib/GRTEST.NAM", "--graphic", "MOON", "--line", "A", "--line",
                                        "", "--line", "C", "--printer", "EPSON", "--to", "out.prn"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(FileText(dir.path() / "out.prn"), expected);

  // Without --to the setting names the printer.
  const ProgramRun bySetting =
      RunPrint(dir, {"--library", "lib", "--graphic", "MOON", "--line=A", "--line=", "--line=C", "--printer", "epson"},
               {}, (dir.path() / "set.prn").string());
  EXPECT_EQ(bySetting.status, 0);
  EXPECT_EQ(FileText(dir.path() / "set.prn"), expected);
}

TEST(PrintCommand, AMailingListWithAPicturePerRowFromStandardInput) {
  const TempDir dir;
  Library.WriteTo(dir.path());
  std::vector<std::string> rows{"line1,line2,line3,graphic"};
  // The header is expected once, ahead of all 200 labels, and not once for each record.
  std::string expected = testing::Header(Kind::Ibm);
  const char* graphics[] = {"STAR", "MOON", "SUN"};
  for (int k = 0; k < 200; ++k) {
    const std::string name = "Name " + std::to_string(k);
    const std::string street = std::to_string(k) + " Long Street, Apt " + std::to_string(k % 7);
    // The street needs its quotes because it contains a comma. The same k % 3 picks the name in
    // the list and the bitmap in the expected stream: record k = 8 asks for SUN, which is bitmap
    // 2, at "8 Long Street, Apt 1".
    rows.push_back(name + ",\"" + street + "\",Springfield," + graphics[k % 3]);
    expected += Label(Library.BitmapOf(k % 3), {name, street, "Springfield", ""}, Kind::Ibm);
  }
  const fs::path list = dir.Write("list.csv", Csv(rows));
  // The list reaches the program on standard input, since --merge is given "-"; the file only
  // feeds that input.
  const ProgramRun run =
      RunPrint(dir, {"--library", "GRTEST.DAT", "--merge", "-", "--printer", "ibm", "--to", "out.prn"}, list);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(FileText(dir.path() / "out.prn"), expected);
}

// --records prints the records named and no other, in the list's order.
TEST(PrintCommand, RecordsPrintsOnlyTheRecordsNamed) {
  const TempDir dir;
  Library.WriteTo(dir.path());
  std::vector<std::string> rows{"line1"};
  for (const char* name : {"A", "B", "C", "D", "E"}) rows.push_back(name);
  dir.Write("list.csv", Csv(rows));
  std::string expected = testing::Header(Kind::Ibm);
  for (const char* name : {"B", "D", "E"}) expected += Label(Library.BitmapOf(2), {name, "", "", ""}, Kind::Ibm);
  // "4-,2" means record 4 to the end, then record 2, yet B is expected before D and E. The list
  // has no graphic column, so --graphic supplies the picture for every record.
  const ProgramRun run = RunPrint(dir, {"--library", ".", "--graphic", "SUN", "--merge", "list.csv", "--records",
                                        "4-,2", "--printer", "ibm", "--to", "out.prn"});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(FileText(dir.path() / "out.prn"), expected);
}

TEST(PrintCommand, BadInputAndUsageAreRefusedWithNothingPrinted) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string errors;
  };
  // Put before the arguments of each case. The case with --preview therefore has both a target and
  // a preview, which is the conflict it expects to be refused.
  const std::vector<std::string> base{"--printer", "ibm", "--to", "out.prn"};
  // Status 1 is for input that cannot be used and 2 for a command line that is wrong in itself.
  // The messages are compared whole, so a report too many or too few fails as well. The list is
  // checked to its end: long.csv gives two complaints in one run, --cut removes only the one about
  // length, and record 3 is reported even when --records 2,9- does not select it.
  const Case cases[] = {
      {{"--graphic", "MON"}, 1,
       "tagsmith print: --graphic: no graphic named 'MON' in GRTEST.DAT; the closest names: MOON, SUN, STAR\n"
       "tagsmith print: nothing printed\n"},
      {{"--merge", "long.csv"}, 1,
       "tagsmith print: long.csv: record 2, line1: 'y' is character 25: a line holds 24 (--cut shortens long lines)\n"
       "tagsmith print: long.csv: record 3, graphic: no graphic named 'PLANET' in GRTEST.DAT; the closest names: "
       "STAR, MOON, SUN\n"
       "tagsmith print: nothing printed\n"},
      {{"--merge", "long.csv", "--cut", "--from-record", "4"}, 1,
       "tagsmith print: long.csv: record 3, graphic: no graphic named 'PLANET' in GRTEST.DAT; the closest names: "
       "STAR, MOON, SUN\n"
       "tagsmith print: --from-record 4: the list has only 3 records\n"
       "tagsmith print: nothing printed\n"},
      {{"--merge", "nographic.csv"}, 1,
       "tagsmith print: nographic.csv has no graphic column: give --graphic NAME for its labels\n"},
      {{"--merge", "empty.csv", "--graphic", "SUN"}, 1,
       "tagsmith print: empty.csv: empty: the first row must name the columns (line1 to line4, graphic, count)\n"},
      {{"--merge", "none.csv", "--graphic", "SUN"}, 1, "tagsmith print: none.csv: No such file or directory\n"},
      {{"--graphic", "SUN", "--library", "fifo/GRTEST.DAT"}, 1,
       "tagsmith print: fifo/GRTEST.DAT: its name file GRTEST.NAM is a FIFO, not a regular file\n"},
      {{"--graphic", "SUN", "--library", "fifo/GRTEST.NAM"}, 1,
       "tagsmith print: fifo/GRTEST.NAM: not a regular file (a FIFO), so no library file\n"},
      {{"--graphic", "SUN", "--library", "two"}, 1,
       "tagsmith print: two: this folder holds 2 libraries (GLIFS.DAT, GRTEST.DAT); name the graphic file of one\n"},
      {{"--graphic", "SUN", "--count", "32768"}, 2,
       "tagsmith print: --count must be a whole number from 0 to 32767 (got 32768) (try 'tagsmith print --help')\n"},
      {{"--graphic", "SUN", "--count", "abc"}, 2,
       "tagsmith print: --count must be a whole number from 0 to 32767 (got abc) (try 'tagsmith print --help')\n"},
      {{"--merge", "long.csv", "--from-record", "0"}, 2,
       "tagsmith print: --from-record must be a whole number from 1 to the list's last record (got 0) "
       "(try 'tagsmith print --help')\n"},
      {{"--merge", "long.csv", "--from-record=-1"}, 2,
       "tagsmith print: --from-record must be a whole number from 1 to the list's last record (got -1) "
       "(try 'tagsmith print --help')\n"},
      {{"--merge", "long.csv", "--from-record", "99999999999999999999"}, 2,
       "tagsmith print: --from-record must be a whole number from 1 to the list's last record "
       "(got 99999999999999999999) (try 'tagsmith print --help')\n"},
      {{"--merge", "quote.csv"}, 1,
       "tagsmith print: quote.csv: record 1: a quoted field is not closed\n"
       "tagsmith print: nothing printed\n"},
      {{"--graphic", "SUN", "--line", "1", "--line", "2", "--line", "3", "--line", "4", "--line", "5"}, 2,
       "tagsmith print: --line: at most four lines (try 'tagsmith print --help')\n"},
      {{"--line", "x"}, 2,
       "tagsmith print: --graphic (or --merge with a graphic column) is required (try 'tagsmith print --help')\n"},
      {{"--graphic", "SUN", "--from-record", "2"}, 2,
       "tagsmith print: --from-record requires --merge (try 'tagsmith print --help')\n"},
      {{"--merge", "long.csv", "--cut", "--records", "2,9-"}, 1,
       "tagsmith print: long.csv: record 3, graphic: no graphic named 'PLANET' in GRTEST.DAT; the closest names: "
       "STAR, MOON, SUN\n"
       "tagsmith print: --records 9: the list has only 3 records\n"
       "tagsmith print: nothing printed\n"},
      {{"--merge", "long.csv", "--records", "2-1"}, 2,
       "tagsmith print: --records must be record numbers and ranges such as 5,7-9,12- (got 2-1) "
       "(try 'tagsmith print --help')\n"},
      {{"--graphic", "SUN", "--records", "2"}, 2,
       "tagsmith print: --records requires --merge (try 'tagsmith print --help')\n"},
      {{"--graphic", "SUN", "--preview", "out.png"}, 2,
       "tagsmith print: --to excludes --preview (try 'tagsmith print --help')\n"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& word : c.arguments) shown += word + " ";
    SCOPED_TRACE(shown);
    // A new folder for each case, so that an out.prn found at the end can only come from this run.
    const TempDir dir;
    Library.WriteTo(dir.path() / "lib");
    Library.WriteTo(dir.path() / "two");
    Library.WriteTo(dir.path() / "fifo");
    // The name must be free, because mkfifo fails on an existing file. Opening a FIFO for reading
    // normally waits for a writer, and none comes here, so the program has to look at the kind of
    // file before it opens it or the test would hang.
    fs::remove(dir.path() / "fifo" / "GRTEST.NAM");
    ASSERT_EQ(::mkfifo((dir.path() / "fifo" / "GRTEST.NAM").c_str(), 0600), 0);
    // An empty GLIFS.DAT without a name file still counts as a library, which makes this folder
    // hold two and the choice between them ambiguous.
    testing::WriteBytes(dir.path() / "two", "GLIFS.DAT", "");
    // Records are counted after the header row: "fine" is record 1, the 25 letters are record 2
    // with one character too many, and PLANET is record 3.
    dir.Write("long.csv", Csv({"line1,graphic", "fine,STAR", std::string(25, 'y') + ",SUN", "x,PLANET"}));
    dir.Write("nographic.csv", Csv({"line1", "a"}));
    dir.Write("empty.csv", "");
    dir.Write("quote.csv", "line1,graphic\r\n\"abc,STAR\r\n");
    std::vector<std::string> arguments = base;
    // A case that names its own library must not get a second --library option as well.
    if (std::find(c.arguments.begin(), c.arguments.end(), "--library") == c.arguments.end())
      arguments.insert(arguments.end(), {"--library", "lib"});
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProgramRun run = RunPrint(dir, arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_FALSE(fs::exists(dir.path() / "out.prn"));
  }
}

// The page printer options are checked before anything is sent: no printer is listening
// at the ipp:// address.
TEST(PrintCommand, PagePrinterOptionsAreCheckedFirst) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const std::string Ipp = "ipp://127.0.0.1:9/ipp/print";
  // The limits follow from the stock: a sheet of 20 labels can skip 0 to 19, one of 16 can skip 0
  // to 15. For offsets, "nanmm" fails as badly formed, while 1e308mm is a finite number and so
  // gets as far as the range check. That case also shows that a bare 0 is accepted without a unit.
  // 1.1in is just over the limit of 1in, or 25.4mm.
  const Case cases[] = {
      {{"--to", "out.prn", "--stock", "letter-2x10"},
       "--stock, --skip and --offset are for ipp:// and cups: printers (the printer is out.prn)"},
      {{"--to", Ipp, "--skip", "2"}, "--skip and --offset need --stock (or TAGSMITH_STOCK)"},
      {{"--to", Ipp, "--stock", "letter-2x11"}, "--stock: no label stock is called letter-2x11 (did you mean letter-2x10"},
      {{"--to", Ipp, "--stock", "Letter 2x10", "--skip", "20"},
       "--skip must be a whole number from 0 to 19 (a sheet of Letter 2x10 holds 20) (got 20)"},
      {{"--to", Ipp, "--stock", "a4-2x8", "--skip", "-1"}, "--skip must be a whole number from 0 to 15"},
      {{"--to", Ipp, "--stock", "letter-2x10", "--offset", "1.5,2mm"},
       "--offset: the offset must be X,Y, each in mm or in, such as 1.5mm,-0.02in (got '1.5,2mm')"},
      {{"--to", Ipp, "--stock", "letter-2x10", "--offset", "2mm"}, "--offset: the offset must be X,Y"},
      {{"--to", Ipp, "--stock", "letter-2x10", "--offset", "nanmm,0"}, "--offset: the offset must be X,Y"},
      {{"--to", Ipp, "--stock", "letter-2x10", "--offset", "1e308mm,0"}, "--offset: the offset may move a label at most"},
      {{"--to", Ipp, "--stock", "letter-2x10", "--offset", "0,1.1in"},
       "--offset: the offset may move a label at most 25.4mm (1in) either way (got '0,1.1in')"},
      {{"--to", "out.prn", "--job-size", "2"}, "--job-size is for ipp:// and cups: printers (the printer is out.prn)"},
      {{"--to", "-", "--job-size", "2"}, "--job-size is for ipp:// and cups: printers (the printer is -)"},
      {{"--to", "|lp -d pool", "--job-size", "2"},
       "--job-size is for ipp:// and cups: printers (the printer is |lp -d pool)"},
      {{"--preview", "out.pdf", "--job-size", "2"}, "--job-size is for printing, not for --preview"},
      {{"--to", Ipp, "--job-size", "0"}, "--job-size must be a whole number from 1 to 32767 (got 0)"},
      {{"--to", Ipp, "--job-size", "x"}, "--job-size must be a whole number from 1 to 32767 (got x)"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& word : c.arguments) shown += word + " ";
    SCOPED_TRACE(shown);
    const TempDir dir;
    Library.WriteTo(dir.path() / "lib");
    std::vector<std::string> arguments{"--printer", "ibm", "--library", "lib", "--graphic", "SUN"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProgramRun run = RunPrint(dir, arguments);
    EXPECT_EQ(run.status, 2);
    // Compares only the beginning, because several texts in the table stop before the message
    // does. The next check makes sure that the hint of a usage error follows.
    EXPECT_EQ(run.errors.find("tagsmith print: " + c.error), 0u) << run.errors;
    EXPECT_NE(run.errors.find("(try 'tagsmith print --help')"), std::string::npos) << run.errors;
    EXPECT_FALSE(fs::exists(dir.path() / "out.prn"));
  }
}

TEST(PrintCommand, ToDashIsStandardOutput) {
  const TempDir dir;
  Library.WriteTo(dir.path());
  // The printer bytes are the whole of standard output, so a message written there would corrupt
  // the job and fail the comparison.
  const auto run =
      testing::RunTagsmith(testing::Words("print --library . --graphic SUN --printer epson --to -"), testing::RunOptions().In(dir.path()));
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.out, testing::Header(Kind::Epson) + Label(Library.BitmapOf(2), {"", "", "", ""}, Kind::Epson));
  // The dash must not be taken for the name of a file.
  EXPECT_FALSE(fs::exists(dir.path() / "-"));
}

TEST(PrintCommand, TemplatesNameTheColumnsOfAnOrdinaryExport) {
  const TempDir dir;
  Library.WriteTo(dir.path());
  dir.Write("export.csv", Csv({"Name;Street;City;Postcode;Pic;Copies", "Ann Smith;12 Main St;Springfield;12345;MOON;2",
                               "Bob Jones;3 Elm Rd;Capital City and Greater Area;99;SUN;0"}));
  const std::vector<std::string> base{"--library", ".", "--merge", "export.csv", "--printer", "ibm", "--to", "out.prn"};
  // Runs the shared arguments plus those given. All calls use one folder, so the earlier output is
  // removed first; otherwise the checks that a refused run leaves no file would find the one from
  // the run before.
  const auto run = [&](std::vector<std::string> more) {
    auto arguments = base;
    arguments.insert(arguments.end(), more.begin(), more.end());
    fs::remove(dir.path() / "out.prn");
    return RunPrint(dir, arguments);
  };

  // Ann's record gives MOON and a count of 2, hence the same label twice. Bob's count is 0, so he
  // gets none. Blanks inside the braces around a column name are ignored, and doubled braces print
  // as single ones: "{{Tagsmith}}" becomes "{Tagsmith}".
  ProgramRun printed = run({"--graphic", "{Pic}", "--count", "{ Copies }", "--line", "{Name}", "--line", "{Street}",
                            "--line", "{Postcode} {City}", "--line", "From {{Tagsmith}}", "--cut"});
  EXPECT_EQ(printed.status, 0) << printed.errors;
  EXPECT_EQ(printed.errors, "");
  const std::string first = Label(Library.BitmapOf(1), {"Ann Smith", "12 Main St", "12345 Springfield", "From {Tagsmith}"}, Kind::Ibm);
  EXPECT_EQ(FileText(dir.path() / "out.prn"), testing::Header(Kind::Ibm) + first + first);

  // A line without braces is the same on every label; the count is the option's.
  printed = run({"--graphic", "STAR", "--line", "{Name}", "--line", "Return to sender"});
  EXPECT_EQ(printed.status, 0) << printed.errors;
  EXPECT_EQ(FileText(dir.path() / "out.prn"),
            testing::Header(Kind::Ibm) + Label(Library.BitmapOf(0), {"Ann Smith", "Return to sender", "", ""}, Kind::Ibm) +
                Label(Library.BitmapOf(0), {"Bob Jones", "Return to sender", "", ""}, Kind::Ibm));

  struct Refused {
    std::vector<std::string> arguments;
    std::string errors;
  };
  // The first two are faults of the template itself and are reported without a record number. The
  // third shows only once a record is filled in: "99 Capital City and Greater Area" has the t of
  // "Greater" as its 25th character.
  const Refused refused[] = {
      {{"--graphic", "STAR", "--line", "{Nmae}"},
       "tagsmith print: --line 1: export.csv has no column 'Nmae'; its columns: Name, Street, City, Postcode, Pic, "
       "Copies; the closest: Name\ntagsmith print: nothing printed\n"},
      {{"--graphic", "STAR", "--line", "{Name"},
       "tagsmith print: --line 1: a '{' without its '}' (write {{ for a brace in the text)\n"
       "tagsmith print: nothing printed\n"},
      {{"--graphic", "STAR", "--line", "{Postcode} {City}"},
       "tagsmith print: export.csv: record 2, --line 1: 't' is character 25: a line holds 24 (--cut shortens long "
       "lines)\ntagsmith print: nothing printed\n"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.arguments.back());
    const ProgramRun run_ = run(c.arguments);
    EXPECT_EQ(run_.status, 1);
    EXPECT_EQ(run_.errors, c.errors);
    EXPECT_FALSE(fs::exists(dir.path() / "out.prn"));
  }
  // A template for the picture is looked up anew with the value of each record, so the message
  // names the record and the text that came out of the template.
  const ProgramRun noPicture = run({"--graphic", "{Street}"});
  EXPECT_EQ(noPicture.status, 1);
  EXPECT_NE(noPicture.errors.find("record 2, --graphic: no graphic named '3 Elm Rd' in GRTEST.DAT"), std::string::npos)
      << noPicture.errors;
}

TEST(PrintCommand, ATargetFileHoldingSomethingElseIsNeverWritten) {
  const TempDir dir;
  Library.WriteTo(dir.path() / "lib");
  dir.Write("notes.txt", "shopping list\n");
  // The target can come from the option or from the environment, and both ways must meet the same
  // refusal. The file is compared afterwards to show that it was neither emptied nor appended to.
  for (const std::string how : {"--to", "setting"}) {
    SCOPED_TRACE(how);
    std::vector<std::string> arguments{"--library", "lib", "--graphic", "SUN", "--printer", "ibm"};
    if (how == "--to") arguments.insert(arguments.end(), {"--to", "notes.txt"});
    const ProgramRun run = RunPrint(dir, arguments, {}, how == "--to" ? "" : (dir.path() / "notes.txt").string());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.errors.rfind("tagsmith print: ", 0), 0u) << run.errors;
    EXPECT_NE(run.errors.find("notes.txt"), std::string::npos) << run.errors;
    EXPECT_EQ(FileText(dir.path() / "notes.txt"), "shopping list\n");
  }
}

TEST(PrintCommand, AHeaderOnlyListPrintsNothingAndSaysSo) {
  const TempDir dir;
  Library.WriteTo(dir.path());
  dir.Write("list.csv", "line1,graphic\r\n");
  const ProgramRun run = RunPrint(dir, {"--library", ".", "--merge", "list.csv", "--printer", "ibm", "--to", "out.prn"});
  // A list without records is valid input, so this counts as success with a notice. The target is
  // not even created, which means that no header was sent either.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "tagsmith print: list.csv has no records: nothing printed\n");
  EXPECT_FALSE(fs::exists(dir.path() / "out.prn"));
}

TEST(PrintCommand, WithoutATerminalAPrinterFailureStopsWithStatus3) {
  // On Linux every write to this device fails with "No space left on device", which gives a
  // printer failure without a printer. Systems that lack it skip the test.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const TempDir dir;
  Library.WriteTo(dir.path());
  dir.Write("list.csv", Csv({"line1,graphic", "a,STAR", "b,SUN"}));
  // Standard input is /dev/null, so nobody can be asked to retry: the run stops at the first
  // failure and says where to go on. A full device is reported in the printer's terms, as being
  // out of paper.
  const ProgramRun list =
      RunPrint(dir, {"--library", ".", "--merge", "list.csv", "--printer", "ibm", "--to", "/dev/full"});
  EXPECT_EQ(list.status, 3);
  EXPECT_EQ(list.errors,
            "tagsmith print: the printer failed: OUT OF PAPER-ADD PAPER (printer: /dev/full: No space left on device)\n"
            "tagsmith print: 0 of 2 labels went out complete\n"
            "tagsmith print: record 1 comes next: go on with --from-record 1\n");

  // Labels that come from the options have no record to resume from, so the advice is a count: 5
  // asked for, 0 complete, 5 remaining.
  const ProgramRun single =
      RunPrint(dir, {"--library", ".", "--graphic", "SUN", "--count", "5", "--printer", "ibm", "--to", "/dev/full"});
  EXPECT_EQ(single.status, 3);
  EXPECT_NE(single.errors.find("tagsmith print: 0 of 5 labels went out complete\n"
                               "tagsmith print: print the remaining 5 labels with --count 5\n"),
            std::string::npos)
      << single.errors;
}

// A page printer's words count only what it reported printed and name those records; a
// network printer's say what it acknowledged.
TEST(PrintCommand, AStoppedRunToAPagePrinterNamesWhatThePrinterReportedPrinted) {
  struct Case {
    const char* what;
    StoppedRun run;
    std::uint64_t sent;
    std::size_t next;
    std::uint64_t ofNext;
    std::vector<std::string> lines;
  };
  // The numbers of a run are its labels in all, whether they come from a list, its first record,
  // whether a prompt already showed the failure, and whether the printer reports printed pages.
  // The three after it are the labels sent, the record to go on with and how many of that record's
  // labels are already out. A last number above zero adds the warning that resuming prints those
  // again. With labels from the options the remainder is a plain subtraction: 20 - 7 = 13.
  const Case cases[] = {
      {"cancelled after page 3 of 6", {6, true, 1, true, true}, 3, 4, 0,
       {"the printer reported 3 of 6 labels printed", "records 1 to 3 printed: the printer reported their pages printed",
        "record 4 comes next: go on with --from-record 4"}},
      {"a record's second of three labels", {9, true, 1, true, true}, 4, 3, 1,
       {"the printer reported 4 of 9 labels printed",
        "records 1 to 3 (1 label of record 3) printed: the printer reported their pages printed",
        "record 3 comes next: go on with --from-record 3 (which prints again the 1 label of it that went out)"}},
      {"a printer that reports nothing before the job completes", {5, true, 2, true, true}, 0, 2, 0,
       {"the printer reported 0 of 5 labels printed", "record 2 comes next: go on with --from-record 2"}},
      {"from record 4, its one label printed", {3, true, 4, true, true}, 1, 5, 0,
       {"the printer reported 1 of 3 labels printed", "record 4 printed: the printer reported their pages printed",
        "record 5 comes next: go on with --from-record 5"}},
      {"labels from the options", {20, false, 1, true, true}, 7, 1, 7,
       {"the printer reported 7 of 20 labels printed", "print the remaining 13 labels with --count 13"}},
      {"every page printed, then the job failed", {6, true, 1, true, true}, 6, 7, 0,
       {"the printer reported all 6 labels printed, but failed before it ended the job"}},
      {"a network printer", {6, true, 1, true, false}, 3, 4, 0,
       {"3 of 6 labels went out complete (as far as the printer confirmed taking them)",
        "record 4 comes next: go on with --from-record 4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SendOutcome outcome;
    // The expected lines do not repeat this failure, because in all these cases the prompt has
    // already shown it.
    outcome.closeFailure = DeviceError(ErrorDeviceFault, "printer: ipp://localhost/ipp/print/lw: the printer cancelled job 1");
    outcome.labelsSent = c.sent;
    outcome.nextRecord = c.next;
    outcome.nextRecordLabelsSent = c.ofNext;
    EXPECT_EQ(StoppedRunReport(outcome, c.run), c.lines);
  }
  // Without the prompt, the failure is named first.
  SendOutcome outcome;
  outcome.closeFailure = DeviceError(ErrorDeviceFault, "printer: lw: the printer cancelled job 1");
  outcome.nextRecord = 1;
  // The fourth value is now false: no prompt named the failure, so the report has to begin with
  // it. Nothing was sent, so no line about printed records appears, and three lines remain: the
  // failure, the count and where to go on.
  const auto lines = StoppedRunReport(outcome, {2, true, 1, false, true});
  // Has to stop the test on a mismatch, since the lines are then read by index.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "the printer failed: " + FailureCause(ErrorDeviceFault) + " (printer: lw: the printer cancelled job 1)");
  EXPECT_EQ(lines[1], "the printer reported 0 of 2 labels printed");
}

// A run in jobs that stopped: jobs finish out of order, so what printed may have gaps;
// the option named prints exactly what did not.
TEST(PrintCommand, AStoppedRunInJobsNamesWhatPrintedAndWhatDidNot) {
  struct Case {
    std::string what;
    std::vector<PrintedSpan> printed;
    std::uint64_t sent;
    std::string selection;
    std::vector<std::string> lines;
  };
  // A span runs from a record and label up to, but not including, another record and label, with
  // labels counted from 0: {1, 0, 5, 0} is records 1 to 4, and {1, 0, 2, 2} is record 1 and two
  // labels of record 2. What is left is the selection without the printed records. If that is one
  // stretch reaching the end of the list, --from-record is enough; if it has gaps or ends earlier,
  // --records spells it out. A record printed in part counts as not printed.
  const Case cases[] = {
      {"a job in the middle failed", {{1, 0, 5, 0}, {7, 0, 9, 0}}, 6, "1-",
       {"the printer reported 6 of 12 labels printed", "printed: records 1 to 4 and 7 to 8",
        "not printed: records 5 to 6 and 9 to 12: print only those with --records 5-6,9-12"}},
      {"the last jobs failed", {{1, 0, 5, 0}}, 4, "1-",
       {"the printer reported 4 of 12 labels printed", "printed: records 1 to 4",
        "not printed: records 5 to 12: go on with --from-record 5"}},
      {"nothing printed", {}, 0, "3-",
       {"the printer reported 0 of 12 labels printed", "not printed: records 3 to 12: go on with --from-record 3"}},
      {"records named, the rest of the list left", {{5, 0, 7, 0}}, 2, "5-6,9-12",
       {"the printer reported 2 of 12 labels printed", "printed: records 5 to 6",
        "not printed: records 9 to 12: go on with --from-record 9"}},
      {"records named, one before the end left", {{5, 0, 6, 0}}, 1, "2,5",
       {"the printer reported 1 of 12 labels printed", "printed: record 5",
        "not printed: record 2: print only those with --records 2"}},
      // Records of three labels: jobs that begin and end inside records.
      {"records printed in part", {{1, 0, 2, 2}, {3, 1, 4, 0, 3}}, 7, "1-",
       {"the printer reported 7 of 12 labels printed", "printed: record 1, 2 labels of record 2, 2 labels of record 3",
        "not printed: records 2 to 12: go on with --from-record 2 (2 labels of record 2, 2 labels of record 3 "
        "printed, and would print again)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SendOutcome outcome;
    outcome.failure = DeviceError(ErrorDeviceFault, "printer: cups:pool: the printer cancelled job 2");
    outcome.printed = c.printed;
    outcome.labelsSent = c.sent;
    // The selection is parsed and used without a check, so each one in the table must be valid.
    EXPECT_EQ(JobsRunReport(outcome, {12, true, *RecordRanges::Parse(c.selection), 12, true}), c.lines);
  }
  // Labels from the options; a signal; the failure named when no prompt showed it.
  SendOutcome outcome;
  outcome.labelsSent = 8;
  // Labels from the options are treated as one record, so eight labels are a span inside record 1,
  // and 20 - 8 leaves 12 to print.
  outcome.printed = {{1, 0, 1, 8}};
  EXPECT_EQ(JobsRunReport(outcome, {20, false, {}, 1, false}),
            (std::vector<std::string>{"the printer reported 8 of 20 labels printed",
                                      "print the remaining 12 labels with --count 12"}));
  SendOutcome interrupted;
  // An interrupted run has no failure to name. Its first line tells instead what happened to the
  // jobs still open.
  interrupted.interrupted = true;
  EXPECT_EQ(JobsRunReport(interrupted, {8, true, *RecordRanges::Parse("1-"), 8, false}),
            (std::vector<std::string>{"stopped: every job the printer had not reported completed was cancelled",
                                      "the printer reported 0 of 8 labels printed",
                                      "not printed: records 1 to 8: go on with --from-record 1"}));
  SendOutcome failed;
  failed.failure = DeviceError(ErrorOutOfPaper, "printer: cups:pool: media-empty");
  // Counts failures beyond the one that stopped the run. They get a line of their own, directly
  // after the failure that is named.
  failed.otherFailures = 1;
  const auto lines = JobsRunReport(failed, {8, true, *RecordRanges::Parse("1-"), 8, false});
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "the printer failed: " + FailureCause(ErrorOutOfPaper) + " (printer: cups:pool: media-empty)");
  EXPECT_EQ(lines[1], "1 more job failed while the run stopped");
}

TEST(PrintCommand, OnlyWhatTheTargetConfirmedCountsAsPrinted) {
  const TempDir dir;
  Library.WriteTo(dir.path());
  ::setenv("XDG_STATE_HOME", (dir.path() / "state").c_str(), 1);
  // Reads its whole input before it fails, so every write succeeds and only the exit status shows
  // that the job was lost. What it wrote to standard error has to appear in the message as the
  // cause.
  const fs::path failing = dir.Write("fail.sh", "#!/bin/sh\ncat >/dev/null\necho 'lp: Error - No default destination' >&2\nexit 1\n");
  // The shell can start the script by its path only if it is executable.
  fs::permissions(failing, fs::perms::owner_all);
  const std::vector<std::string> base{"--library", ".", "--graphic", "SUN", "--printer", "epson", "--count"};
  // Although a program may have taken every byte, none of the labels count as printed once it
  // turns the job down, so the advice is to print all 300 again.
  const std::string noneOf300 =
      "tagsmith print: the printer program did not accept the job, so none of its 300 labels will print\n"
      "tagsmith print: print them again with --count 300\n";
  struct Case {
    std::string target;
    std::string cause;  // what the first line says after the pop-up's words
  };
  // The last two programs end with status 0 but leave input unread, so a good exit status alone is
  // not enough. The 300 labels matter here: at roughly 750 bytes each they come to over 200,000
  // bytes, more than the usual 64 KiB buffer of a Linux pipe, so the unread part cannot simply
  // disappear into the buffer.
  const Case programs[] = {
      {"|" + failing.string(), "(printer: " + failing.string() + " ended with status 1 (lp: Error - No default destination))"},
      {"|true", "(printer: true ended before taking the whole job)"},
      {"|head -c 100", "(printer: head ended before taking the whole job)"},
  };
  for (const Case& c : programs) {
    SCOPED_TRACE(c.target);
    auto arguments = base;
    arguments.insert(arguments.end(), {"300", "--to", c.target});
    const ProgramRun run = RunPrint(dir, arguments);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.errors, "tagsmith print: the printer failed: DEVICE UNAVAILABLE-CHECK PRINTER " + c.cause + "\n" + noneOf300);
  }
  // A mistyped device name is no file to create.
  auto mistyped = base;
  mistyped.insert(mistyped.end(), {"1", "--to", "/dev/tagsmith-no-such-printer"});
  const ProgramRun device = RunPrint(dir, mistyped);
  // The failure comes when the target is opened, which gives the same status 3 as a failure in the
  // middle of the job.
  EXPECT_EQ(device.status, 3);
  EXPECT_EQ(device.errors,
            "tagsmith print: the printer failed: DEVICE UNAVAILABLE-CHECK PRINTER "
            "(printer: /dev/tagsmith-no-such-printer: No such file or directory)\n"
            "tagsmith print: 0 of 1 label went out complete\n"
            "tagsmith print: print the remaining 1 label with --count 1\n");
  EXPECT_FALSE(fs::exists("/dev/tagsmith-no-such-printer"));

  // The reason stays where `tagsmith doctor` shows it.
  EXPECT_NE(FileText(fs::path(std::getenv("XDG_STATE_HOME")) / "tagsmith" / "printer.log").find("No default destination"),
            std::string::npos);

  // A network printer that resets the connection after 5,000 of the 14,990 bytes.
  testing::LoopbackPrinter reset({{5000, nullptr, true}});
  auto arguments = base;
  arguments.insert(arguments.end(), {"20", "--to", reset.Setting()});
  const ProgramRun run = RunPrint(dir, arguments);
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.errors.find("DEVICE UNAVAILABLE"), std::string::npos) << run.errors;
  EXPECT_EQ(reset.Received()[0].size(), 5000u);
  // 6 labels arrived whole; what the printer acknowledged without reading it may add a
  // few, but never the labels that were only handed to the kernel.
  EXPECT_EQ(run.errors.find("20 of 20"), std::string::npos) << run.errors;
  // Two wordings are accepted because the amount acknowledged before the reset depends on timing
  // in the network code of the system.
  EXPECT_TRUE(run.errors.find(" of 20 labels went out complete") != std::string::npos ||
              run.errors.find("acknowledged all 20 labels but failed") != std::string::npos)
      << run.errors;
}

TEST(PrintCommand, APreviewIsCheckedLikeAPrintAndHandedToTheRenderer) {
  const TempDir dir;
  Library.WriteTo(dir.path());
  // The dots of the preview are those of the same run printed and then rendered.
  const std::vector<std::string> label{"--library", ".", "--graphic", "SUN", "--line", "HELLO", "--count", "2",
                                       "--printer", "ibm"};
  // Both runs start from the same arguments and differ only in where the output goes, so any
  // difference in the dots comes from the path taken and not from the label.
  std::vector<std::string> preview = label;
  preview.insert(preview.end(), {"--preview", "x.pbm"});
  const ProgramRun run = RunPrint(dir, preview);
  EXPECT_EQ(run.status, 0) << run.errors;
  std::vector<std::string> printed = label;
  printed.insert(printed.end(), {"--to", "run.prn"});
  EXPECT_EQ(RunPrint(dir, printed).status, 0);
  EXPECT_EQ(testing::RunTagsmith({"preview", (dir.path() / "run.prn").string(), "--printer", "ibm", "-o",
                                  (dir.path() / "y.pbm").string()})
                .status,
            0);
  const std::string dots = FileText(dir.path() / "x.pbm");
  // P4 is the mark of a binary PBM file. Checking it first keeps two empty results from passing as
  // equal in the next comparison.
  EXPECT_EQ(dots.rfind("P4", 0), 0u);
  EXPECT_EQ(dots, FileText(dir.path() / "y.pbm"));
  // The name is refused with the same words as for printing, before the renderer has anything to
  // draw.
  const ProgramRun bad = RunPrint(dir, {"--library", ".", "--graphic", "S", "--printer", "ibm", "--preview", "x.png"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.errors.find("tagsmith print: --graphic: no graphic named 'S'"), 0u) << bad.errors;
}

TEST(PrintCommand, MemoryStaysFlatOverAHundredThousandRecords) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory is counted in the peak";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  // Clang announces the sanitizer through __has_feature. The test is nested because a compiler
  // without that macro could not parse the call if it stood in the same condition as the defined
  // check.
  GTEST_SKIP() << "AddressSanitizer's shadow memory is counted in the peak";
#endif
#endif
  const TempDir dir;
  Library.WriteTo(dir.path());
  {
    // The block ends the life of the stream, which flushes and closes the list before the program
    // opens it.
    std::ofstream list(dir.path() / "list.csv", std::ios::binary);
    list << "line1,line2,graphic\n";
    // Makes a list of about 3.6 MB, from which the program produces tens of megabytes of labels.
    for (int k = 0; k < 100000; ++k) list << "Name " << k << ",\"" << k << " Street, Town\"," << (k % 2 ? "STAR" : "SUN") << "\n";
  }
  const ProgramRun run =
      RunPrint(dir, {"--library", ".", "--merge", "-", "--printer", "epson", "--to", "/dev/null"}, dir.path() / "list.csv");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  // The limit is 8 MiB for the whole process at its peak, far less than the output, so the labels
  // cannot be gathered in memory before they are sent.
  EXPECT_LT(run.peakKilobytes, 8 * 1024);
}

// The program on a pseudo-terminal: it waits on a failure for ENTER or q.
class TerminalRun {
 public:
  // Starts the program at once. The words are built before the fork, so the child only has to
  // collect pointers to them.
  TerminalRun(const TempDir& dir, const std::string& target) {
    std::vector<std::string> words{testing::TagsmithProgram().string(), "print", "--library", dir.path().string(), "--graphic", "SUN",
                                   "--printer", "ibm", "--to", target};
    // The child gets the new terminal as its standard input, output and error, and the parent
    // keeps the other end in master_. A failed fork leaves -1 in pid_, which Started() reports.
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      // These pointers refer to the strings in words, which stay alive until execv replaces the
      // process; the list must end in a null pointer. If execv fails, the child leaves through
      // _exit with 127, so it does not carry on as a second copy of the test.
      std::vector<char*> argv;
      for (auto& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~TerminalRun() {
    if (master_ >= 0) ::close(master_);
  }
  bool Started() const { return pid_ > 0; }

  // What the program wrote, up to and including `text` (waits at most 10 s).
  bool WaitFor(const std::string& text) {
    for (int waited = 0; waited < 100; ++waited) {
      // Searches everything received since the start, so text that was shown earlier matches at
      // once. A test that waits for a second prompt must therefore ask for both prompts in one
      // string.
      if (screen_.find(text) != std::string::npos) return true;
      pollfd ready{master_, POLLIN, 0};
      if (::poll(&ready, 1, 100) > 0) {
        char buffer[512];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        // On Linux a read from this end fails once the program has closed its side, so this is the
        // normal end of the output and not an error. What has already arrived still decides the
        // result.
        if (n <= 0) return screen_.find(text) != std::string::npos;
        screen_.append(buffer, static_cast<std::size_t>(n));
      }
    }
    return false;
  }
  void Type(const std::string& keys) { EXPECT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
  // The exit status; -1 for a program still waiting once the output is drained (it is ended).
  int Status() {
    // Waits for a text that the program does not print, so reading goes on until the terminal
    // closes or the time runs out. Doing this before waiting for the process keeps it from
    // blocking on a full terminal buffer, and makes Screen() complete for the checks that follow.
    WaitFor("\x04never");  // drains the rest of the output
    int status = 0;
    for (int waited = 0; waited < 50; ++waited) {
      // With WNOHANG the call returns at once while the program is still running, and the loop
      // allows 50 pauses of 100 ms, about 5 s. A program ended by a signal has no exit status and
      // gives -1 too.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      ::poll(nullptr, 0, 100);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    return -1;
  }
  const std::string& Screen() const { return screen_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  std::string screen_;
};

// The pop-up's words and the reason, then the question.
std::string UnavailableAt(const fs::path& target) {
  // Lines end in CR LF because the terminal adds the carriage return to each newline. The text
  // stops after the blank that follows the question, where the cursor waits for the key.
  return "tagsmith print: DEVICE UNAVAILABLE-CHECK PRINTER (printer: " + target.string() +
         ": No such file or directory)\r\ntagsmith print: press ENTER to try again, or q to stop ";
}

TEST(PrintCommand, OnATerminalEnterRetriesTheFailedStep) {
  const TempDir dir;
  Library.WriteTo(dir.path());
  // Opening the target fails for as long as the folder is missing, which lets the test decide when
  // the printer "comes back".
  const fs::path target = dir.path() / "later" / "out.prn";  // its folder is not there yet
  TerminalRun run(dir, target.string());
  const std::string Unavailable = UnavailableAt(target);
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitFor(Unavailable)) << run.Screen();
  // The wrong key is answered with a bell and no new prompt. The next expected text shows this:
  // "\a" for x, then the line break for ENTER, then the same prompt after the second failed
  // attempt.
  run.Type("x");  // any other key changes nothing
  run.Type("\r");
  ASSERT_TRUE(run.WaitFor(Unavailable + "\a\r\n" + Unavailable)) << run.Screen();
  // Must come before the next ENTER, since that key starts the attempt that has to succeed.
  fs::create_directory(dir.path() / "later");
  run.Type("\r");
  EXPECT_EQ(run.Status(), 0) << run.Screen();
  // One header and one label: the two failed attempts must leave nothing behind and repeat
  // nothing.
  EXPECT_EQ(FileText(target), testing::Header(Kind::Ibm) + Label(Library.BitmapOf(2), {"", "", "", ""}, Kind::Ibm));
}

TEST(PrintCommand, OnATerminalQStopsWithStatus3) {
  const TempDir dir;
  Library.WriteTo(dir.path());
  TerminalRun run(dir, (dir.path() / "missing" / "out.prn").string());
  const std::string Unavailable = UnavailableAt(dir.path() / "missing" / "out.prn");
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.WaitFor(Unavailable)) << run.Screen();
  // A single key is enough, with no ENTER after it.
  run.Type("q");
  EXPECT_EQ(run.Status(), 3);
  // The q is echoed and the report follows on the next line. It does not name the failure again,
  // since the prompt has just shown it, and the status is the same 3 as for a run without a
  // terminal.
  EXPECT_NE(run.Screen().find("q\r\ntagsmith print: 0 of 1 label went out complete\r\n"
                              "tagsmith print: print the remaining 1 label with --count 1\r\n"),
            std::string::npos)
      << run.Screen();
}

}  // namespace
}  // namespace tagsmith
