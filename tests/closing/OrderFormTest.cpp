/*
 * Prints the order form from the final menu and checks the exact bytes that reach the printer. The
 * tests queue the menu keys through ChooseOrderForm; a check queued with Then runs at its place
 * among the keys, which is how the redrawn menu is seen before the run ends. The harness keeps the
 * output twice: bytes is the whole stream, and steps has one entry per output step. A form makes
 * 28 steps, the reset at index 0 and form line n at index n.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Harness.h"

namespace tagsmith {
namespace {

using testing::Harness;

const std::string Reset = "\x1b@";
const std::string CrLf = "\r\n";
// Four downs take the bar from row 8 to row 16, PRINT ORDER FORM.
const std::vector<KeyString> ToOrderForm{KeyDown, KeyDown, KeyDown, KeyDown, KeyEnter};

void ChooseOrderForm(Harness& h) {
  for (const auto& key : ToOrderForm) h.terminal.Type(key);
}

// The form's 27 lines, from the bytes that follow the reset.
std::vector<std::string> FormLines(const std::string& form) {
  std::vector<std::string> lines;
  // Starts behind the two reset bytes, and each pass steps over the two bytes of a line end. Text
  // after the last line end would leave start short of form.size(), which the check after the loop
  // reports.
  std::size_t start = Reset.size();
  for (std::size_t end; (end = form.find(CrLf, start)) != std::string::npos; start = end + 2)
    lines.push_back(form.substr(start, end - start));
  EXPECT_EQ(start, form.size()) << "the form ends with a line end";
  return lines;
}

// A line that is empty or all blanks gives npos, which matches none of the expected counts.
std::size_t LeadingBlanks(const std::string& line) { return line.find_first_not_of(' '); }

TEST(OrderForm, PrintsTheFormLineByLineAndReturnsToAFreshMenu) {
  Harness h;
  ChooseOrderForm(h);
  h.terminal.Then([&] {
    EXPECT_EQ(h.Attr(8, 33), 113);  // the highlight starts on the first line again
    EXPECT_EQ(h.Attr(16, 33), 23);
  });
  EXPECT_FALSE(h.Run(Step::FinalMenu));

  const std::string& form = h.printer.bytes;
  // Two reset bytes and five empty lines of two bytes each make 12, so the NAME line starts at
  // offset 12. It has 46 characters and a line end, 48 bytes.
  ASSERT_EQ(form.substr(0, 12), Reset + CrLf + CrLf + CrLf + CrLf + CrLf);
  EXPECT_EQ(form.substr(12, 48), "           NAME : ____________________________\r\n");
  EXPECT_EQ(form.find('\x0c'), std::string::npos);
  // This line is also 46 + 2 = 48 bytes long; finding it 48 bytes before the end proves that
  // nothing follows it.
  EXPECT_EQ(form.size() - form.rfind("         __ Print Shop(R)   __ Print Master(R)\r\n"), 48u);
  EXPECT_EQ(h.printer.steps.size(), 28u);  // the reset, then one output step per line
  EXPECT_EQ(h.printer.steps[0], Reset);

  const std::vector<std::string> lines = FormLines(form);
  ASSERT_EQ(lines.size(), 27u);
  const std::pair<int, std::string> fixed[] = {
      {6, "           NAME : ____________________________"},
      {8, "        ADDRESS : ____________________________"},
      {10, "                  ____________________________"},
      {13, "         Please rush me the complete TAGSMITH SUITE package.  "},
      {18, "            TAGSMITH STUDIO - Version 2.0 with new features."},
      {20, "         Please enclose a check"},
      {26, "         Indicate format for free graphics library."},
      {27, "         __ Print Shop(R)   __ Print Master(R)"},
  };
  // The table counts form lines from 1, the vector from 0.
  for (const auto& [number, text] : fixed) EXPECT_EQ(lines[static_cast<std::size_t>(number - 1)], text) << number;
  for (int number : {1, 2, 3, 4, 5, 7, 9, 11, 12, 14, 19, 25})
    EXPECT_EQ(lines[static_cast<std::size_t>(number - 1)], "") << number;
  for (int number : {6, 8, 10}) {
    const std::string& line = lines[static_cast<std::size_t>(number - 1)];
    EXPECT_EQ(line.find('_'), 18u) << number;  // column 19
    EXPECT_EQ(line.rfind('_'), 45u) << number;  // column 46
    EXPECT_EQ(std::count(line.begin(), line.end(), '_'), 28) << number;
  }

  // Our own wording, in the fixed layout.
  const std::string& converter = lines[14];
  const std::string& lister = lines[15];
  EXPECT_EQ(converter.size(), 75u);
  EXPECT_EQ(lister.size(), 70u);
  EXPECT_EQ(converter.substr(0, 30), "            TAGSMITH SWAP   - ");
  EXPECT_EQ(lister.substr(0, 30), "            TAGSMITH LIST   - ");
  // The fixed prefix fills the first 30 characters, so the description has to begin right at index
  // 30.
  EXPECT_NE(converter[30], ' ');
  EXPECT_NE(lister[30], ' ');
  EXPECT_EQ(lines[16].size(), 76u);
  EXPECT_EQ(LeadingBlanks(lines[16]), 31u);
  EXPECT_EQ(lines[20].size(), 31u);
  EXPECT_EQ(LeadingBlanks(lines[20]), 9u);
  EXPECT_NE(lines[20].find("$15.00"), std::string::npos);
  for (int number : {22, 23, 24}) {
    EXPECT_EQ(LeadingBlanks(lines[static_cast<std::size_t>(number - 1)]), 35u) << number;
    // With 35 leading blanks, a size above 36 means at least two characters of text.
    EXPECT_GT(lines[static_cast<std::size_t>(number - 1)].size(), 36u) << number;
  }
}

TEST(OrderForm, PrintingItTwiceSendsTheSameBytesTwice) {
  Harness h;
  ChooseOrderForm(h);
  std::string first;
  // Copied when the menu is back after the first form, before the second set of keys adds to the
  // same stream.
  h.terminal.Then([&] { first = h.printer.bytes; });
  ChooseOrderForm(h);
  h.terminal.Then([&] {
    EXPECT_EQ(h.Attr(8, 33), 113);
    EXPECT_EQ(h.Text(8, 33, 22), "CHANGE DRIVE-DIRECTORY");
  });
  EXPECT_FALSE(h.Run(Step::FinalMenu));
  ASSERT_FALSE(first.empty());
  // Equality with the doubled copy also shows that the second form starts with its own reset.
  EXPECT_EQ(h.printer.bytes, first + first);
  EXPECT_EQ(h.printer.opens, 2);
  EXPECT_EQ(h.printer.closes, 2);  // each form lets the printer go once it is printed
  EXPECT_EQ(h.printer.openConnections, 0);
}

// Keys typed while the form prints reach the program between two lines; the menu drawn
// afterwards discards them instead of moving its bar or taking a choice.
TEST(OrderForm, KeysTypedWhileItPrintsDoNotWorkTheNextMenu) {
  Harness h;
  ChooseOrderForm(h);
  // Steps 5 and 26 both fall inside the form's 28, so these keys arrive while it is still
  // printing.
  h.printer.AfterStep(5, [&] { h.terminal.TypeAhead(KeyDown); });
  h.printer.AfterStep(26, [&] {
    h.terminal.TypeAhead("q");
    h.terminal.TypeAhead(KeyEnter);
  });
  // Proves that the callback ran; without it, checks that were skipped would pass unnoticed.
  bool menuBack = false;
  h.terminal.Then([&] {
    menuBack = true;
    EXPECT_EQ(h.printer.steps.size(), 28u);
    EXPECT_EQ(h.Attr(8, 33), 113);
    EXPECT_EQ(h.Attr(10, 33), 23);
    // The "q" would have beeped had the menu read it, so silence shows that it was discarded.
    EXPECT_TRUE(h.terminal.beepTicks.empty());
  });
  EXPECT_FALSE(h.Run(Step::FinalMenu));
  EXPECT_TRUE(menuBack);
  EXPECT_EQ(h.printer.steps.size(), 28u);  // ENTER did not print the form again
}

TEST(OrderForm, AfterAPrintRunTheLabelChannelIsClosedFirst) {
  Harness h;
  h.state().Printer = PrinterKind::Epson;
  // With no labels to print, the run sends just its two opening steps, and the channel it opened
  // is still there to be closed.
  h.state().LabelCount = 0;
  h.terminal.Type(KeyEnter);  // PRESS ANY KEY TO CONTINUE
  ChooseOrderForm(h);
  h.terminal.Then([&] {
    EXPECT_EQ(h.printer.closes, 2);  // the run's channel, then the form's
    EXPECT_EQ(h.printer.opens, 2);
    EXPECT_EQ(h.printer.openConnections, 0);
  });
  EXPECT_FALSE(h.Run(Step::PrintRun));
  // The literal is split because a hex escape takes every hex digit that follows: "\x1bA" would be
  // read as one number instead of ESC and the letter A.
  const std::string labels = "\x1b@\x1b" "A\x08";
  ASSERT_EQ(h.printer.bytes.substr(0, labels.size()), labels);
  EXPECT_EQ(h.printer.bytes.substr(labels.size(), 12), Reset + CrLf + CrLf + CrLf + CrLf + CrLf);
  // Two steps from the run, then a complete form with its own reset.
  EXPECT_EQ(h.printer.steps.size(), 2u + 28u);
}

TEST(OrderForm, AFailedLineIsSentAgainInFull) {
  Harness h;
  ChooseOrderForm(h);
  h.printer.FailStep(8, ErrorDeviceTimeout, 1, 10);  // the ADDRESS line
  h.terminal.Then([&] { EXPECT_EQ(h.Text(10, 14, 53), "  DEVICE TIMEOUT-PUT PRINTER ONLINE & PRESS ANY KEY  "); });
  // Answers the pop-up, after which the trap tries the step again.
  h.terminal.Type(KeySpace);
  EXPECT_FALSE(h.Run(Step::FinalMenu));
  const std::string address = "        ADDRESS : ____________________________\r\n";
  const std::size_t at = h.printer.bytes.find(address.substr(0, 10));
  ASSERT_NE(at, std::string::npos);
  // The stream holds the ten bytes of the failed try and then the entire line, not just its
  // remainder.
  EXPECT_EQ(h.printer.bytes.substr(at, 10 + address.size()), address.substr(0, 10) + address);
  // The failed try adds no entry of its own: index 8 holds the full line and the total stays at
  // 28.
  EXPECT_EQ(h.printer.steps[8], address);
  EXPECT_EQ(h.printer.steps.size(), 28u);
}

}  // namespace
}  // namespace tagsmith
