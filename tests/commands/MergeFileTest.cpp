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
  // The strings built here tell an absent value from an empty one: a line that is present but
  // blank shows as "line1=[]", while a column the list lacks adds nothing at all. The expected
  // values in the tables below depend on that difference.
  std::string text = std::to_string(record.number) + ":";
  for (std::size_t k = 0; k < record.lines.size(); ++k)
    if (record.lines[k]) text += " line" + std::to_string(k + 1) + "=[" + *record.lines[k] + "]";
  if (record.graphic) text += " graphic=[" + *record.graphic + "]";
  if (record.count) text += " count=[" + *record.count + "]";
  if (!record.problem.empty()) text += " problem=[" + record.problem + "]";
  return text;
}

// What one pass over a list gave. Records that arrived before a failure stay beside its message,
// and an empty error means that no InputError was thrown.
struct Read {
  std::vector<std::string> records;
  std::string error;
};

// Collects into an object declared outside the try block, so records delivered before the
// exception are kept. The stray quote case needs this: "ok" arrives as record 1 and only then does
// record 2 throw. An exception of another type is not caught and fails the test.
Read ReadAll(MergeFile& file) {
  Read read;
  try {
    file.ForEach([&](const LabelRecord& record) {
      read.records.push_back(Describe(record));
      // True asks for the next record; false would end the pass.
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
  // Some cases show two rules at once. In the header case a count of " 3 " loses its blanks, while
  // the indented line keeps its own. The byte order mark stands before a quoted header, so it must
  // go before quotes are looked for. Blank lines do not advance the numbering: "b" is record 2
  // although it stands on the sixth row. A row of the wrong length is still delivered, with its
  // problem noted, and reading goes on.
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
    // Built outside the try block in ReadAll, so a bad header must be reported by ForEach and not
    // by the constructor; an exception here would end the whole test.
    MergeFile file(dir.Write("list.csv", c.csv).string());
    const Read read = ReadAll(file);
    EXPECT_EQ(read.records, c.records);
    EXPECT_EQ(read.error, c.error.empty() ? "" : file.Name() + ": " + c.error);
  }
}

// The fields of every record, joined by "|".
std::vector<std::string> FieldsOf(MergeFile& file) {
  std::vector<std::string> rows;
  file.ForEach([&](const LabelRecord& record) {
    std::string row;
    // No bar goes before the first field. Characters that did not separate stay visible inside a
    // field: "1;2|3" is two fields, the first of them "1;2".
    for (std::size_t k = 0; k < record.fields.size(); ++k) row += (k ? "|" : "") + record.fields[k];
    rows.push_back(row);
    return true;
  });
  return rows;
}

TEST(MergeFile, TheSeparatorComesFromTheHeaderRowOrTheOption) {
  struct Case {
    std::string name;
    std::string csv;
    char forced;
    char delimiter;
    std::vector<std::string> rows;
  };
  // A forced value of 0 leaves the choice to the header row. Only that row counts: in the first
  // case the comma of "12 Main St, Apt 4" stands in a data row and stays in its field.
  const Case cases[] = {
      {"semicolons, as in much of Europe", "Name;Street\nAnn;12 Main St, Apt 4\n", 0, ';', {"Ann|12 Main St, Apt 4"}},
      {"tabs", "Name\tStreet\nAnn\t12 Main St\n", 0, '\t', {"Ann|12 Main St"}},
      {"as many commas as semicolons: commas", "a;b,c\n1;2,3\n", 0, ',', {"1;2|3"}},
      {"a separator inside quotes does not count", "\"x;y\",z\n1,2\n", 0, ',', {"1|2"}},
      {"--delimiter wins", "Name;Street,Town\nAnn;1,2\n", ',', ',', {"Ann;1|2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TempDir dir;
    std::istringstream none;
    // Headers such as Name and Street hold none of the known columns, which the default options in
    // the first test refuse. The options given here accept them.
    MergeFile file(dir.Write("list.csv", c.csv).string(), none, {c.forced, "", true});
    EXPECT_EQ(FieldsOf(file), c.rows);
    EXPECT_EQ(file.Delimiter(), c.delimiter);
  }
}

TEST(MergeFile, AnEncodingIsReadThroughIconv) {
  const testing::TempDir dir;
  std::istringstream none;
  // The single Latin-1 byte F6 must come out as the two UTF-8 bytes C3 B6.
  MergeFile latin1(dir.Write("latin1.csv", "Name\nBj\xF6rn\n").string(), none, {0, "LATIN1", true});
  EXPECT_EQ(FieldsOf(latin1), std::vector<std::string>{"Bj\xC3\xB6rn"});
  // UTF-16 over many chunks: characters cut at a chunk's end are put together again.
  std::string utf16 = "\xFF\xFE";
  std::string plain = "Name\n";
  for (int k = 0; k < 5000; ++k) plain += "\xC3\xA9t\xC3\xA9 " + std::to_string(k) + "\n";
  // Rewrites the UTF-8 text as little-endian UTF-16, in the byte order announced by the mark FF
  // FE. The characters used all lie below 0x100, so the second byte of each is zero. The result is
  // 87,792 bytes long.
  for (std::size_t k = 0; k < plain.size(); ++k) {
    unsigned code = static_cast<unsigned char>(plain[k]);
    // Joins a two-byte sequence into one code: for C3 A9, A9 & 3F is 29, and C0 | 29 gives E9. The
    // increment skips the second byte, which would otherwise be written again as a character.
    if (code == 0xC3) code = 0xC0 | (static_cast<unsigned char>(plain[++k]) & 0x3F);
    utf16 += static_cast<char>(code);
    utf16 += '\0';
  }
  MergeFile wide(dir.Write("utf16.csv", utf16).string(), none, {0, "UTF-16", true});
  const auto rows = FieldsOf(wide);
  // Must stop the test on a mismatch, because the next line reads element 4999.
  ASSERT_EQ(rows.size(), 5000u);
  EXPECT_EQ(rows[4999], "\xC3\xA9t\xC3\xA9 4999");
  try {
    // Unlike a bad header, an unknown encoding is refused by the constructor, so the failure below
    // is reached only if it was accepted.
    MergeFile unknown(dir.Write("x.csv", "Name\n").string(), none, {0, "NO-SUCH-CODE", true});
    ADD_FAILURE() << "an unknown encoding was taken";
  } catch (const InputError& error) {
    EXPECT_EQ(std::string(error.what()), "--encoding NO-SUCH-CODE: an encoding this system does not know ('iconv -l' lists them)");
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
  // The constructor has already drained the stream, so both passes below can only come from the
  // copy.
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
    // The record for which the callback returns false has already been seen: 1 gives true, 2 gives
    // false, and record 3 is not delivered.
    return record.number < 2;
  });
  EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2}));
}

