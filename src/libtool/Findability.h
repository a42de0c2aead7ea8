#pragma once
// Whether the wizard, started on a library's folder, would list the library, and if not,
// why not and under which name it would.
#include <filesystem>
#include <string>
#include <vector>

#include "libtool/LibraryFiles.h"
#include "ports/Disk.h"

namespace tagsmith::libtool {

struct WizardView {
  std::vector<std::string> reasons;  // empty when the wizard lists the library
  std::string suggestion;            // a name it would find, when the name is at fault
  bool Found() const { return reasons.empty(); }
};

// By the library's name alone (the 8.3 form, gr*.dat, *.shp) and, with `lookInFolder`, by
// what its folder holds: the name file, another file of the same name but for case, and
// the ten libraries of a kind that the wizard's table has room for.
WizardView HowTheWizardSees(const LibraryPaths& paths, bool lookInFolder);

// A name of the same kind, close to the given one, that the wizard's search finds.
std::string NameTheWizardFinds(const std::filesystem::path& graphicFile);

// The libraries of one kind the wizard's table takes from the folder that is drive C
// of `disk`, in its order. Throws DeviceError when the folder cannot be searched.
std::vector<std::string> ListedLibraries(Disk& disk, LibraryKind kind);

// One line: "the wizard would not list it: REASON; NAME would be found".
std::string DescribeView(const WizardView& view);

}  // namespace tagsmith::libtool
