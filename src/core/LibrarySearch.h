#pragma once
// The library search: which libraries a directory holds, in the order and number the
// wizard's table takes them (the free library, then each kind's pattern in directory
// order, ten of a kind), and the matches it passes over, with the reason. The wizard,
// `tagsmith print`, `tagsmith lib` and `tagsmith doctor` all go by this one search.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/LibraryFormat.h"
#include "ports/Disk.h"

namespace tagsmith {

// Whether a file can be opened for reading. A file that is there but cannot be opened
// (no permission) counts as missing; a drive that does not answer still throws.
bool FileOpens(Disk& disk, char drive, const DirPath& dir, std::string_view name);

struct FoundLibrary {
  std::string graphicFile;  // as the directory reports it: GRSTAR.DAT
  std::string nameFile;     // GRSTAR.NAM; the free library's need not be there
  LibraryKind kind = LibraryKind::PrintShop;
  bool freeLibrary = false;
};

enum class PassOverReason {
  NoNameFile,    // the name file is missing or cannot be opened
  PastTheTenth,  // a library, but its kind's ten are already listed
};

struct PassedOver {
  std::string graphicFile;
  std::string nameFile;
  LibraryKind kind = LibraryKind::PrintShop;
  PassOverReason reason = PassOverReason::NoNameFile;
};

struct LibrarySearch {
  std::vector<FoundLibrary> printShop;    // up to ten, the free library first
  std::vector<FoundLibrary> printMaster;  // up to ten
  std::vector<PassedOver> passedOver;     // in the order the search met them
  // Print Shop libraries, then Print Master ones.
  std::vector<FoundLibrary> Listed() const;
};

// Runs one disk operation. A caller that retries a failed operation (the wizard's trap)
// passes its retry here, so a failure repeats only that operation.
using DiskOperationRunner = std::function<void(const std::function<void()>&)>;

struct LibrarySearchOptions {
  // Also tell the matches after a kind's tenth: a library (its name file listed beside
  // it, not opened, so the search stays linear) or a file without its name file. The
  // wizard does not look at them at all.
  bool tellPastTheTenth = false;
  DiskOperationRunner runDiskOperation;  // empty: each operation runs once
};

// Searches directory `dir` of `drive`. The directory is listed once to learn which name
// files are there, then once for each kind; a name file is opened only when the listing
// holds it.
LibrarySearch SearchLibraries(Disk& disk, char drive, const DirPath& dir, const LibrarySearchOptions& options = {});

}  // namespace tagsmith