TEST(MergeFile, AFieldThatSwallowsTheFileIsRefusedEarly) {
  // A quote left open turns the rest of a long file into one field.
  const testing::TempDir dir;
  std::string csv = "line1\n\"open\n";
  // Each row is 25 bytes, so the open field could grow to about 500,000 bytes. The limit of 65,536
  // is reached after some 2,600 rows, and the message differs from the one for a quote still open
  // at the end of the file.
  for (int k = 0; k < 20000; ++k) csv += "Some Name,Some Street 12\n";
  MergeFile file(dir.Write("list.csv", csv).string());
  const Read read = ReadAll(file);
  EXPECT_EQ(read.error, file.Name() + ": record 1: a field longer than 64 KiB (is a closing quote missing?)");
}

TEST(MergeFile, FilesThatCannotBeListsSayWhy) {
  const testing::TempDir dir;
  EXPECT_THROW(MergeFile((dir.path() / "none.csv").string()), InputError);
  try {
    // The constructor refuses a folder by itself, before any record is asked for.
    MergeFile file(dir.path().string());
    ADD_FAILURE() << "a folder was taken";
  } catch (const InputError& error) {
    EXPECT_EQ(std::string(error.what()), dir.path().string() + ": is a folder, not a CSV file");
  }
}

}  // namespace
}  // namespace tagsmith
