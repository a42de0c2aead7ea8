#pragma once
// A library on the host: which two files make it, reading them whole, and replacing them
// so that a failure at any point leaves the library as it was.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/LibraryFormat.h"
#include "core/SearchRules.h"

namespace tagsmith::libtool {

// A failure the user can act on; the message is "FILE: reason".
class LibraryError : public std::runtime_error {
 public:
  LibraryError(const std::filesystem::path& subject, const std::string& reason)
      : std::runtime_error(subject.string() + ": " + reason) {}
  explicit LibraryError(const std::string& message) : std::runtime_error(message) {}
};

// Far beyond any real library; keeps a wrong file (a disk image, say) from being read whole.
inline constexpr std::uintmax_t MaxLibraryFileBytes = std::uintmax_t{256} << 20;

// Only A to Z change, as Upper in core/StringTools.h changes only a to z.
std::string LowerCase(std::string text);

// The entry of the folder that an open by this name takes: of the names equal to it
// without regard to case, the first in byte order.
std::optional<std::filesystem::path> EntryOpenedAs(const std::filesystem::path& folder, const std::string& name);

// A file read whole, or why not ("does not exist", "is not a file", "is larger than N MiB",
// "cannot be read: REASON"); only regular files are read, so a pipe or a device never hangs it.
struct SmallFile {
  std::string bytes;
  std::string refusal;  // empty when read
};
SmallFile ReadSmallFile(const std::filesystem::path& path, std::uintmax_t limit);

struct LibraryPaths {
  std::filesystem::path graphicFile;
  std::filesystem::path nameFile;
  LibraryKind kind = LibraryKind::PrintShop;
  bool freeLibrary = false;  // GLIFS.DAT, found by the wizard without its name file

  std::size_t RecordBytes() const { return kind == LibraryKind::PrintShop ? PrintShopRecordBytes : PrintMasterRecordBytes; }
};

// For a library to be made: the graphic file must end in .DAT or .SHP (in any case); the
// name file is beside it with the same base and NAM or SDR, in the case of the ending.
LibraryPaths PathsForNewLibrary(const std::filesystem::path& graphicFile);

// For a library that exists, named by either of its files: the partner is the entry of
// the folder whose name matches without regard to case, as the wizard takes it.
LibraryPaths LocateLibrary(const std::filesystem::path& given);

// "Print Shop", "Print Master" or "the free library".
std::string LayoutName(const LibraryPaths& paths);

struct LibraryContents {
  std::string names;     // the name file's bytes
  std::string graphics;  // the graphic file's bytes
  bool namesMissing = false;
};

// Both files whole. A missing name file reads as empty (and is flagged) when
// `missingNamesAllowed` or for the free library; otherwise it is an error.
LibraryContents ReadLibrary(const LibraryPaths& paths, bool missingNamesAllowed = false);

// Name record n (from 0) of the bytes: 16 bytes, fewer for a short last one.
std::vector<std::string> SplitNameRecords(const std::string& names);
// Graphic n as the wizard reads it: bytes the file does not have are blank.
GraphicBitmap BitmapAt(const std::string& graphics, LibraryKind kind, std::size_t n);
// A graphic record of the layout: Print Master records carry their lead and tail bytes.
std::string GraphicRecord(const GraphicBitmap& bitmap, LibraryKind kind);

// Refuses, before anything is written, a folder (or other non-file) where either file goes.
void CheckTargets(const LibraryPaths& paths);

// Replaces the files given (the graphic file, the name file or both) with new bytes.
// Each is written beside its target and synced; they are put in place one after the
// other, and if the second cannot be, the first is put back as it was. `beforePlacing`
// runs once both are written and none is in place yet (tests use it to make the
// placing fail).
void ReplaceLibraryFiles(const LibraryPaths& paths, const std::optional<std::string>& graphics,
                         const std::optional<std::string>& names, const std::function<void()>& beforePlacing = {});

}  // namespace tagsmith::libtool
