#include "graphics/LibraryFile.h"
#include "wizard/services/DirectoryServices.h"

namespace tagsmith {

void LibraryFile::Open(std::string_view name) {
  Close();
  file_ = dirs_.OpenFile(name);
  position_ = 0;
}

std::uint32_t LibraryFile::Length() {
  return trap_.Run([&] { return Current().Length(); });
}

void LibraryFile::Seek(std::uint32_t offset) {
  trap_.Run([&] { Current().Seek(offset); });
  position_ = offset;
}

std::string LibraryFile::Read(std::size_t n) {
  // A read that failed part way may have moved the file on: its retry starts again
  // where the read began.
  bool retry = false;
  std::string data = trap_.Run([&] {
    if (retry) Current().Seek(position_);
    retry = true;
    return Current().Read(n);
  });
  position_ += static_cast<std::uint32_t>(data.size());
  return data;
}

}  // namespace tagsmith
