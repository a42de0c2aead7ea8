// The command table run in-process: dispatch, help, the suggestion for a mistyped
// command, the one form of a usage error, and each command on its CommandIo alone.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ExpectedStream.h"
#include "InProcess.h"
#include "LibraryFixture.h"
#include "ProgramRun.h"
#include "TempDir.h"

namespace tagsmith {
namespace {

namespace fs = std::filesystem;
using testing::CommandRun;
using testing::CommandSetup;
using testing::Kind;
using testing::RunCommandLineInProcess;
using testing::TempDir;

// The order of the names is the index that BitmapOf takes further down: STAR is 0, MOON is 1 and
// SUN is 2. Reordering them breaks the expected print streams and the numbered list that lib list
// is checked against.
const testing::LibraryFixture Library("GRTEST.DAT", {"STAR", "MOON", "SUN"});

using testing::FileText;

// Walks Commands() itself, so a command added to the table is held to the same help rules without
// a new case here.
TEST(CommandTable, TheProgramsHelpListsEveryCommandAndHelpCommandShowsItsOwn) {
  const CommandRun help = RunCommandLineInProcess({"--help"});
  ASSERT_EQ(help.status, 0);
  EXPECT_EQ(help.errors, "");
  EXPECT_EQ(RunCommandLineInProcess({"help"}).out, help.out);
  // The count is fixed on purpose beside the loop: adding or removing a command must change this
  // number too, and an empty table cannot pass by skipping the loop.
  ASSERT_EQ(Commands().size(), 5u);
  for (const Command& command : Commands()) {
    const std::string name(command.name);
    // A summary may run over several lines, and its first one is looked for in the program's help.
    // Without a newline, find gives npos and substr then takes the whole summary.
    const std::string firstLine(command.summary.substr(0, command.summary.find('\n')));
    EXPECT_NE(help.out.find("       tagsmith " + name + " ..."), std::string::npos) << name;
    EXPECT_NE(help.out.find(firstLine + "\n"), std::string::npos) << name;

    const CommandRun own = RunCommandLineInProcess({name, "--help"});
    EXPECT_EQ(own.status, 0) << name;
    EXPECT_NE(own.out.find("tagsmith " + name), std::string::npos) << name;
    // The two ways to ask must give the same text, so the output is compared with that of the
    // command's own --help rather than with a fixed string.
    const CommandRun asked = RunCommandLineInProcess({"help", name});
    EXPECT_EQ(asked.status, 0) << name;
    EXPECT_EQ(asked.out, own.out) << name;
    EXPECT_EQ(asked.errors, "") << name;
  }
}

// The lines of a help text from the one that starts with `start` to the next option or
// heading, joined: an option's help may run onto a second line.
std::string OptionHelp(const std::string& help, const std::string& start) {
  // The newline and the two blanks tie the match to the start of an option's line, so a mention of
  // the option inside a sentence is not taken for it. The match is by prefix: the first line that
  // starts with `start` wins.
  const std::size_t at = help.find("\n  " + start);
  if (at == std::string::npos) return "";
  // `at` is the newline before the option, so the search for the line's own end has to begin one
  // character later, or it would find that same newline again.
  std::size_t end = help.find('\n', at + 1);
  // A line that starts with more than two blanks goes on with the option above.
  while (end != std::string::npos && help.compare(end + 1, 3, "   ") == 0) end = help.find('\n', end + 1);
  // Leaves out the newlines at both ends: with `at` 10 and `end` 50 it takes 39 characters, 11 to
  // 49. When the text ends without a newline, the rest of the help is taken.
  return help.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

// Checks two things: the shape of the examples block that closes a command's help, and then, from
// a table, that chosen options state their defaults.
TEST(CommandTable, EveryCommandsHelpEndsWithExamplesAndShowsItsDefaults) {
  for (const Command& command : Commands()) {
    const std::string name(command.name);
    const std::string help = RunCommandLineInProcess({name, "--help"}).out;
    // Searches from the back because the examples must be the last section. The ASSERT that
    // follows matters, since the offset is used in a substr.
    const std::size_t examples = help.rfind("\nExamples:\n");
    ASSERT_NE(examples, std::string::npos) << name;
    // The heading with its two newlines is 11 characters long, so the stream starts at the first
    // example's line.
    std::istringstream lines(help.substr(examples + 11));
    std::size_t count = 0;
    // Stops at the first empty line or at the end of the text. Whatever follows an empty line is
    // left in the stream for the check after the loop.
    for (std::string line; std::getline(lines, line) && !line.empty();) {
      EXPECT_EQ(line.rfind("  ", 0), 0u) << line;
      // Three blanks mark a continuation, which need not name the command and must not count as
      // another example.
      if (line.rfind("   ", 0) == 0) continue;  // an example's second line
      EXPECT_NE(line.find("tagsmith " + name), std::string::npos) << line;
      ++count;
    }
    // The bounds count examples, not lines, so an example spread over two lines counts once.
    EXPECT_GE(count, 2u) << name;
    EXPECT_LE(count, 3u) << name;
    std::string rest;
    // With NUL as the delimiter, getline reads the remaining text in one go, newlines included. If
    // nothing is left, `rest` stays empty and the check below holds as well.
    std::getline(lines, rest, '\0');
    EXPECT_EQ(rest.find_first_not_of('\n'), std::string::npos) << name << ": the examples end the help";
  }

  // `words` is the command with its subcommand, if it has one; `option` is how its help line
  // starts, which for an argument is its name, such as FILE; `shown` is a piece of text that the
  // option's help must contain.
  struct Case {
    std::vector<std::string> words;
    std::string option;
    std::string shown;
  };
  // Some of the texts stop early, as for --dither, --media and --server: they fix how the default
  // is introduced and leave the rest of the wording free.
  const Case cases[] = {
      {{"print"}, "--count", "(default: 1)"},
      {{"print"}, "--to", "(default: its value)"},
      {{"print"}, "--from-record", "(default: 1)"},
      {{"print"}, "--job-size", "(default: one job)"},
      {{"preview"}, "FILE", "(default: - (standard input))"},
      {{"preview"}, "--printer", "(default: auto)"},
      {{"preview"}, "--dpi", "(default: 200)"},
      {{"preview"}, "--labels-per-page", "(default: 10)"},
      {{"lib", "show"}, "--width", "(default: the terminal's width, at most 88)"},
      {{"lib", "extract"}, "--format", "(default: png)"},
      {{"lib", "sheet"}, "--paper", "(default: letter)"},
      {{"lib", "sheet"}, "--dpi", "(default: 150)"},
      {{"lib", "make"}, "--dither", "(default: "},
      {{"printers"}, "--media", "(default: TAGSMITH_MEDIA, else"},
      {{"printers"}, "--server", "(default: CUPS_SERVER, else"},
  };
  // The option is looked up before its default is checked, so a renamed option fails with the
  // whole help text shown instead of as a missing default.
  for (const Case& c : cases) {
    std::vector<std::string> words = c.words;
    words.push_back("--help");
    const std::string help = RunCommandLineInProcess(words).out;
    const std::string option = OptionHelp(help, c.option);
    ASSERT_NE(option, "") << c.words.back() << " " << c.option << "\n" << help;
    EXPECT_NE(option.find(c.shown), std::string::npos) << option;
  }
}

TEST(CommandTable, AMistypedCommandIsAnsweredWithTheNearestOne) {
  struct Case {
    std::vector<std::string> words;
    std::string errors;
  };
  // Errors about the command word itself point to the program's help, not to a command's help as
  // the usage errors in the next test do.
  const std::string hint = " (try 'tagsmith --help')\n";
  // The cases cover both answers: a word near a command, even if it differs just in case like LIB,
  // gets a suggestion, while frobnicate is near none and is an unexpected argument. The same goes
  // for a word after help, and for one too many after a complete request.
  const Case cases[] = {
      {{"prnt", "--printer", "ibm"}, "tagsmith: unknown command 'prnt'; did you mean 'print'?" + hint},
      {{"previwe"}, "tagsmith: unknown command 'previwe'; did you mean 'preview'?" + hint},
      {{"docter"}, "tagsmith: unknown command 'docter'; did you mean 'doctor'?" + hint},
      {{"LIB", "list"}, "tagsmith: unknown command 'LIB'; did you mean 'lib'?" + hint},
      {{"help", "prin"}, "tagsmith: unknown command 'prin'; did you mean 'print'?" + hint},
      {{"printer"}, "tagsmith: unknown command 'printer'; did you mean 'printers'?" + hint},
      {{"frobnicate"}, "tagsmith: unexpected argument 'frobnicate'" + hint},
      {{"help", "print", "extra"}, "tagsmith: unexpected argument 'extra'" + hint},
      {{"--bogus"}, "tagsmith: unexpected argument '--bogus'" + hint},
      {{"--version", "print"}, "tagsmith: unexpected argument 'print'" + hint},
  };
  for (const Case& c : cases) {
    const CommandRun run = RunCommandLineInProcess(c.words);
    EXPECT_EQ(run.status, 2) << c.words.front();
    EXPECT_EQ(run.errors, c.errors) << c.words.front();
    // Standard output must stay empty, so that a script reading it does not take an error for a
    // result.
    EXPECT_EQ(run.out, "") << c.words.front();
  }
}

TEST(CommandTable, EveryCommandSaysAUsageErrorInTheOneForm) {
  // The first word of a case is the command whose name the message must carry. The test creates
  // none of the files named here, so the usage error has to come out ahead of any complaint about
  // a missing file.
  const std::vector<std::vector<std::string>> cases = {
      {"print", "--library", "x", "--printer", "ibm", "--graphic", "A", "--count", "-1"},
      {"print", "--library", "x", "--printer", "ibm", "--graphic", "A", "--preview", "x.pdf", "--to", "y"},
      {"preview", "-o", "labels.txt"},
      {"preview", "--bogus", "-o", "x.pdf"},
      {"lib", "list"},
      {"lib", "sheet", "GRX.DAT", "-o", "catalogue.txt"},
      {"doctor", "--bogus"},
      {"printers", "--bogus"},
      {"lib"},
  };
  for (const auto& words : cases) {
    const CommandRun run = RunCommandLineInProcess(words);
    const std::string start = "tagsmith " + words.front() + ": ";
    const std::string end = " (try 'tagsmith " + words.front() + " --help')\n";
    EXPECT_EQ(run.status, 2) << words.back();
    EXPECT_EQ(run.errors.rfind(start, 0), 0u) << run.errors;
    // Guards the subtraction below: the sizes are unsigned, so a message shorter than `end` would
    // wrap round and make substr throw. It also keeps the start and the end from sharing
    // characters: for lib they take 14 and 29, so at least 43 are needed.
    ASSERT_GE(run.errors.size(), start.size() + end.size()) << run.errors;
    EXPECT_EQ(run.errors.substr(run.errors.size() - end.size()), end) << run.errors;
    // The first newline must be the last character, which shows that the message is a single line.
    EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << "one line: " << run.errors;
  }
}

// A program whose modules are missing names the one that is, and both places it looked
// (beside it, then libexec/tagsmith), whichever command needed it.
TEST(CommandTable, AProgramWithoutItsModulesSaysWhichIsMissingAndWhereItLooked) {
  const TempDir dir;
  fs::create_directories(dir.path() / "bin");
  // The executable is copied alone into a fresh bin directory, so neither place it searches for
  // modules holds one.
  const fs::path program = dir.path() / "bin" / "tagsmith";
  fs::copy_file(testing::TagsmithProgram(), program);
  const std::string looked = " is not installed (looked in " + (dir.path() / "bin").string() + ", " +
                             (dir.path() / "libexec" / "tagsmith").string() + ")";
  // Taken from beside the real program, because the copy has no samples. The library must be
  // readable for print and lib sheet to get as far as needing their modules.
  const std::string library = (testing::TagsmithProgram().parent_path() / "samples" / "GRSTAR.DAT").string();
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string says;
  };
  // The expected status depends on the command: print reports a printer that cannot be used as 3,
  // while the other two fail with 1. The text is searched for, not compared whole, so what comes
  // before it may vary.
  const Case cases[] = {
      {{"printers"}, 1, "tagsmith printers: cannot ask CUPS: tagsmith-pages.so" + looked + "\n"},
      {{"print", "--library", library, "--graphic", "STAR", "--printer", "ibm", "--to", "ipp://127.0.0.1:9/ipp/print", "-q"},
       3, "(printer: cannot load the page printer module: tagsmith-pages.so" + looked + ")\n"},
      {{"lib", "sheet", library, "-o", (dir.path() / "c.png").string()}, 1, "cannot be drawn: tagsmith-drawing.so" + looked + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.front());
    // Started as a real process, unlike the in-process runs elsewhere in this file, because the
    // places searched follow from where the executable lies.
    std::vector<std::string> command{program.string()};
    command.insert(command.end(), c.words.begin(), c.words.end());
    const testing::ProgramRun run = testing::RunProgram(command, testing::RunOptions().In(dir.path()));
    EXPECT_EQ(run.status, c.status) << run.errors;
    EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
  }
}

TEST(CommandTable, HelpThatCannotBeWrittenIsAFailureSaidOnStandardError) {
  // Takes in the program's help, its version, help for a named command and the commands' own
  // --help, so that each of these ways of printing is seen to notice a failed write.
  const std::vector<std::vector<std::string>> cases = {
      {"--help"}, {"--version"}, {"help", "doctor"}, {"print", "--help"}, {"preview", "--help"}, {"lib", "--help"}};
  for (const auto& words : cases) {
    CommandSetup setup;
    setup.outputFails = true;
    const CommandRun run = RunCommandLineInProcess(words, setup);
    EXPECT_EQ(run.status, 1) << words.back();
    EXPECT_NE(run.errors.find("cannot write to standard output\n"), std::string::npos) << words.back();
  }
}

TEST(CommandTable, PrintTakesItsPrinterSettingAndItsListFromItsCommandIo) {
  const TempDir dir;
  Library.WriteTo(dir.path());
  const std::string library = (dir.path() / "GRTEST.DAT").string();
  CommandSetup bySetting;
  // The first run has no --to, so this setting alone decides where the labels go.
  bySetting.environment.Set("TAGSMITH_PRINTER", (dir.path() / "set.prn").string());
  const CommandRun one =
      RunCommandLineInProcess({"print", "--library", library, "--graphic", "MOON", "--line", "A", "--printer", "epson"},
                              bySetting);
  EXPECT_EQ(one.status, 0) << one.errors;
  // One --line was given, so the other three lines of the label are expected to be empty;
  // BitmapOf(1) is MOON.
  EXPECT_EQ(FileText(dir.path() / "set.prn"),
            testing::Header(Kind::Epson) + Label(Library.BitmapOf(1), {"A", "", "", ""}, Kind::Epson));

  CommandSetup list;
  // This text is what --merge - reads as its list. The graphics are named in another order than in
  // the library, so a mix-up of records and pictures would show.
  list.input = "line1,graphic\r\nHi,SUN\r\nThere,STAR\r\n";
  const fs::path out = dir.path() / "list.prn";
  const CommandRun run = RunCommandLineInProcess(
      {"print", "--library", library, "--merge", "-", "--printer", "ibm", "--to", out.string()}, list);
  EXPECT_EQ(run.status, 0) << run.errors;
  // One header for the whole run, then the labels in the order of the list: SUN is index 2 and
  // STAR index 0.
  EXPECT_EQ(FileText(out), testing::Header(Kind::Ibm) + Label(Library.BitmapOf(2), {"Hi", "", "", ""}, Kind::Ibm) +
                               Label(Library.BitmapOf(0), {"There", "", "", ""}, Kind::Ibm));

  const CommandRun wrong =
      RunCommandLineInProcess({"print", "--library", library, "--graphic", "MON", "--printer", "ibm", "--to", out.string()});
  // A graphic that the library lacks gives 1, not the 2 of a usage error: the command line was
  // well formed, but its value does not fit the library.
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.errors.rfind("tagsmith print: --graphic: no graphic named 'MON'", 0), 0u) << wrong.errors;
}

TEST(CommandTable, PreviewReadsItsInputAndDrawsToTheWidthItIsGiven) {
  // The input is built from the same expected bytes that the print tests compare against, so
  // preview is fed what print sends.
  const std::string stream =
      testing::Header(Kind::Ibm) + Label(Library.BitmapOf(0), {"Hello", "", "", ""}, Kind::Ibm);
  // Zero columns stands for an output without a width of its own, and an empty `columnsSetting`
  // leaves COLUMNS unset, so each source of the width can be tried alone or against the other.
  const auto Draw = [&](int columns, const std::string& columnsSetting) {
    CommandSetup setup;
    setup.input = stream;
    setup.terminal.outputColumns = columns;
    if (!columnsSetting.empty()) setup.environment.Set("COLUMNS", columnsSetting);
    return RunCommandLineInProcess({"preview", "--terminal", "--printer", "ibm"}, setup);
  };
  // The drawing at 40 columns is the yardstick for the comparisons below; it must not be empty, or
  // they would prove little.
  const CommandRun narrow = Draw(40, "");
  ASSERT_EQ(narrow.status, 0) << narrow.errors;
  EXPECT_NE(narrow.out, "");
  EXPECT_EQ(narrow.errors, "");
  EXPECT_EQ(Draw(0, "40").out, narrow.out) << "COLUMNS stands in for a terminal's width";
  EXPECT_EQ(Draw(40, "120").out, narrow.out) << "the terminal's own width goes first";
  EXPECT_NE(Draw(0, "").out, narrow.out) << "80 columns without either";

  CommandSetup empty;
  const CommandRun nothing = RunCommandLineInProcess({"preview", "--terminal", "--printer", "ibm"}, empty);
  // Empty input is not an error: the status stays 0 and a note on standard error explains why
  // there is no drawing.
  EXPECT_EQ(nothing.status, 0);
  EXPECT_EQ(nothing.errors, "tagsmith preview: standard input: nothing was printed\n");
}

TEST(CommandTable, DoctorReadsItsSettingsAndWindowFromItsCommandIo) {
  const TempDir dir;
  Library.WriteTo(dir.path());
  CommandSetup setup;
  setup.environment.Set("TERM", "xterm-256color");
  // Points drive C at the temporary directory, which is where doctor is then expected to find
  // GRTEST.DAT.
  setup.environment.Set("TAGSMITH_DRIVE_C", dir.path().string());
  setup.environment.Set("TAGSMITH_PRINTER", (dir.path() / "out.prn").string());
  setup.terminal.window = TerminalSize{100, 30};
  const CommandRun run = RunCommandLineInProcess({"doctor"}, setup);
  EXPECT_EQ(run.errors, "");
  EXPECT_NE(run.out.find("  window:     100 x 30 (large enough)\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  setting:    TAGSMITH_PRINTER=" + (dir.path() / "out.prn").string() + "\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("found    GRTEST.DAT"), std::string::npos) << run.out;
  EXPECT_EQ(run.status, 0) << run.out;

  // The same setup is used again with the library and printer settings still in place, so the
  // change of status from 0 to 1 comes from the missing TERM and window.
  setup.environment.Unset("TERM");
  setup.terminal.window.reset();
  const CommandRun bare = RunCommandLineInProcess({"doctor"}, setup);
  EXPECT_EQ(bare.status, 1);
  EXPECT_NE(bare.out.find("  TERM:       not set\n"), std::string::npos) << bare.out;
  EXPECT_NE(bare.out.find("  window:     no terminal here"), std::string::npos) << bare.out;
}

TEST(CommandTable, LibRunsFromTheTableWithItsDrawingWidth) {
  const TempDir dir;
  Library.WriteTo(dir.path());
  const std::string library = (dir.path() / "GRTEST.DAT").string();
  const CommandRun list = RunCommandLineInProcess({"lib", "list", library});
  EXPECT_EQ(list.status, 0) << list.errors;
  // The listing numbers graphics from 1, while BitmapOf counts from 0. The leading newline makes
  // sure that the first entry starts its own line.
  EXPECT_NE(list.out.find("\n1  STAR\n2  MOON\n3  SUN\n"), std::string::npos) << list.out;

  CommandSetup narrow;
  narrow.terminal.outputColumns = 30;
  const CommandRun shown = RunCommandLineInProcess({"lib", "show", library, "SUN"}, narrow);
  EXPECT_EQ(shown.status, 0) << shown.errors;
  // Compares against a run with the default setup; the two differ just in the output width, so
  // equal drawings would mean that the width was ignored.
  EXPECT_NE(shown.out, RunCommandLineInProcess({"lib", "show", library, "SUN"}).out);
}

// A spooler program that takes the whole job and then fails: what will not print is said
// with the right number, and the print run is not reported as done.
TEST(CommandTable, APrinterProgramThatFailsAfterTheJobIsToldWithItsLabelCount) {
  const TempDir dir;
  Library.WriteTo(dir.path());
  // The script reads its input to the end before it exits with 1, so the failure comes from its
  // exit status and not from a pipe broken in mid-job.
  const fs::path program = dir.Write("refuse.sh", "#!/bin/sh\ncat >/dev/null\nexit 1\n");
  // The file is started by its path, so it needs permission to execute.
  fs::permissions(program, fs::perms::owner_all);
  struct Case {
    std::string count;
    std::string given;
  };
  // One label and several labels are worded differently, so both forms are tried.
  const Case cases[] = {{"1", "so its one label will not print\n"}, {"2", "so none of its 2 labels will print\n"}};
  for (const Case& c : cases) {
    const CommandRun run = RunCommandLineInProcess({"print", "--library", (dir.path() / "GRTEST.DAT").string(),
                                                    "--graphic", "SUN", "--count", c.count, "--printer", "ibm", "--to",
                                                    "|" + program.string()});
    EXPECT_EQ(run.status, 3) << c.count;
    EXPECT_NE(run.errors.find("tagsmith print: the printer program did not accept the job, " + c.given),
              std::string::npos)
        << run.errors;
  }
}

// The printer program is found along the command's PATH and started with the command's
// environment, not the process's.
TEST(CommandTable, APrinterProgramGetsTheCommandsEnvironment) {
  const TempDir dir;
  Library.WriteTo(dir.path());
  const fs::path program =
      dir.Write("bin/tagsmith-test-spool", "#!/bin/sh\nprintf '%s' \"$TAGSMITH_TEST_MARK\" >\"$1\"\ncat >/dev/null\n");
  fs::permissions(program, fs::perms::owner_all);
  // If the process already had this variable, the script could see it without being given the
  // command's environment, and the test would prove nothing.
  ASSERT_EQ(std::getenv("TAGSMITH_TEST_MARK"), nullptr);
  CommandSetup setup;
  // The temporary bin directory makes the program findable by its bare name; the system
  // directories stay on the path because the script itself calls cat.
  setup.environment.Set("PATH", (dir.path() / "bin").string() + ":/usr/bin:/bin");
  setup.environment.Set("TAGSMITH_TEST_MARK", "the command's own");
  // Passed to the script as its first argument, the file into which it writes the mark it sees.
  const fs::path seen = dir.path() / "seen.txt";
  const CommandRun run = RunCommandLineInProcess({"print", "--library", (dir.path() / "GRTEST.DAT").string(), "--graphic",
                                                  "SUN", "--printer", "ibm", "-q", "--to",
                                                  "|tagsmith-test-spool " + seen.string()},
                                                 setup);
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(FileText(seen), "the command's own");
}

TEST(CommandTable, APrintPreviewSpeaksInThePrintCommandsName) {
  const TempDir dir;
  Library.WriteTo(dir.path());
  const CommandRun run = RunCommandLineInProcess({"print", "--library", (dir.path() / "GRTEST.DAT").string(), "--graphic",
                                                  "SUN", "--printer", "ibm", "--preview", "labels.txt"});
  EXPECT_EQ(run.status, 2);
  // The whole message is compared, so a refusal that comes from the preview code but names the
  // preview command would fail here.
  EXPECT_EQ(run.errors,
            "tagsmith print: labels.txt: OUT must end in .pdf, .png, .svg or .pbm (try 'tagsmith print --help')\n");
  // "-" is standard output, as for preview -o -: a PDF.
  const CommandRun out = RunCommandLineInProcess(
      {"print", "--library", (dir.path() / "GRTEST.DAT").string(), "--graphic", "SUN", "--printer", "ibm", "--preview", "-"});
  EXPECT_EQ(out.status, 0) << out.errors;
  // The signature at the very start also shows that no other text was written to standard output
  // ahead of the document.
  EXPECT_EQ(out.out.rfind("%PDF-", 0), 0u);
}

}  // namespace
}  // namespace tagsmith
