#pragma once
// The environment a command runs with: the process's own, or one a test gives.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tagsmith {

class Environment {
 public:
  Environment() = default;
  explicit Environment(std::map<std::string, std::string, std::less<>> values) : values_(std::move(values)) {}
  // A copy of the process's environment as it is now.
  static Environment OfProcess();

  // Nothing when the variable is not set; a set variable may be empty.
  std::optional<std::string> Find(std::string_view name) const;
  // "" when not set.
  std::string Value(std::string_view name) const;
  bool Has(std::string_view name) const { return values_.find(name) != values_.end(); }
  void Set(std::string name, std::string value) { values_[std::move(name)] = std::move(value); }
  void Unset(std::string_view name);
  // "NAME=VALUE" each, as a started program gets them.
  std::vector<std::string> Entries() const;

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace tagsmith
