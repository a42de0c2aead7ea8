/*
 * Makes a uniquely named directory under the system's temporary folder, fills it on request and
 * deletes it with the object; files are written and read in binary mode, so line endings stay as
 * given.
 */
#include "TempDir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tagsmith::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tagsmith-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so afterwards pattern holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::Write(const std::string& relative, const std::string& content) const {
  auto file = path_ / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << content;
  return file;
}

std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tagsmith::testing
