// LibraryDiscovery: fills the LibraryTable from the current directory and decides
// where the wizard goes: no library, exactly one, or a choice.
#include <string>
#include <unordered_set>

#include "core/LibraryFormat.h"
#include "core/SearchRules.h"
#include "core/StringTools.h"
#include "wizard/Steps.h"

namespace tagsmith {
namespace {

constexpr std::string_view FreeLibraryProbe = "glifS.dat";
constexpr std::string_view EveryName = "*.*";
constexpr std::size_t EndingLength = 3;

std::string SlotText(std::string_view name) {
  std::string field(name.substr(0, LibrarySlotWidth));
  field.resize(LibrarySlotWidth, ' ');
  return field;
}

bool IsEmptySlot(const std::string& slot) { return slot.find_first_not_of(' ') == std::string::npos; }

std::string WithoutTrailingBlanks(std::string text) {
  text.resize(static_cast<std::size_t>(TrimBlanks(text, TrimTrailing)));
  return text;
}

using NameSet = std::unordered_set<std::string>;

// The names of the directory's files (not folders), from one listing. A name file is
// tried only when the directory holds a file by its name: trying each one costs a read
// of the whole directory, which made a folder of thousands of graphic files without
// name files take minutes.
NameSet FileNames(DirectoryServices& dirs) {
  NameSet names;
  for (SearchResult result = dirs.FindFirst(EveryName, LibrarySearchAttributes); result == SearchFound;
       result = dirs.FindNext())
    if ((dirs.FoundAttributes() & AttrDirectory) == 0) names.insert(dirs.FoundName());
  return names;
}

// Fills the kind's ten slots from `first` on with the matches whose name file is
// there, in directory order; matches beyond the tenth are left out.
void FillKind(DirectoryServices& dirs, WizardState& state, const NameSet& files, std::string_view pattern,
              std::string_view nameEnding, int first, int filled) {
  for (SearchResult result = dirs.FindFirst(pattern, LibrarySearchAttributes); result == SearchFound;
       result = dirs.FindNext()) {
    if (filled >= LibrariesPerKind) continue;
    const std::string field = SlotText(dirs.FoundName());
    const std::string name = WithoutTrailingBlanks(field);
    if (name.size() < EndingLength) continue;
    const std::string nameFile = name.substr(0, name.size() - EndingLength) + std::string(nameEnding);
    if (files.contains(nameFile) && dirs.FileExists(nameFile))
      state.LibraryTable[static_cast<std::size_t>(first + filled++)] = field;
  }
}

}  // namespace

Step LibraryDiscovery(Session& session) {
  WizardState& state = session.state;
  DirectoryServices& dirs = session.dirs;
  for (auto& slot : state.LibraryTable) slot = std::string(LibrarySlotWidth, ' ');
  state.LibraryAutoChosen = false;

  int printShop = 0;
  if (dirs.FileExists(FreeLibraryProbe)) state.LibraryTable[static_cast<std::size_t>(printShop++)] = SlotText(FreeLibraryFile);
  const NameSet files = FileNames(dirs);
  FillKind(dirs, state, files, PrintShopPattern, PrintShopNameEnding, 0, printShop);
  FillKind(dirs, state, files, PrintMasterPattern, PrintMasterNameEnding, LibrariesPerKind, 0);

  const auto slot = [&](int number) -> const std::string& { return state.LibraryTable[static_cast<std::size_t>(number - 1)]; };
  bool allEmpty = true;
  for (const auto& s : state.LibraryTable) allEmpty = allEmpty && IsEmptySlot(s);
  if (allEmpty) return Step::NoLibrary;
  if (IsEmptySlot(slot(2)) && IsEmptySlot(slot(11))) {
    state.LibraryName = WithoutTrailingBlanks(slot(1));
    state.LibraryAutoChosen = true;
    return Step::GraphicChooser;
  }
  if (IsEmptySlot(slot(1)) && IsEmptySlot(slot(12))) {
    state.LibraryName = WithoutTrailingBlanks(slot(11));
    state.LibraryAutoChosen = true;
    return Step::GraphicChooser;
  }
  return Step::LibraryChooser;
}

}  // namespace tagsmith
