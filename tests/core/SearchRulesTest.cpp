// The 8.3 wildcard rule and the attribute mask of the directory search.
#include <gtest/gtest.h>

#include "core/SearchRules.h"

namespace tagsmith {
namespace {

TEST(SearchPattern, EightDotThreeWildcards) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"gr*.dat", "GR.DAT", true},      {"gr*.dat", "GRAPHIC1.DAT", true}, {"gr*.dat", "GR12.DAT", true},
      {"gr*.dat", "XGR.DAT", false},    {"gr*.dat", "GRAPHIC1.DA", false}, {"gr*.dat", "GR", false},
      {"*.shp", "PARTY.SHP", true},     {"*.shp", "PARTY.SDR", false},     {"*.shp", ".SHP", true},
      {"*.*", "ANY", true},             {"*", "NOEXT", true},              {"*", "A.B", false},
      {"?.DAT", "A.DAT", true},         {"?.DAT", "AB.DAT", false},        {"A?.DAT", "A.DAT", true},
      {"GLIFS.DAT", "glifs.dat", true}, {"GLIFS.DAT", "GLIFS.DAX", false},  {"G*S.DAT", "GX.DAT", true},
      {"ABCDEFGHIJ.DAT", "ABCDEFGH.DAT", true},  // the name part holds 8 positions
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesSearchPattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

TEST(SearchPattern, AttributeMask) {
  const struct {
    std::uint8_t entry, mask;
    bool reported;
  } cases[] = {
      {0, 0, true},  {AttrReadOnly | AttrArchive, 0, true}, {AttrHidden, 0, false}, {AttrSystem, 0, false},
      {AttrDirectory, 0, false}, {AttrHidden, 22, true},    {AttrSystem, 22, true}, {AttrDirectory, 22, true},
      {AttrHidden | AttrDirectory, AttrDirectory, false},   {AttrHidden | AttrDirectory, 22, true},
  };
  for (const auto& c : cases) EXPECT_EQ(AttributesAdmitted(c.entry, c.mask), c.reported) << int(c.entry) << "/" << int(c.mask);
}

}  // namespace
}  // namespace tagsmith
