/*
 * Judges whether the wizard's library search would list a given library, and gathers the reasons
 * when it would not. HowTheWizardSees looks at the file name first; a fault there ends the matter
 * with a suggestion from NameTheWizardFinds. Only a name without fault is taken on to
 * LookInFolder, which runs the program's own library search on the real folder, presented as a DOS
 * drive. DescribeView joins the result into one line.
 */
#include "libtool/Findability.h"

#include <algorithm>
#include <cctype>

#include "ports/DeviceError.h"
#include "host/HostDisk.h"
#include "core/LibrarySearch.h"
#include "core/SearchRules.h"
#include "core/StringTools.h"
#include "ports/Disk.h"

namespace fs = std::filesystem;

namespace tagsmith::libtool {
namespace {

constexpr std::string_view PrintShopStart = "GR";
constexpr std::string_view ShortNameSigns = "\"*+,/:;<=>?[\\]|";
constexpr std::size_t ShortBaseMax = 8;
constexpr auto SlotsPerKind = static_cast<std::size_t>(LibrariesPerKind);
constexpr char FolderDrive = 'C';
constexpr std::string_view EmptyBase = "LIBRARY";

// Expects a name that FitsShortName has refused. The first offending character decides the reason;
// when there is none, the lengths or the dots are at fault, as in LONGLIBRARY.DAT, and the last
// return says so.
std::string NameReason(const std::string& name) {
  for (char c : name) {
    const auto code = static_cast<unsigned char>(c);
    if (code == ' ') return "its name holds a blank, which a DOS 8.3 name cannot have";
    if (code < ' ' || code >= 127) return "its name holds a character that a DOS 8.3 name cannot have";
    if (ShortNameSigns.find(c) != std::string_view::npos)
      return std::string("its name holds \"") + c + "\", which a DOS 8.3 name cannot have";
  }
  return "its name is not of the DOS 8.3 form (up to 8 characters, a dot and up to 3), the only names the "
         "wizard's search sees";
}

// Adds at most one reason, since each finding returns or is the last one tested.
void LookInFolder(const LibraryPaths& paths, const std::string& upper, WizardView& view) {
  // A bare file name has an empty parent path, which stands for the current folder.
  const fs::path folder = paths.graphicFile.parent_path().empty() ? fs::path(".") : paths.graphicFile.parent_path();
  HostDisk disk({{FolderDrive, fs::absolute(folder)}}, FolderDrive);
  try {
    const std::string nameFile = NameFileNameFor(upper);
    // The free library is listed even without its name file, so for it a missing one is no reason
    // here.
    if (!paths.freeLibrary && !FileOpens(disk, FolderDrive, {}, nameFile)) {
      view.reasons.push_back("its name file " + paths.nameFile.filename().string() + " is missing or cannot be read");
      return;
    }
    const auto opened = HostDisk::EntryNamed(folder, upper);
    if (opened && opened->filename() != paths.graphicFile.filename()) {
      view.reasons.push_back("the folder also holds " + opened->filename().string() +
                             ", the same name but for case, and the wizard takes that one");
      return;
    }
    const std::vector<std::string> listed = ListedLibraries(disk, paths.kind);
    // Absence alone does not show that the table is full: with fewer than ten libraries listed,
    // something else kept this one out, and no reason is given.
    if (std::find(listed.begin(), listed.end(), upper) == listed.end() && listed.size() >= SlotsPerKind) {
      std::string names;
      for (const auto& name : listed) names += (names.empty() ? "" : ", ") + name;
      view.reasons.push_back(std::string("the wizard lists only ten ") + LayoutName(paths) +
                             " libraries of a folder, and this folder's first ten are " + names);
    }
  } catch (const DeviceError&) {
    // A folder that cannot be searched now says nothing about the name.
  }
}

}  // namespace

std::vector<std::string> ListedLibraries(Disk& disk, LibraryKind kind) {
  const LibrarySearch search = SearchLibraries(disk, FolderDrive, {});
  std::vector<std::string> listed;
  for (const FoundLibrary& library : kind == LibraryKind::PrintShop ? search.printShop : search.printMaster)
    listed.push_back(library.graphicFile);
  return listed;
}

WizardView HowTheWizardSees(const LibraryPaths& paths, bool lookInFolder) {
  WizardView view;
  const std::string name = paths.graphicFile.filename().string();
  const std::string upper = Upper(name);
  const bool shortName = FitsShortName(name);
  if (!shortName) view.reasons.push_back(NameReason(name));
  // Tested even when the 8.3 form has failed already, so "MY STARS.DAT" gets both reasons. The
  // free library is exempt from the GR rule.
  if (paths.kind == LibraryKind::PrintShop && !paths.freeLibrary && !MatchesSearchPattern(PrintShopPattern, upper))
    view.reasons.push_back("a Print Shop library is found only when its name begins with GR (gr*.dat)");
  if (!view.reasons.empty()) {
    view.suggestion = NameTheWizardFinds(paths.graphicFile);
    return view;
  }
  if (lookInFolder) LookInFolder(paths, upper, view);
  return view;
}

// Keeps letters, digits, "_" and "-", puts GR in front for a Print Shop library and cuts the base
// to 8 characters. There "my long stars 12.dat" goes through GRMYLONGSTARS12 to GRMYLO12.DAT.
std::string NameTheWizardFinds(const fs::path& graphicFile) {
  const std::string upper = Upper(graphicFile.filename().string());
  const bool printShop = LibraryKindOf(upper) == LibraryKind::PrintShop;
  std::string base;
  for (char c : Upper(graphicFile.stem().string()))
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') base.push_back(c);
  if (printShop && !base.starts_with(PrintShopStart)) base = std::string(PrintShopStart) + base;
  // Only a PrintMaster name can still be empty here, as a Print Shop one has at least its GR.
  if (base.empty()) base = EmptyBase;
  if (base.size() > ShortBaseMax) {
    // A number at the end tells libraries apart, so it is kept.
    std::size_t digits = 0;
    while (digits < base.size() && std::isdigit(static_cast<unsigned char>(base[base.size() - 1 - digits]))) ++digits;
    // At most 8 - 2 = 6 digits are kept, so that GR survives the cut: GR20240131 becomes GR240131.
    digits = std::min(digits, ShortBaseMax - PrintShopStart.size());
    base = base.substr(0, ShortBaseMax - digits) + base.substr(base.size() - digits);
  }
  return base + "." + std::string(printShop ? PrintShopGraphicEnding : PrintMasterGraphicEnding);
}

// Meant for a view that is not Found: the opening words are written even when there are no
// reasons. Faults of the folder carry no suggestion, so the last part is then left out.
std::string DescribeView(const WizardView& view) {
  std::string text = "the wizard would not list it: ";
  for (std::size_t k = 0; k < view.reasons.size(); ++k) text += (k ? "; " : "") + view.reasons[k];
  if (!view.suggestion.empty()) text += "; " + view.suggestion + " would be found";
  return text;
}

}  // namespace tagsmith::libtool
