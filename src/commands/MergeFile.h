#pragma once
// A list of labels in a CSV file (RFC 4180, read with libcsv). The first row names the
// columns: line1 to line4, graphic, count; each further row is one record. The file is
// read as a stream on every pass, never whole; standard input is first copied to a
// temporary file so that it can be read twice.
#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "commands/LabelRecord.h"
#include "host/UniqueFd.h"

namespace tagsmith {

inline constexpr std::string_view StandardInputName = "-";

struct MergeOptions {
  char delimiter = 0;        // 0: the header row's most frequent of ',', ';' and TAB
  std::string encoding;      // empty: UTF-8; otherwise an iconv name the file is read from
  bool anyColumns = false;   // the options name the columns: a header of other names is fine
};

class MergeFile final : public RecordSource {
 public:
  // `path` "-" reads `input` (standard input). Throws InputError.
  MergeFile(const std::string& path, std::istream& input, const MergeOptions& options = {});
  explicit MergeFile(const std::string& path);  // "-": std::cin

  void ForEach(const std::function<bool(const LabelRecord&)>& onRecord) override;

  // Known once a pass has read the header row.
  bool HasGraphicColumn() const { return graphicColumn_ >= 0; }
  bool HeaderRead() const { return headerFields_ > 0; }
  // The header's names that are no column of ours, as written.
  const std::vector<std::string>& UnusedColumns() const { return unused_; }
  const std::string& Name() const { return name_; }
  // The header row's names, as written; known once a pass has read it.
  const std::vector<std::string>& Header() const { return header_; }
  char Delimiter() const { return delimiter_; }

 private:
  void TakeHeader(const std::vector<std::string>& fields);
  LabelRecord MakeRecord(std::size_t number, std::vector<std::string>& fields) const;

  std::string name_;
  UniqueFd fd_;
  std::size_t headerFields_ = 0;
  int lineColumns_[LabelLineCount] = {-1, -1, -1, -1};
  int graphicColumn_ = -1;
  int countColumn_ = -1;
  std::vector<std::string> unused_;
  std::vector<std::string> header_;
  bool anyColumns_ = false;
  char delimiter_ = 0;
};

}  // namespace tagsmith
