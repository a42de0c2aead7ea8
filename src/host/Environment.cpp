/*
 * Copies the process's variables into a sorted map, from which the other methods answer. Set and
 * Unset change only that map, so the process itself does not notice them.
 */
#include "host/Environment.h"

extern char** environ;

namespace tagsmith {

Environment Environment::OfProcess() {
  Environment environment;
  // environ can itself be null, as after clearenv, so the array is tested as well as its entries.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    // The first of a name given twice is the one getenv finds.
    environment.values_.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return environment;
}

std::optional<std::string> Environment::Find(std::string_view name) const {
  const auto found = values_.find(name);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

std::string Environment::Value(std::string_view name) const { return Find(name).value_or(""); }

void Environment::Unset(std::string_view name) {
  const auto found = values_.find(name);
  if (found != values_.end()) values_.erase(found);
}

std::vector<std::string> Environment::Entries() const {
  std::vector<std::string> entries;
  entries.reserve(values_.size());
  // The map's order makes the entries come out sorted by name.
  for (const auto& [name, value] : values_) entries.push_back(name + "=" + value);
  return entries;
}

}  // namespace tagsmith
