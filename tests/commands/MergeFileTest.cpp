// Reading a CSV list: RFC 4180 fields, the header row, and what makes a file unusable.
#include "commands/MergeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <sstream>

#include <gtest/gtest.h>

#include "TempDir.h"

namespace tagsmith {
namespace {

// A record as "line1=..|graphic=..": only the values it gives, then its problem.
std::string Describe(const LabelRecord& record) {
  std::string text = std::to_string(record.number) + ":";
  for (std::size_t k = 0; k < record.lines.size(); ++k)
    if (record.lines[k]) text += " line" + std::to_string(k + 1) + "=[" + *record.lines[k] + "]";
  if (record.graphic) text += " graphic=[" + *record.graphic + "]";
  if (record.count) text += " count=[" + *record.count + "]";
  if (!record.problem.empty()) text += " problem=[" + record.problem + "]";
  return text;
}

struct Read {
  std::vector<std::string> records;
  std::string error;
};

Read ReadAll(MergeFile& file) {
  Read read;
  try {
    file.ForEach([&](const LabelRecord& record) {
      read.records.push_back(Describe(record));
      return true;
    });
  } catch (const InputError& error) {
    read.error = error.what();
  }
  return read;
}

TEST(MergeFile, FieldsAndHeadersAsRfc4180HasThem) {
  struct Case {
    std::string name;
    std::string csv;
    std::vector<std::string> records;
    std::string error;  // after "list.csv: "
  };
  const Case cases[] = {
      {"quotes, commas and line breaks inside fields",
       "line1,line2\n\"Smith, Ann\",\"She said \"\"hi\"\"\"\n\"two\nlines\",x\n",
       {"1: line1=[Smith, Ann] line2=[She said \"hi\"]", "2: line1=[two\nlines] line2=[x]"}, ""},
      {"blanks around fields are the fields' own", "line1\n  indented  \n", {"1: line1=[  indented  ]"}, ""},
      {"a missing column is left out", "line2,graphic\nb,STAR\n", {"1: line2=[b] graphic=[STAR]"}, ""},
      {"an extra column is not used", "line1,notes\na,call first\n", {"1: line1=[a]"}, ""},
      {"headers in any case and with blanks", " LINE1 ,Graphic,COUNT\na,STAR, 3 \n",
       {"1: line1=[a] graphic=[STAR] count=[3]"}, ""},
      {"empty graphic and count cells are left out", "line1,graphic,count\na,,\n,\" \",\n",
       {"1: line1=[a]", "2: line1=[]"}, ""},
      {"a byte order mark before the header", "\xEF\xBB\xBF\"line1\"\na\n", {"1: line1=[a]"}, ""},
      {"CR LF line ends", "line1,line2\r\na,b\r\nc,d\r\n", {"1: line1=[a] line2=[b]", "2: line1=[c] line2=[d]"}, ""},
      {"no line end after the last record", "line1\na", {"1: line1=[a]"}, ""},
      {"blank lines are no records", "line1\n\na\n\n\nb\n", {"1: line1=[a]", "2: line1=[b]"}, ""},
      {"rows of another length", "line1,line2\na\nb,c,d\n",
       {"1: line1=[a] problem=[1 field where the header row has 2]",
        "2: line1=[b] line2=[c] problem=[3 fields where the header row has 2]"}, ""},
      {"a header only", "line1,line2\n", {}, ""},
      {"an empty file", "", {}, "empty: the first row must name the columns (line1 to line4, graphic, count)"},
      {"only a byte order mark", "\xEF\xBB\xBF", {},
       "empty: the first row must name the columns (line1 to line4, graphic, count)"},
      {"data where the header should be", "Ann Smith,12 Main St\n", {},
       "the first row must name the columns (line1 to line4, graphic, count); it has 'Ann Smith', '12 Main St'"},
      {"a column named twice", "line1,Line1\n", {}, "the header row names the column line1 twice"},
      {"a quote that is never closed", "line1\n\"abc\n", {}, "record 1: a quoted field is not closed"},
      {"a stray quote", "line1\nok\n12\" ruler\n", {"1: line1=[ok]"},
       "record 2: a quote inside a field that does not start with one, or text after a closing quote "
       "(put the whole field in quotes and write each quote in it twice)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempDir dir;
    MergeFile file(dir.Write("list.csv", c.csv).string());
    const Read read = ReadAll(file);
    EXPECT_EQ(read.records, c.records);
    EXPECT_EQ(read.error, c.error.empty() ? "" : file.Name() + ": " + c.error);
  }
}

TEST(MergeFile, ColumnsItDoesNotUseAreNamed) {
  const testing::TempDir dir;
  MergeFile file(dir.Write("list.csv", "email,line1,phone\nx,a,y\n").string());
  ReadAll(file);
  EXPECT_EQ(file.UnusedColumns(), (std::vector<std::string>{"email", "phone"}));
  EXPECT_FALSE(file.HasGraphicColumn());
}

TEST(MergeFile, StandardInputIsCopiedSoThatItCanBeReadTwice) {
  std::istringstream input("line1,graphic\nfirst,STAR\nsecond,MOON\n");
  MergeFile file(std::string(StandardInputName), input);
  EXPECT_TRUE(input.eof()) << "read to its end once, at the start";
  EXPECT_EQ(file.Name(), "standard input");
  const std::vector<std::string> expected{"1: line1=[first] graphic=[STAR]", "2: line1=[second] graphic=[MOON]"};
  EXPECT_EQ(ReadAll(file).records, expected);
  EXPECT_EQ(ReadAll(file).records, expected);
}

TEST(MergeFile, AReaderCanStopEarly) {
  const testing::TempDir dir;
  MergeFile file(dir.Write("list.csv", "line1\na\nb\nc\n").string());
  std::vector<std::size_t> seen;
  file.ForEach([&](const LabelRecord& record) {
    seen.push_back(record.number);
    return record.number < 2;
  });
  EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2}));
}

TEST(MergeFile, AFieldThatSwallowsTheFileIsRefusedEarly) {
  // A quote left open turns the rest of a long file into one field.
  const testing::TempDir dir;
  std::string csv = "line1\n\"open\n";
  for (int k = 0; k < 20000; ++k) csv += "Some Name,Some Street 12\n";
  MergeFile file(dir.Write("list.csv", csv).string());
  const Read read = ReadAll(file);
  EXPECT_EQ(read.error, file.Name() + ": record 1: a field longer than 64 KiB (is a closing quote missing?)");
}

TEST(MergeFile, FilesThatCannotBeListsSayWhy) {
  const testing::TempDir dir;
  EXPECT_THROW(MergeFile((dir.path() / "none.csv").string()), InputError);
  try {
    MergeFile file(dir.path().string());
    ADD_FAILURE() << "a folder was taken";
  } catch (const InputError& error) {
    EXPECT_EQ(std::string(error.what()), dir.path().string() + ": is a folder, not a CSV file");
  }
}

}  // namespace
}  // namespace tagsmith
