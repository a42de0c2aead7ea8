// tagsmith printers against a private CUPS server: each destination in one line, with
// what the doctor would say of it.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "PrinterApps.h"
#include "ProgramRun.h"
#include "TempDir.h"

namespace tagsmith::testing {
namespace {

using namespace std::chrono_literals;

// A newline ends a line rather than starting another, so "a\nb\n" gives two entries and empty text
// gives none; a blank line in between would be counted.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Starts from the inherited environment so that the program still finds what it needs, then points
// it at the given server and drops TAGSMITH_MEDIA, so that a value set in the caller's shell
// cannot change the expected output.
ProgramRun Printers(const std::string& server, const std::vector<std::string>& more = {}) {
  Environment environment = InheritedEnvironment();
  environment["CUPS_SERVER"] = server;
  environment.erase("TAGSMITH_MEDIA");
  std::vector<std::string> words{"printers"};
  words.insert(words.end(), more.begin(), more.end());
  return RunTagsmith(words, RunOptions().With(environment));
}

constexpr const char* LabelWriter = "dymo:0/cups/model/lw450.ppd";

// The queue's default is its PPD's: the 2.3 x 4 in shipping label, printable 159.6 x
// 266.9 pt. Turned, the 4.5 in label fits 266.9 pt = 3.71 in: 82%; along, 2.22 in: 49%.
TEST(PrintersCommand, ListsEachQueueWithItsStateAndWhatALabelWouldGet) {
  if (auto missing = CupsServer::Missing()) GTEST_SKIP() << *missing;
  TempDir dir;
  // Declared before the scheduler and so destroyed after it: the port both queues point at stays
  // open for as long as the server runs.
  AppSocketListener device;
  CupsServer cups(dir.path() / "cups");
  ASSERT_TRUE(cups.Started()) << FileText(dir.path() / "cups" / "cupsd.out");
  ASSERT_TRUE(cups.AddQueue("labelwriter", device.Port(), LabelWriter)) << FileText(dir.path() / "cups" / "lpadmin.out");
  ASSERT_TRUE(cups.AddQueue("stopped", device.Port(), LabelWriter)) << FileText(dir.path() / "cups" / "lpadmin.out");
  // cupsdisable and lpadmin choose their server by this variable; without it they would act on the
  // machine's usual scheduler instead of the private one.
  const std::vector<std::string> server{"CUPS_SERVER=" + cups.Server()};
  ASSERT_EQ(RunToEnd({"cupsdisable", "stopped"}, server, dir.path() / "admin.out", false, 30s), 0)
      << FileText(dir.path() / "admin.out");
  ASSERT_EQ(RunToEnd({"lpadmin", "-d", "stopped"}, server, dir.path() / "admin.out", false, 30s), 0)
      << FileText(dir.path() / "admin.out");

  const ProgramRun run = Printers(cups.Server());
  // One queue that can print is enough for status 0 here, though the other is stopped.
  EXPECT_EQ(run.status, 0) << run.errors;
  const auto lines = Lines(run.out);
  // Must end the test on a mismatch, since both lines are indexed below.
  ASSERT_EQ(lines.size(), 2u) << run.out;
  // The default first, though it sorts after; the states line up in one column.
  EXPECT_EQ(lines[0].rfind("stopped (default)  stopped", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("paused"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("; will not print: "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("(the wizard shows \"DEVICE TIMEOUT-PUT PRINTER ONLINE & PRESS ANY KEY\")"), std::string::npos)
      << lines[0];
  // rfind at position 0 tests for a prefix. "stopped (default)" has 17 characters and two spaces
  // after it, so "labelwriter", with 11, needs eight to bring its state to column 19 too.
  EXPECT_EQ(lines[1].rfind("labelwriter        idle; a label: a page of ", 0), 0u) << lines[1];
  // 101.6 mm is the 4 in side of the default label; the other side is left open.
  EXPECT_NE(lines[1].find("x101.6mm at 300 dpi, "), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("the label at 82% of its size, turned a quarter"), std::string::npos) << lines[1];

  // A label on a 1 in square would be 22% of its size: refused, on each queue.
  const ProgramRun letter = Printers(cups.Server(), {"--media", "oe_square-label_1x1in"});
  // 1 in / 4.5 in = 0.222, hence the 22%. Here both queues refuse, and the status turns to 1.
  EXPECT_EQ(letter.status, 1) << letter.out << letter.errors;
  // Checked first because the loop would pass on no lines at all.
  ASSERT_EQ(Lines(letter.out).size(), 2u) << letter.out;
  for (const std::string& line : Lines(letter.out))
    EXPECT_NE(line.find("; will not print: a label would print at less than half its size on oe_square-label_1x1in (22%)"),
              std::string::npos)
        << line;
}

TEST(PrintersCommand, NoQueuesAndNoServerAreSaidSo) {
  if (auto missing = CupsServer::Missing()) GTEST_SKIP() << *missing;
  TempDir dir;
  CupsServer cups(dir.path() / "cups");
  ASSERT_TRUE(cups.Started()) << FileText(dir.path() / "cups" / "cupsd.out");
  const ProgramRun none = Printers(cups.Server());
  EXPECT_EQ(none.status, 1);
  // A server that answers but has no queues is reported on standard output, with status 1 and
  // nothing on standard error, unlike the unreachable server in the next test.
  EXPECT_EQ(none.out, "no CUPS destinations on " + cups.Server() +
                          " (add a queue with lpadmin, or print to ipp://HOST/PATH)\n");
  EXPECT_EQ(none.errors, "");
}

TEST(PrintersCommand, AServerThatIsNotThereIsAFailure) {
  const std::string nowhere = "127.0.0.1:" + std::to_string(FreePort());
  // The second run names another address in CUPS_SERVER; the message must still name the one given
  // with --server, which shows that the option wins over the environment.
  for (const ProgramRun& run : {Printers(nowhere), Printers("127.0.0.1:9", {"--server", nowhere})}) {
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.errors, "tagsmith printers: no CUPS server answers at " + nowhere + "\n");
  }
}

}  // namespace
}  // namespace tagsmith::testing
