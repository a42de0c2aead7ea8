// `tagsmith preview` run as the real program: its files, messages and exit statuses.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "PrinterBytes.h"
#include "ProgramRun.h"
#include "TempDir.h"

namespace tagsmith::render {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using tagsmith::testing::FileText;
using tagsmith::testing::ProgramRun;
using tagsmith::testing::RunTagsmith;
using tagsmith::testing::TempDir;

// Runs `tagsmith arguments` in dir; `input` is the file standard input reads.
ProgramRun Tagsmith(const TempDir& dir, const std::string& arguments, const fs::path& input = "/dev/null") {
  // The run starts in dir, so the tests name files without a folder and the expected messages can
  // quote those short names.
  return RunTagsmith(tagsmith::testing::Words(arguments), tagsmith::testing::RunOptions().In(dir.path()).InputFrom(input));
}

ProgramRun Preview(const TempDir& dir, const std::string& arguments, const fs::path& input = "/dev/null") {
  return Tagsmith(dir, "preview " + arguments, input);
}

// The P4 image: width, height and the bits.
struct Pbm {
  int width = 0;
  int height = 0;
  std::string bits;
  // Rows are padded to whole bytes and the leftmost dot is the high bit. At width 540 a row takes
  // 68 bytes, so dot (10, 1) is in byte 68 + 1 = 69 under mask 0x20. There is no range check: x
  // and y must lie inside the image.
  bool At(int x, int y) const {
    const std::size_t rowBytes = static_cast<std::size_t>((width + 7) / 8);
    return (static_cast<unsigned char>(bits[static_cast<std::size_t>(y) * rowBytes + static_cast<std::size_t>(x / 8)]) &
            (0x80 >> (x % 8))) != 0;
  }
};

Pbm ReadPbm(const std::string& text) {
  std::istringstream in(text);
  std::string magic;
  Pbm pbm;
  in >> magic >> pbm.width >> pbm.height;
  // Exactly one whitespace byte parts the height from the bits. Skipping more would eat image
  // bytes that happen to equal a space or a line feed.
  in.get();
  pbm.bits = text.substr(static_cast<std::size_t>(in.tellg()));
  // These are EXPECT and not ASSERT because a fatal assertion can't be used in a function that
  // returns a value.
  EXPECT_EQ(magic, "P4");
  EXPECT_EQ(pbm.bits.size(), static_cast<std::size_t>((pbm.width + 7) / 8 * pbm.height));
  return pbm;
}

// Builds the same two labels for each printer kind, has the program write their dots, and compares
// these with the source bitmap and not with a stored picture.
TEST(PreviewCommand, DotsOfAPrintRunEqualTheLibraryBitmapOnBothKinds) {
  const TempDir dir;
  const Bitmap bitmap = RandomBitmap(21);
  for (PrinterKind family : {PrinterKind::Ibm, PrinterKind::Epson}) {
    const char* name = FamilyName(family);
    LabelRun run;
    run.bitmap = bitmap;
    // The blank fourth line puts the three texts beside bands 2, 4 and 6. They print to the right
    // of the bitmap's 88 columns, so the comparison below stops at x = 87.
    run.lines = {"DOT", "FOR", "DOT", ""};
    run.count = 2;
    run.family = family;
    dir.Write("run.prn", LabelStream(run).bytes);
    // The family it was read as is said with -v; a run that sets its spacing needs no word.
    EXPECT_EQ(Preview(dir, "run.prn --dots -o dots.pbm").errors, "") << name;
    const ProgramRun result = Preview(dir, "run.prn --dots -o dots.pbm -v");
    EXPECT_EQ(result.status, 0) << name << result.errors;
    // Offset 5 follows from the stream's start: the reset takes 2 bytes and ESC A with its value
    // 3, so ESC 2 is next. The Epson run sends only ESC A.
    EXPECT_EQ(result.errors, std::string("tagsmith preview: run.prn: read as ") + name + ": it uses " +
                                 (family == PrinterKind::Ibm ? "ESC 2 (1B 32) at offset 5" : "neither ESC 2 nor ESC 5") + "\n");
    const Pbm pbm = ReadPbm(FileText(dir.path() / "dots.pbm"));
    // The size must be right before any dot is read, since At would otherwise index with the wrong
    // row length or past the bits. Two labels of 72 rows make 144.
    ASSERT_EQ(pbm.width, 540) << name;
    ASSERT_EQ(pbm.height, 144) << name;
    // Mismatches are counted, so a bad picture gives one failure instead of up to 2 * 72 * 88 =
    // 12672. Rows 52 to 71 of each label lie below the bitmap and must be blank; testing the row
    // first also keeps BitmapDot inside its array.
    int wrong = 0;
    for (int label = 0; label < 2; ++label)
      for (int row = 0; row < 72; ++row)
        for (int x = 0; x < 88; ++x)
          if (pbm.At(x, label * 72 + row) != (row < BitmapRows && BitmapDot(bitmap, row, x))) ++wrong;
    EXPECT_EQ(wrong, 0) << name;
  }
}

TEST(PreviewCommand, ReadsStandardInputAndWritesEachKindOfOutput) {
  const TempDir dir;
  LabelRun run;
  run.lines = {"PIPED", "IN", "", ""};
  // Twelve labels need more than one page unless --labels-per-page 12 is given, so the PNG case
  // gets numbered files while the SVG keeps the name it was asked for.
  run.count = 12;
  const fs::path input = dir.Write("run.prn", LabelStream(run).bytes);
  struct Case {
    std::string arguments;
    std::vector<std::string> files;
    std::string begins;
  };
  // Standard input is read both when no file is named and when the name is a lone dash. The second
  // case also shows that the ending of OUT may be in capitals.
  const Case cases[] = {
      {"-o labels.pdf", {"labels.pdf"}, "%PDF-"},
      {"- -o labels.PDF --labels-per-page 12", {"labels.PDF"}, "%PDF-"},
      {"-o labels.png --dpi 50", {"labels-1.png", "labels-2.png"}, "\x89PNG"},
      {"-o one.svg --labels-per-page 12 --no-outline", {"one.svg"}, "<?xml"},
  };
  for (const Case& c : cases) {
    const ProgramRun result = Preview(dir, "--printer ibm " + c.arguments, input);
    EXPECT_EQ(result.status, 0) << c.arguments << ": " << result.errors;
    EXPECT_EQ(result.errors, "") << c.arguments;
    for (const std::string& file : c.files) {
      // rfind with position 0 can match only at the very start, so this asks whether the file
      // begins with its format's signature.
      EXPECT_EQ(FileText(dir.path() / file).rfind(c.begins, 0), 0u) << c.arguments << " " << file;
      // Removed so that a file left by one case can't satisfy a later one.
      fs::remove(dir.path() / file);
    }
  }
  // Here the stream is named as a file. The twelve labels are alike, so one is drawn and the other
  // 11 are only counted.
  const ProgramRun terminal = Preview(dir, "run.prn --terminal --printer ibm");
  EXPECT_EQ(terminal.status, 0) << terminal.errors;
  EXPECT_NE(terminal.out.find("(and 11 more the same)\n"), std::string::npos);
  EXPECT_NE(terminal.out.find("\u2580"), std::string::npos);
}

TEST(PreviewCommand, AStreamThatPrintsNothingLeavesTheOutputAsItWas) {
  // The reset the wizard sends on quitting would otherwise replace the last run's labels.
  const TempDir dir;
  // The old content is not a PDF, so even a valid but empty document written over it would fail
  // the last check.
  const fs::path previous = dir.Write("labels.pdf", "the labels of the last run");
  dir.Write("reset.prn", "\x1b@");
  // The bytes come through standard input, which is why the messages name that and not reset.prn.
  // A lone reset has no spacing command, so the kind falls to Epson and is reported without -v.
  const ProgramRun result = Preview(dir, "-o labels.pdf", dir.path() / "reset.prn");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors,
            "tagsmith preview: standard input: read as Epson: it uses neither ESC 2 nor ESC 5\n"
            "tagsmith preview: standard input: nothing was printed; labels.pdf is left as it was\n");
  EXPECT_EQ(FileText(previous), "the labels of the last run");
}

