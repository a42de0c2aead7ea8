#pragma once
// A graphics library named on the command line: its graphic file, its name file, or
// a folder that holds exactly one library. Names are looked up the way the wizard
// looks up the name it showed; each bitmap is read and banded once per run.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/LibraryFormat.h"
#include "core/TransposeBands.h"
#include "ports/Disk.h"

namespace tagsmith {

struct LibraryFiles {
  std::filesystem::path folder;
  std::string graphicFile;  // upper case, as the wizard names it: GRSTAR.DAT
  std::string nameFile;     // GRSTAR.NAM
  LibraryKind kind = LibraryKind::PrintShop;
};

// The libraries of a folder as the wizard lists them, and those it leaves out for
// coming after the tenth of their kind. Throws InputError when the folder cannot be read.
struct FolderLibraries {
  std::vector<LibraryFiles> listed;
  std::vector<LibraryFiles> pastTheTenth;
};
FolderLibraries LibrariesIn(const std::filesystem::path& folder);
// The same through a Disk whose drive C is that folder.
FolderLibraries LibrariesIn(Disk& disk, const std::filesystem::path& folder);

// Throws InputError naming what is wrong with the path.
// What a file of the folder named `name` (without regard to case) is when it is there but
// not a regular file: "a FIFO", "a device", "a socket", "a folder"; nothing otherwise.
std::optional<std::string> NotRegularFile(const std::filesystem::path& folder, const std::string& name);

LibraryFiles LocateLibrary(const std::filesystem::path& path);

// A library's name as suggestions see it.
struct NameChoice {
  std::string key;    // its NameKey
  std::string shown;  // UTF-8, without its fill; empty for a name never offered (hidden)
};
// Up to `most` shown names, nearest to the given one first: a name that holds it as a
// word or a longer part, then by edit distance, without regard to case.
std::vector<std::string> ClosestNames(const std::vector<NameChoice>& names, std::string_view name, std::size_t most);

class PrintLibrary {
 public:
  // Reads the name file through; throws InputError when a file cannot be read.
  explicit PrintLibrary(const LibraryFiles& files);
  ~PrintLibrary();

  const LibraryFiles& Files() const { return files_; }
  // The record of the first name whose key equals the given name without its blanks.
  std::optional<std::int32_t> Find(std::string_view name) const;
  // Up to `most` shown names, nearest to the given one first.
  std::vector<std::string> ClosestNames(std::string_view name, std::size_t most) const;
  // The bands of graphic n; throws InputError when the graphic file cannot be read.
  const BandImage& Bands(std::int32_t n);

 private:
  using NameEntry = NameChoice;
  std::optional<std::int32_t> FindKey(const std::string& wanted) const;

  LibraryFiles files_;
  std::unique_ptr<Disk> disk_;
  std::unique_ptr<ReadableFile> graphicFile_;
  std::vector<NameEntry> names_;
  std::unordered_map<std::string, std::int32_t> firstByKey_;
  std::map<std::int32_t, BandImage> bands_;
};

}  // namespace tagsmith
