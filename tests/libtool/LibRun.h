#pragma once
// `tagsmith lib` run in the test's own process, its streams captured.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace tagsmith::testing {

struct LibRun {
  int status = -1;
  std::string out;
  std::string err;
};

// args without the leading "lib"; `input` is what standard input holds.
LibRun RunLib(const std::vector<std::string>& args, const std::string& input = "");

// The names of the entries of a folder.
std::set<std::string> EntriesOf(const std::filesystem::path& folder);

}  // namespace tagsmith::testing
