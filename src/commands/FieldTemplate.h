#pragma once
// A value of a print option that names columns of the list: "{Postcode} {City}". "{{" and
// "}}" are braces of the text itself. A column is the header's name as written, or failing
// that the same name in other case.
#include <string>
#include <string_view>
#include <vector>

namespace tagsmith {

class FieldTemplate {
 public:
  // True when the text holds a brace, so that it is a template and not a fixed value.
  static bool Names(std::string_view text);
  // Throws InputError naming `option`, the list's columns and the closest one.
  FieldTemplate(std::string_view text, const std::vector<std::string>& header, const std::string& option,
                const std::string& listName);
  std::string Expand(const std::vector<std::string>& fields) const;
  const std::vector<std::size_t>& Columns() const { return columns_; }

 private:
  struct Part {
    std::string text;
    std::size_t column = 0;
    bool isColumn = false;
  };
  std::vector<Part> parts_;
  std::vector<std::size_t> columns_;
};

}  // namespace tagsmith
