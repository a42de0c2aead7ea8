/*
 * Lists a library's faults as sentences instead of stopping at the first. CheckLibrary works on
 * contents already read: it compares the sizes and counts of the two files, then goes through the
 * name records one by one, then looks for repeats across them. Its last step, HowTheWizardSees, is
 * the one that looks into the library's folder. Records are counted from 0 in the code and from 1
 * in the text.
 */
#include "libtool/LibraryCheck.h"

#include "core/StringTools.h"
#include "libtool/Findability.h"
#include "libtool/LibraryEdit.h"
#include "libtool/LibraryNames.h"

namespace tagsmith::libtool {
namespace {

constexpr std::int32_t ChooserPageNames = 55;

// 11, 12 and 13 take "th" in every hundred, so they are tested before the last digit: 21st, but
// 111th.
std::string Ordinal(std::size_t n) {
  const std::size_t lastTwo = n % 100;
  const char* suffix = (lastTwo >= 11 && lastTwo <= 13) ? "th" : n % 10 == 1 ? "st" : n % 10 == 2 ? "nd" : n % 10 == 3 ? "rd" : "th";
  return std::to_string(n) + suffix;
}

// The chooser turns pages while the record count exceeds the page start, so a short last
// record on a page of its own may never be shown.
bool ChooserShowsLastRecord(std::size_t nameBytes) {
  const std::int32_t count = NameRecordCount(static_cast<std::uint32_t>(std::min<std::size_t>(nameBytes, UINT32_MAX)));
  // Needs at least one byte, or the subtraction wraps round; the caller asks only when a partial
  // record exists. With 55 whole names and 4 bytes more, 883 / 16 = 55 is the last index and its
  // page starts at 55, so the count must be above 55 for that page to be reached.
  const auto last = static_cast<std::int32_t>((nameBytes - 1) / NameRecordBytes);
  return count > last / ChooserPageNames * ChooserPageNames;
}

}  // namespace

std::vector<std::string> CheckLibrary(const LibraryPaths& paths, const LibraryContents& contents) {
  std::vector<std::string> faults;
  const std::string nameFile = paths.nameFile.filename().string();
  const std::string graphicFile = paths.graphicFile.filename().string();
  const std::size_t recordBytes = paths.RecordBytes();

  if (contents.namesMissing && paths.freeLibrary)
    faults.push_back(nameFile + " is missing: the free library is listed, but with no graphic to choose");
  if (const std::size_t rest = contents.names.size() % NameRecordBytes; rest != 0) {
    std::string fault = nameFile + ": the last name record is " + CountOf(rest, "byte", "bytes") + " long, not 16";
    if (!ChooserShowsLastRecord(contents.names.size())) fault += ", and the chooser never shows it";
    faults.push_back(fault);
  }
  if (const std::size_t rest = contents.graphics.size() % recordBytes; rest != 0)
    faults.push_back(graphicFile + ": ends in " + CountOf(rest, "byte", "bytes") + " that are not a whole graphic (" +
                     std::to_string(recordBytes) + " bytes each)");

  const std::vector<std::string> records = SplitNameRecords(contents.names);
  // The division drops a partial graphic, which has had its own line above.
  const std::size_t graphics = contents.graphics.size() / recordBytes;
  if (!contents.namesMissing && records.size() != graphics) {
    std::string fault = nameFile + " holds " + CountOf(records.size(), "name", "names") + " but " + graphicFile + " " +
                        CountOf(graphics, "graphic", "graphics") + ": ";
    // With 12 names and 10 graphics the text speaks of the names after the 10th; with the counts
    // swapped, of the graphics after the 10th.
    fault += records.size() > graphics ? "the names after the " + Ordinal(graphics) + " have no picture and print blank"
                                       : "the graphics after the " + Ordinal(records.size()) + " can never be chosen";
    faults.push_back(fault);
  }

  for (std::size_t k = 0; k < records.size(); ++k) {
    const std::string& record = records[k];
    const std::string number = "#" + std::to_string(k + 1);
    // A hidden record gets this line only; whether its name is empty or holds a NUL no longer
    // matters.
    if (IsHiddenRecord(record)) {
      faults.push_back(number + " is hidden: its name starts with byte 26, so the chooser leaves its slot empty");
      continue;
    }
    if (NameKeyOf(record).empty())
      faults.push_back(number + " has an empty name: its slot shows blank and it cannot be chosen");
    else if (HasInnerNul(record))
      faults.push_back(number + " \"" + ShownName(record) + "\" has a NUL byte inside its name");
  }
  // RepeatedNames skips hidden and empty names, so no record is reported here on top of one of
  // those faults.
  for (const RepeatedName& repeat : RepeatedNames(records))
    faults.push_back(DescribeRepeat(records, repeat) + ": the wizard always loads #" + std::to_string(repeat.first + 1) +
                     ", so this one is never printed");

  const WizardView view = HowTheWizardSees(paths, true);
  if (!view.Found()) faults.push_back(graphicFile + ": " + DescribeView(view));
  return faults;
}

}  // namespace tagsmith::libtool
