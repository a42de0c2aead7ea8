#pragma once
// One record of a print: the values it gives, before any rule is applied.
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/LabelStream.h"

namespace tagsmith {

struct LabelRecord {
  std::size_t number = 1;  // counted from 1
  // Nothing: the record leaves the value out, and the option's value stands.
  std::array<std::optional<std::string>, LabelLineCount> lines;
  std::optional<std::string> graphic;
  std::optional<std::string> count;
  // Every field of the row, in the header's order (for options that name columns).
  std::vector<std::string> fields;
  // What is wrong with the record as a whole (its number of fields); empty when nothing.
  std::string problem;
};

// Records in order; every pass reads them afresh, so nothing of a long list is kept.
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  // Calls onRecord for each record until it returns false. Throws InputError when the
  // records cannot be read.
  virtual void ForEach(const std::function<bool(const LabelRecord&)>& onRecord) = 0;
};

// A problem with what the user gave, worded for the user.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace tagsmith