// Compares the whole error text, so the offset, the counts and the order of the messages are all
// fixed. Input that can't be read to its end gives status 1, while an unknown command is only
// reported and the run still succeeds.
TEST(PreviewCommand, BadInputIsReportedWithItsFileAndStatusOne) {
  const TempDir dir;
  LabelRun run;
  run.bitmap = RandomBitmap(1);
  const std::string whole = LabelStream(run).bytes;
  // Reset and spacing (10 bytes), band 1 with its line end (94), then 40 of band 2's 88 columns.
  dir.Write("cut.prn", whole.substr(0, 10 + 94 + 4 + 40));
  // The reset fills offsets 0 and 1, so the first ESC z is at 2 and the second, after AB and the
  // line end, at 8. They share one message that gives the first offset and the total.
  dir.Write("odd.prn", "\x1b@\x1bzAB\r\n\x1bz");
  struct Case {
    std::string arguments;
    int status;
    std::string errors;
  };
  // Naming the kind with --printer keeps the "read as" line out of the errors; the last case
  // leaves it out and so expects that line first.
  const Case cases[] = {
      {"missing.prn -o x.pdf", 1, "tagsmith preview: missing.prn: cannot be opened: No such file or directory\n"},
      {". -o x.pdf", 1, "tagsmith preview: .: cannot be read: Is a directory\n"},
      {"cut.prn --printer ibm -o x.pdf", 1,
       "tagsmith preview: cut.prn: offset 104: the stream ends inside ESC L (1B 4C): 88 columns announced, 40 sent\n"},
      {"odd.prn --printer epson -o x.pdf", 0,
       "tagsmith preview: odd.prn: offset 2: unknown command ESC z (1B 7A); skipped (2 times in all)\n"},
      {"odd.prn -o nofolder/x.pdf", 1,
       "tagsmith preview: odd.prn: read as Epson: it uses neither ESC 2 nor ESC 5\n"
       "tagsmith preview: odd.prn: offset 2: unknown command ESC z (1B 7A); skipped (2 times in all)\n"
       "tagsmith preview: nofolder/x.pdf: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun result = Preview(dir, c.arguments);
    EXPECT_EQ(result.status, c.status) << c.arguments;
    EXPECT_EQ(result.errors, c.errors) << c.arguments;
  }
  // What came before the cut is still shown.
  EXPECT_EQ(FileText(dir.path() / "x.pdf").rfind("%PDF-", 0), 0u);
}

// A page printer's pages: a sheet of a stock holds its labels, the first one less what
// --skip leaves; --media alone makes a page of each label.
TEST(PreviewCommand, DrawsThePagesOfAPagePrinter) {
  const TempDir dir;
  LabelRun run;
  run.lines = {"ON A", "SHEET", "", ""};
  // Seventeen is chosen around the sheet sizes. On 20 places, skipping 3 leaves exactly 17 and one
  // page, while skipping 5 leaves 15 and pushes two labels to a second page. A sheet of 16 also
  // needs a second page.
  run.count = 17;
  dir.Write("run.prn", LabelStream(run).bytes);
  // The pages of a PWG raster: each begins with its header's "PwgRaster".
  auto pagesOf = [](const std::string& raster) {
    std::size_t pages = 0;
    for (std::size_t at = raster.find("PwgRaster"); at != std::string::npos; at = raster.find("PwgRaster", at + 1)) ++pages;
    return pages;
  };
  struct Drawn {
    std::string arguments;
    std::string file;
    std::size_t pages;  // of a .pwg
  };
  const Drawn drawn[] = {
      {"--stock letter-2x10 --skip 5 -o sheets.pwg --dpi 50", "sheets.pwg", 2},
      {"--stock letter-2x10 --skip 3 -o sheet.pwg --dpi 50", "sheet.pwg", 1},
      {"--stock a4-2x8 -o a4.pwg --dpi 50", "a4.pwg", 2},
      {"--media na_letter_8.5x11in --stock strip --dpi 100 -o strip.pwg", "strip.pwg", 2},
      // A page of each label, as a label printer with that media would get them.
      {"--media oe_address-label_1.25x3.5in --dpi 100 -o each.pwg", "each.pwg", 17},
      {"--stock Letter_2x10 --offset 1mm,0.01in -o sheets.pdf", "sheets.pdf", 0},
  };
  for (const Drawn& c : drawn) {
    const ProgramRun result = Preview(dir, "run.prn " + c.arguments);
    EXPECT_EQ(result.status, 0) << c.arguments << ": " << result.errors;
    EXPECT_EQ(result.errors, "") << c.arguments;
    const std::string written = FileText(dir.path() / c.file);
    if (c.file.ends_with(".pdf")) {
      EXPECT_EQ(written.rfind("%PDF-", 0), 0u) << c.arguments;
    } else {
      // "RaS2" opens the file once, whereas "PwgRaster" stands in each page's header, so the first
      // proves the format and the second counts pages.
      EXPECT_EQ(written.rfind("RaS2", 0), 0u) << c.arguments;
      EXPECT_EQ(pagesOf(written), c.pages) << c.arguments;
    }
    fs::remove(dir.path() / c.file);
  }

  // Only whether `files` is empty matters here: empty means wrong usage and status 2, anything in
  // it means status 1. `begins` is the whole message after the program's name, not just its start.
  struct Case {
    std::string arguments;
    std::vector<std::string> files;
    std::string begins;
  };
  const std::string more = " (try 'tagsmith preview --help')\n";
  const Case wrong[] = {
      {"--stock letter-2x10", {}, "--media and --stock need -o OUT (.pdf, .png or .pwg)" + more},
      {"--stock letter-2x10 -o x.svg", {}, "x.svg: with --media or --stock, OUT must end in .pdf, .png or .pwg" + more},
      {"--stock letter-2x10 --terminal -o x.pdf", {},
       "--media and --stock draw a printer's pages: --terminal, --dots, --labels-per-page and --no-outline are for the "
       "strip" + more},
      {"--skip 2 -o x.pdf", {}, "--skip and --offset need --stock" + more},
      {"--stock letter-2x10 --skip 20 -o x.pdf", {}, "--skip must be a whole number from 0 to 19 (got 20)" + more},
      {"--stock letter-2x10 --offset 1in -o x.pdf", {},
       "--offset: the offset must be X,Y, each in mm or in, such as 1.5mm,-0.02in (got '1in')" + more},
      // Not the stock's sheet, or no such size: nothing can be drawn.
      {"--stock letter-2x10 --media iso_a4_210x297mm -o x.pdf", {"1"},
       "the stock letter-2x10 is printed on na_letter_8.5x11in, not on iso_a4_210x297mm\n"},
      {"--media letter -o x.pdf", {"1"},
       "letter is not a PWG size name (such as na_letter_8.5x11in or oe_address-label_1.25x3.5in)\n"},
  };
  for (const Case& c : wrong) {
    const ProgramRun result = Preview(dir, "run.prn " + c.arguments);
    EXPECT_EQ(result.status, c.files.empty() ? 2 : 1) << c.arguments;
    EXPECT_EQ(result.errors, "tagsmith preview: " + c.begins) << c.arguments;
    // Each refused run must stop before it creates its output.
    EXPECT_FALSE(fs::exists(dir.path() / "x.pdf")) << c.arguments;
  }
  const ProgramRun unknown = Preview(dir, "run.prn --stock letter-2x11 -o x.pdf");
  EXPECT_EQ(unknown.status, 2);
  // Only the start is compared, which leaves room for further suggestions after the nearest name.
  EXPECT_EQ(unknown.errors.rfind("tagsmith preview: --stock: no label stock is called letter-2x11 (did you mean letter-2x10", 0), 0u)
      << unknown.errors;

  const ProgramRun stocks = Preview(dir, "--stocks");
  EXPECT_EQ(stocks.status, 0);
  EXPECT_EQ(stocks.out.rfind("strip ", 0), 0u) << stocks.out;
  // The line feed before the name and the space after it make this match a whole name at the start
  // of a line.
  EXPECT_NE(stocks.out.find("\na4-2x8 "), std::string::npos);
  EXPECT_NE(stocks.out.find(" 20 labels of 4 x 1 in on Letter, 2 across, 10 down\n"), std::string::npos);
}

// Usage errors go to standard error with nothing on standard output; help does the reverse. None
// of the files named here exist, so the arguments have to be refused before any input is opened.
TEST(PreviewCommand, WrongUsageIsStatusTwoAndHelpIsStatusZero) {
  const TempDir dir;
  struct Case {
    std::string arguments;
    std::string errors;
  };
  const std::string more = " (try 'tagsmith preview --help')\n";
  // A value of 200 is within the range for --labels-per-page, so the PNG case is refused for its
  // combination with 600 dpi and not for either option alone.
  const Case cases[] = {
      {"", "tagsmith preview: -o OUT or --terminal is needed" + more},
      {"-o labels.txt", "tagsmith preview: labels.txt: OUT must end in .pdf, .png, .svg or .pbm" + more},
      {"--dots -o labels.pdf", "tagsmith preview: --dots writes a .pbm; labels.pdf is not one" + more},
      {"--printer star -o labels.pdf",
       "tagsmith preview: --printer: star not in {ibm,epson,auto}" + more},
      {"--labels-per-page 0 -o labels.pdf",
       "tagsmith preview: --labels-per-page: Value 0 not in range 1 to 200" + more},
      {"--labels-per-page 200 --dpi 600 -o labels.png",
       "tagsmith preview: a PNG page of 200 labels at 600 dpi is too tall; lower --labels-per-page or --dpi" + more},
      {"--bogus -o labels.pdf", "tagsmith preview: The following argument was not expected: --bogus" + more},
      {"a.prn b.prn -o labels.pdf", "tagsmith preview: The following argument was not expected: b.prn" + more},
  };
  for (const Case& c : cases) {
    const ProgramRun result = Preview(dir, c.arguments);
    EXPECT_EQ(result.status, 2) << c.arguments;
    EXPECT_EQ(result.errors, c.errors) << c.arguments;
    EXPECT_EQ(result.out, "") << c.arguments;
  }
  const ProgramRun help = Preview(dir, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: tagsmith preview"), std::string::npos);
  EXPECT_NE(help.out.find("--labels-per-page"), std::string::npos);
  EXPECT_NE(help.out.find("Exit status: 0 written (or nothing printed), 1 input"), std::string::npos);
  EXPECT_EQ(help.errors, "");
  const ProgramRun programHelp = Tagsmith(dir, "--help");
  EXPECT_EQ(programHelp.status, 0);
  EXPECT_NE(programHelp.out.find("\n       tagsmith preview ... "), std::string::npos);
  // Neither the refused runs nor the help may leave a file behind.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Ctrl-C while the PDF is being written: the program ends by the signal and leaves
// neither the file nor its temporary one.
TEST(PreviewCommand, AnInterruptedRunLeavesNoPartialFile) {
  const TempDir dir;
  LabelRun run;
  run.bitmap = RandomBitmap(4);
  run.lines = {"STOPPED", "HALF", "WAY", ""};
  // A run this long keeps the program drawing long enough for the signal to arrive midway.
  run.count = 32767;
  const fs::path input = dir.Write("long.prn", LabelStream(run).bytes);
  const fs::path out = dir.path() / "labels.pdf";
  const std::string program = tagsmith::testing::TagsmithProgram().string();
  // Forked here because the test needs the process id while the program still runs. execl keeps
  // that id, so it both names the temporary file and receives the signal.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // If the program can't be started, _exit ends the child without running the test program's own
  // exit handlers or flushing its copied buffers.
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::execl(program.c_str(), program.c_str(), "preview", input.c_str(), "-o", out.c_str(), "--max-pages", "0",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The temporary file appears once the pages are counted and the drawing begins.
  const fs::path partial = out.string() + ".partial-" + std::to_string(pid);
  bool seen = false;
  // Polls every half millisecond, up to about 10 seconds, and stops at the first sight of the file
  // so that the signal comes early in the drawing.
  for (int wait = 0; wait < 20000 && !seen; ++wait) {
    seen = fs::exists(partial);
    if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  ::kill(pid, SIGINT);
  int status = 0;
  // Waiting comes before the check of `seen`, so the child is reaped even when that check fails,
  // and the files are looked at only after it has ended.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(seen) << "the run never began its file";
  // The run may finish between the sighting and the signal. Nothing was interrupted then, so the
  // test is skipped and not failed.
  if (WIFEXITED(status)) GTEST_SKIP() << "the run was done before the signal came";
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace tagsmith::render
