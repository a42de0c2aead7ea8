// LibraryDiscovery: fills the LibraryTable from the current directory and decides
// where the wizard goes: no library, exactly one, or a choice.
#include <string>
#include <vector>

#include "core/LibrarySearch.h"
#include "core/SearchRules.h"
#include "core/StringTools.h"
#include "wizard/Steps.h"

namespace tagsmith {
namespace {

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

// Fills a kind's slots from `first` on, without gaps, in the order the search found them.
void FillKind(WizardState& state, const std::vector<FoundLibrary>& found, std::size_t first) {
  for (std::size_t k = 0; k < found.size(); ++k) state.LibraryTable[first + k] = SlotText(found[k].graphicFile);
}

}  // namespace

Step LibraryDiscovery(Session& session) {
  WizardState& state = session.state;
  DirectoryServices& dirs = session.dirs;
  for (auto& slot : state.LibraryTable) slot = std::string(LibrarySlotWidth, ' ');
  state.LibraryAutoChosen = false;

  const LibrarySearch found = dirs.SearchLibraries();
  FillKind(state, found.printShop, 0);
  FillKind(state, found.printMaster, static_cast<std::size_t>(LibrariesPerKind));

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
