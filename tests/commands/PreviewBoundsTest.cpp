// `tagsmith preview` run in-process: what it says on a terminal, the page limit, the
// warning before many files, and output to standard output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "InProcess.h"
#include "TempDir.h"

namespace tagsmith {
namespace {

namespace fs = std::filesystem;
using testing::CommandRun;
using testing::CommandSetup;
using testing::RunCommandLineInProcess;
using testing::TempDir;

// A letter and a form feed, `pages` times: a page each.
std::string PagesOfOneLetter(int pages) {
  std::string stream = "\x1b@\x1b" "A\x08";
  for (int i = 0; i < pages; ++i) stream += "X\f";
  return stream;
}

TEST(PreviewBounds, ATerminalOnStandardInputIsToldHowToEndTheStream) {
  CommandSetup setup;
  setup.terminal.input = true;
  const CommandRun run = RunCommandLineInProcess({"preview", "--terminal"}, setup);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors.rfind("tagsmith preview: reading the printer stream from standard input (press Ctrl-D to end)\n", 0),
            0u)
      << run.errors;
  // Not when the stream comes from a pipe or a file.
  setup.terminal.input = false;
  EXPECT_EQ(RunCommandLineInProcess({"preview", "--terminal"}, setup).errors.find("Ctrl-D"), std::string::npos);
}

TEST(PreviewBounds, MorePagesThanTheLimitWriteNothingAndSaySo) {
  const TempDir dir;
  const fs::path out = dir.path() / "flood.png";
  CommandSetup setup;
  setup.input = PagesOfOneLetter(30);
  const CommandRun refused = RunCommandLineInProcess({"preview", "-o", out.string(), "--max-pages", "20"}, setup);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.errors,
            "tagsmith preview: standard input: the stream makes 30 pages of 10 labels, more than --max-pages 20; "
            "nothing is written (raise --max-pages, or 0 for no limit)\n");
  EXPECT_TRUE(fs::is_empty(dir.path()));
  // At the limit, and with no limit, the pages are written.
  EXPECT_EQ(RunCommandLineInProcess({"preview", "-o", (dir.path() / "a.svg").string(), "--max-pages", "30"}, setup).status, 0);
  EXPECT_TRUE(fs::exists(dir.path() / "a-30.svg"));
  EXPECT_EQ(RunCommandLineInProcess({"preview", "-o", (dir.path() / "b.pdf").string(), "--max-pages", "0"}, setup).status, 0);
  // Form feeds alone print nothing: no page, no file.
  setup.input = "\x1b@" + std::string(500, '\f');
  const CommandRun blank = RunCommandLineInProcess({"preview", "-o", (dir.path() / "c.pdf").string()}, setup);
  EXPECT_EQ(blank.status, 0);
  EXPECT_NE(blank.errors.find("nothing was printed; "), std::string::npos) << blank.errors;
  EXPECT_FALSE(fs::exists(dir.path() / "c.pdf"));
}

TEST(PreviewBounds, ManyPageFilesAreWarnedOfOnATerminal) {
  const TempDir dir;
  CommandSetup setup;
  setup.input = PagesOfOneLetter(101);
  setup.terminal.error = true;
  const CommandRun many = RunCommandLineInProcess({"preview", "-o", (dir.path() / "p.svg").string()}, setup);
  EXPECT_EQ(many.status, 0) << many.errors;
  EXPECT_NE(many.errors.find("tagsmith preview: warning: writing 101 files, " + (dir.path() / "p-001.svg").string() +
                             " to " + (dir.path() / "p-101.svg").string()),
            std::string::npos)
      << many.errors;
  EXPECT_TRUE(fs::exists(dir.path() / "p-101.svg"));
  // A hundred, or a script's standard error, get no warning.
  setup.input = PagesOfOneLetter(100);
  EXPECT_EQ(RunCommandLineInProcess({"preview", "-o", (dir.path() / "q.svg").string()}, setup).errors, "");
  setup.input = PagesOfOneLetter(101);
  setup.terminal.error = false;
  EXPECT_EQ(RunCommandLineInProcess({"preview", "-o", (dir.path() / "r.svg").string()}, setup).errors, "");
}

TEST(PreviewBounds, StandardOutputTakesAPdfAPbmOrOneSvgPage) {
  CommandSetup setup;
  setup.input = PagesOfOneLetter(2);
  const CommandRun pdf = RunCommandLineInProcess({"preview", "-o", "-"}, setup);
  EXPECT_EQ(pdf.status, 0) << pdf.errors;
  EXPECT_EQ(pdf.out.rfind("%PDF-", 0), 0u);
  EXPECT_NE(pdf.out.find("%%EOF"), std::string::npos);
  const CommandRun pbm = RunCommandLineInProcess({"preview", "--dots", "-o", "-"}, setup);
  EXPECT_EQ(pbm.status, 0) << pbm.errors;
  // Two forms of 11 in: 22 labels.
  EXPECT_EQ(pbm.out.rfind("P4\n540 1584\n", 0), 0u);
  EXPECT_EQ(pbm.out.size(), std::string("P4\n540 1584\n").size() + 68u * 1584);
  const CommandRun twoSvg = RunCommandLineInProcess({"preview", "--format", "svg", "-o", "-"}, setup);
  EXPECT_EQ(twoSvg.status, 1);
  EXPECT_NE(twoSvg.errors.find("standard output takes one SVG page; this stream has 2"), std::string::npos);
  setup.input = PagesOfOneLetter(1);
  const CommandRun svg = RunCommandLineInProcess({"preview", "--format", "svg", "-o", "-"}, setup);
  EXPECT_EQ(svg.status, 0) << svg.errors;
  EXPECT_EQ(svg.out.rfind("<?xml", 0), 0u);
  EXPECT_EQ(RunCommandLineInProcess({"preview", "--format", "png", "-o", "-"}, setup).status, 2);
  setup.outputFails = true;
  const CommandRun failed = RunCommandLineInProcess({"preview", "-o", "-"}, setup);
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.errors.find("standard output"), std::string::npos) << failed.errors;
}

TEST(PreviewBounds, EachRunOfAMixedFileIsSaidWithVerbose) {
  // An Epson run without any spacing, then an IBM one.
  CommandSetup setup;
  const std::string epson = "\x1b@HELLO\r\n";
  setup.input = epson + "\x1b@\x1b" "A\x04\x1b" "2WORLD\r\n";
  const CommandRun quiet = RunCommandLineInProcess({"preview", "--terminal"}, setup);
  // The first run had nothing to go by, and that is said; the second was plain IBM.
  EXPECT_EQ(quiet.errors, "tagsmith preview: standard input: read as Epson: it uses neither ESC 2 nor ESC 5\n");
  const CommandRun verbose = RunCommandLineInProcess({"preview", "--terminal", "-v"}, setup);
  EXPECT_EQ(verbose.errors,
            "tagsmith preview: standard input: read as Epson: it uses neither ESC 2 nor ESC 5\n"
            "tagsmith preview: standard input: offset " + std::to_string(epson.size()) +
                ": read as IBM: it uses ESC 2 (1B 32) at offset " + std::to_string(epson.size() + 5) + "\n");
}

}  // namespace
}  // namespace tagsmith
