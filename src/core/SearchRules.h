#pragma once
// What the wizard can reach: the drive letters its prompt takes, the 8.3 search pattern
// and the names under which the library search finds library files. The wizard's steps
// and `tagsmith doctor` both go by these.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ports/Disk.h"

namespace tagsmith {

// The drive prompt takes these letters and no others.
inline constexpr std::string_view DrivePromptLetters = "ABCDE";

// The free library, found without a name file of its own.
inline constexpr std::string_view FreeLibraryFile = "GLIFS.DAT";
inline constexpr std::string_view PrintShopPattern = "gr*.dat";
inline constexpr std::string_view PrintMasterPattern = "*.shp";
// What the library search asks for besides plain files: hidden, system and folder entries (22).
inline constexpr std::uint8_t LibrarySearchAttributes = AttrHidden | AttrSystem | AttrDirectory;
// Libraries of one kind the search lists; later matches are left out.
inline constexpr int LibrariesPerKind = 10;

// The 8.3 wildcard rule: both names taken as 8 + 3 blank-filled positions, upper case;
// "*" turns the rest of its part into "?", and "?" matches any character there.
bool MatchesSearchPattern(std::string_view pattern, std::string_view name);

// Hidden, system and subdirectory entries are reported only when the mask asks for them.
bool AttributesAdmitted(std::uint8_t entryAttributes, std::uint8_t mask);

}  // namespace tagsmith
