/*
 * Reads a CSV list of label records, row by row, as often as the caller asks. The constructor
 * settles on one descriptor that can be read at any offset: a regular file as it is, or an
 * unlinked temporary copy of standard input, a pipe or a list converted to UTF-8. ForEach then
 * feeds it in chunks to libcsv, whose callbacks collect rows in a ParseState; the first row goes
 * to TakeHeader, which maps columns, and later rows go through MakeRecord to the caller.
 * TakeHeader must have run before MakeRecord, which relies on the column numbers it stores in the
 * object.
 */
#include "commands/MergeFile.h"
#include "core/StringTools.h"

#include <csv.h>
#include <iconv.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace tagsmith {
namespace {

constexpr std::string_view StandardInputShown = "standard input";
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
// The index of a name is the index of its line in the record. Names are in lower case because
// TakeHeader lowers the header cell before comparing.
constexpr std::string_view LineColumnNames[LabelLineCount] = {"line1", "line2", "line3", "line4"};
constexpr std::string_view GraphicColumnName = "graphic";
constexpr std::string_view CountColumnName = "count";
constexpr std::string_view KnownColumnsText = "line1 to line4, graphic, count";
// mkstemp needs the six X at the end and overwrites them in its argument.
constexpr std::string_view TemporaryStem = "tagsmith-merge-XXXXXX";
constexpr std::size_t ChunkBytes = 16 * 1024;
// A field or a row this large is a quote gone astray, not an address: stop before it
// takes the memory a long list must not need.
constexpr std::size_t LongestField = 64 * 1024;
constexpr std::size_t MostFields = 1000;
constexpr std::string_view StrayQuoteText =
    "a quote inside a field that does not start with one, or text after a closing quote "
    "(put the whole field in quotes and write each quote in it twice)";
// CSV_STRICT makes a stray quote a parse error instead of text, and CSV_STRICT_FINI makes csv_fini
// fail when the input ends inside a quoted field.
constexpr unsigned char ParseOptions = CSV_STRICT | CSV_STRICT_FINI;

std::string ErrnoText(int error) { return std::strerror(error); }

// Every byte of the field is the field's own: blanks around it are kept, as RFC 4180 has it.
int NoSpaceCharacters(unsigned char) { return 0; }

// Filled by the callbacks while csv_parse or csv_fini runs. Each pass of ForEach has its own, so
// nested passes do not mix their rows.
struct ParseState {
  std::vector<std::string> row;
  std::vector<std::vector<std::string>> finished;  // rows completed in the current chunk
  bool tooManyFields = false;
};

void OnField(void* field, std::size_t length, void* data) {
  auto& state = *static_cast<ParseState*>(data);
  // Once 1000 fields are stored, the next one only sets the flag. The callback is called from C
  // code, so ForEach throws the error after csv_parse has returned.
  if (state.row.size() >= MostFields) {
    state.tooManyFields = true;
    return;
  }
  state.row.emplace_back(field ? static_cast<const char*>(field) : "", field ? length : 0);
}

void OnRowEnd(int, void* data) {
  auto& state = *static_cast<ParseState*>(data);
  state.finished.push_back(std::move(state.row));
  // A moved-from vector has no promised content, so it is cleared before the next row is
  // collected.
  state.row.clear();
}

// Ties csv_init to csv_free, so the parser's buffer is released when an error or the caller ends a
// pass early. Copying is barred because two copies would free the same buffer.
class Parser {
 public:
  Parser() {
    if (csv_init(&parser_, ParseOptions) != 0) throw InputError("cannot start the CSV parser");
    csv_set_space_func(&parser_, NoSpaceCharacters);
  }
  ~Parser() { csv_free(&parser_); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  csv_parser* get() { return &parser_; }

 private:
  csv_parser parser_{};
};

// write may take fewer bytes than offered, so the loop moves on by what was taken until nothing is
// left. A call interrupted by a signal is repeated.
void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw InputError("cannot keep a copy of the list in a temporary file: " + ErrnoText(errno));
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// A list that cannot be read twice (standard input, a pipe) goes to a file that
// disappears with the program.
UniqueFd TemporaryFileFor(const std::string& shown) {
  std::error_code ignored;
  // If no temporary folder is found the path is empty, and the pattern then names a file in the
  // current folder.
  std::string pattern = (std::filesystem::temp_directory_path(ignored) / TemporaryStem).string();
  UniqueFd copy(::mkstemp(pattern.data()));
  if (!copy) throw InputError("cannot make a temporary file for " + shown + ": " + ErrnoText(errno));
  ::unlink(pattern.c_str());
  return copy;
}

// The copy's file position is left at its end; readers use pread with their own offset, so no
// rewind is needed.
UniqueFd CopyToTemporaryFile(int inputFd, const std::string& shown) {
  UniqueFd copy = TemporaryFileFor(shown);
  std::array<char, ChunkBytes> buffer;
  for (;;) {
    const ssize_t n = ::read(inputFd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw InputError(shown + ": " + ErrnoText(errno));
    if (n == 0) break;
    WriteAll(copy.get(), buffer.data(), static_cast<std::size_t>(n));
  }
  return copy;
}

UniqueFd CopyToTemporaryFile(std::istream& input, const std::string& shown) {
  UniqueFd copy = TemporaryFileFor(shown);
  std::array<char, ChunkBytes> buffer;
  while (input) {
    // Cleared so that an errno left by an earlier call is not reported as the reason for a failed
    // read.
    errno = 0;
    input.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (input.bad()) throw InputError(shown + ": " + (errno != 0 ? ErrnoText(errno) : std::string("cannot be read")));
    // The last, short read sets the fail bit but gcount still tells what arrived: 20000 bytes come
    // as 16384 and then 3616, and the loop ends after the second is written.
    WriteAll(copy.get(), buffer.data(), static_cast<std::size_t>(input.gcount()));
  }
  return copy;
}

// The list in UTF-8, converted with iconv from the encoding the user named.
UniqueFd ConvertToUtf8(int inputFd, const std::string& encoding, const std::string& shown) {
  const iconv_t converter = ::iconv_open("UTF-8", encoding.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1))
    throw InputError("--encoding " + encoding + ": an encoding this system does not know ('iconv -l' lists them)");
  struct Closer {
    iconv_t converter;
    ~Closer() { ::iconv_close(converter); }
  } closer{converter};
  UniqueFd copy = TemporaryFileFor(shown);
  std::array<char, ChunkBytes> buffer;
  std::array<char, ChunkBytes * 4> converted;
  std::size_t kept = 0;  // bytes of a character cut at the end of a chunk
  off_t offset = 0;
  // Input bytes converted in earlier rounds, used to give the place of a bad byte counted from 1.
  // It trails offset by the kept bytes.
  std::uint64_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(inputFd, buffer.data() + kept, buffer.size() - kept, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw InputError(shown + ": " + ErrnoText(errno));
    offset += n;
    const std::size_t size = kept + static_cast<std::size_t>(n);
    if (size == 0) break;
    char* in = buffer.data();
    std::size_t inLeft = size;
    while (inLeft > 0) {
      char* out = converted.data();
      std::size_t outLeft = converted.size();
      const std::size_t result = ::iconv(converter, &in, &inLeft, &out, &outLeft);
      // iconv may stop after converting part of the input, so what it produced is written before
      // the result is looked at.
      WriteAll(copy.get(), converted.data(), converted.size() - outLeft);
      if (result != static_cast<std::size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      // At the end of the input (n is 0) no further chunk can complete the character, so the same
      // result falls through to the error.
      if (errno == EINVAL && n > 0) break;  // a character cut off: the next chunk completes it
      throw InputError(shown + ": byte " + std::to_string(at + static_cast<std::uint64_t>(in - buffer.data()) + 1) +
                       " is not " + encoding + " text");
    }
    at += static_cast<std::uint64_t>(size - inLeft);
    // The unfinished bytes move to the front and the next read lands behind them. If the last byte
    // of a 16384-byte chunk starts a character, kept is 1, at is 16383 and the next read asks for
    // 16383 bytes.
    std::copy(in, in + inLeft, buffer.data());
    kept = inLeft;
    if (n == 0) break;
  }
  return copy;
}

// The separator the header row uses most: ',' (also when none), ';' or TAB, outside quotes.
char DetectDelimiter(std::string_view text) {
  std::size_t commas = 0, semicolons = 0, tabs = 0;
  bool quoted = false;
  for (char c : text) {
    // A doubled quote inside a quoted field flips the state twice and so changes nothing. In
    // "a,b";c the comma is skipped and the semicolon wins 1 to 0.
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') break;
    commas += c == ',';
    semicolons += c == ';';
    tabs += c == '\t';
  }
  // A tie with commas goes to the comma; a tie between semicolons and tabs, both ahead of commas,
  // goes to the semicolon.
  if (semicolons > commas && semicolons >= tabs) return ';';
  if (tabs > commas && tabs > semicolons) return '\t';
  return ',';
}

}  // namespace

MergeFile::MergeFile(const std::string& path) : MergeFile(path, std::cin) {}

MergeFile::MergeFile(const std::string& path, std::istream& input, const MergeOptions& options)
    : anyColumns_(options.anyColumns), delimiter_(options.delimiter) {
  if (path == StandardInputName) {
    name_ = StandardInputShown;
    fd_ = CopyToTemporaryFile(input, name_);
  } else {
    name_ = path;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) throw InputError(path + ": " + ErrnoText(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw InputError(path + ": " + ErrnoText(errno));
    if (S_ISDIR(info.st_mode)) throw InputError(path + ": is a folder, not a CSV file");
    // pread does not work on a pipe, so whatever is not a regular file is copied first.
    fd_ = S_ISREG(info.st_mode) ? std::move(fd) : CopyToTemporaryFile(fd.get(), name_);
  }
  // Comes last because the conversion itself reads with pread and needs the descriptor settled
  // above.
  if (!options.encoding.empty()) fd_ = ConvertToUtf8(fd_.get(), options.encoding, name_);
}

void MergeFile::TakeHeader(const std::vector<std::string>& fields) {
  headerFields_ = fields.size();
  // Every pass reads the header again. Without this reset the second pass would find the slots
  // filled and report each column as named twice.
  for (int& column : lineColumns_) column = -1;
  graphicColumn_ = countColumn_ = -1;
  unused_.clear();
  bool any = false;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const std::string name = Lower(Trimmed(fields[k]));
    int* slot = nullptr;
    for (std::size_t line = 0; line < LabelLineCount; ++line)
      if (name == LineColumnNames[line]) slot = &lineColumns_[line];
    if (name == GraphicColumnName) slot = &graphicColumn_;
    if (name == CountColumnName) slot = &countColumn_;
    // An unknown column is remembered as it was written, not refused. The header line2,qty,count
    // gives line2 column 0, count column 2, and puts qty in unused_.
    if (!slot) {
      unused_.push_back(fields[k]);
      continue;
    }
    if (*slot >= 0) throw InputError(name_ + ": the header row names the column " + name + " twice");
    *slot = static_cast<int>(k);
    any = true;
  }
  header_ = fields;
  if (!any && !anyColumns_) {
    std::string found;
    for (const auto& field : fields) found += (found.empty() ? "'" : ", '") + field + "'";
    throw InputError(name_ + ": the first row must name the columns (" + std::string(KnownColumnsText) +
                     "); it has " + found);
  }
}

// A row of the wrong length still becomes a record, with the mismatch told in problem: 2 fields
// under a header of 3 gives "2 fields where the header row has 3". The cells are moved out of
// fields, so the full copy for anyColumns_ has to be made first.
LabelRecord MergeFile::MakeRecord(std::size_t number, std::vector<std::string>& fields) const {
  LabelRecord record;
  record.number = number;
  if (anyColumns_) record.fields = fields;
  if (fields.size() != headerFields_) {
    record.problem = std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields") +
                     " where the header row has " + std::to_string(headerFields_);
  }
  // Gives null for a column the header does not name (-1) or a short row does not reach; the
  // record then keeps its default there.
  auto field = [&](int column) -> std::string* {
    return column >= 0 && static_cast<std::size_t>(column) < fields.size() ? &fields[static_cast<std::size_t>(column)]
                                                                           : nullptr;
  };
  for (std::size_t line = 0; line < LabelLineCount; ++line)
    if (std::string* value = field(lineColumns_[line])) record.lines[line] = std::move(*value);
  // An empty graphic or count cell leaves the value to the option.
  if (std::string* value = field(graphicColumn_); value && !Trimmed(*value).empty()) record.graphic = std::move(*value);
  if (std::string* value = field(countColumn_); value && !Trimmed(*value).empty()) record.count = Trimmed(*value);
  return record;
}

void MergeFile::ForEach(const std::function<bool(const LabelRecord&)>& onRecord) {
  // Each pass reads from its own offset, so that a pass may run inside another (a spooler
  // given the whole job again while the list is being printed).
  off_t offset = 0;
  Parser parser;
  ParseState state;
  bool headerSeen = false;
  std::size_t number = 0;
  bool first = true;
  // Rows are handed on only between chunks, outside the parser's callbacks.
  auto handOn = [&]() -> bool {
    // The first row of the pass is the header and gets no number, so records count from 1. A false
    // from onRecord ends the whole pass without an error.
    for (auto& row : state.finished) {
      if (!headerSeen) {
        TakeHeader(row);
        headerSeen = true;
        continue;
      }
      if (!onRecord(MakeRecord(++number, row))) return false;
    }
    state.finished.clear();
    return true;
  };
  // number is the last record handed on, so the one in trouble is the next: after four records the
  // message says "record 5".
  auto where = [&] { return headerSeen ? "record " + std::to_string(number + 1) : std::string("the header row"); };
  std::array<char, ChunkBytes> buffer;
  for (;;) {
    const ssize_t n = ::pread(fd_.get(), buffer.data(), buffer.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw InputError(name_ + ": " + ErrnoText(errno));
    if (n == 0) break;
    offset += n;
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
    // Left in place, the mark would become part of the first column name, which would then match
    // no known name.
    if (first && chunk.starts_with(ByteOrderMark)) chunk.remove_prefix(ByteOrderMark.size());
    // The separator found is kept in the object, so later passes use it without looking again.
    if (first && delimiter_ == 0) delimiter_ = DetectDelimiter(chunk);
    if (first) csv_set_delim(parser.get(), static_cast<unsigned char>(delimiter_));
    first = false;
    const std::size_t taken = csv_parse(parser.get(), chunk.data(), chunk.size(), OnField, OnRowEnd, &state);
    const bool failed = taken != chunk.size();
    // Rows completed before the error are handed on first, which also brings number up to date for
    // the message.
    if (!handOn()) return;
    if (failed) {
      const int error = csv_error(parser.get());
      throw InputError(name_ + ": " + where() + ": " +
                       (error == CSV_EPARSE ? std::string(StrayQuoteText) : csv_strerror(error)));
    }
    if (state.tooManyFields) throw InputError(name_ + ": " + where() + ": more than " + std::to_string(MostFields) + " fields");
    if (csv_get_buffer_size(parser.get()) > LongestField)
      throw InputError(name_ + ": " + where() + ": a field longer than " + std::to_string(LongestField / 1024) +
                       " KiB (is a closing quote missing?)");
  }
  // Ends a last row that has no line break after it, so the rows must be handed on once more
  // afterwards.
  if (csv_fini(parser.get(), OnField, OnRowEnd, &state) != 0) {
    handOn();
    throw InputError(name_ + ": " + where() + ": a quoted field is not closed");
  }
  if (!handOn()) return;
  // Only a list without a single row gets here with no header; a header alone is accepted and
  // yields no records.
  if (!headerSeen)
    throw InputError(name_ + ": empty: the first row must name the columns (" + std::string(KnownColumnsText) + ")");
}

}  // namespace tagsmith
