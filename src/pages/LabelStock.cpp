/*
 * Gathers the label sheets that can be printed on and finds one by name. FindStock tries the
 * built-in stocks first and reads template files when none of them matches. TemplateFolders says
 * where those files are, and LoadTemplateStocks runs them through expat with ParseFile, whose
 * handlers StartElement and EndElement collect raw templates in a shared Reading. The raw
 * templates are then checked, named with StockKey and turned into LabelStock values, with parts
 * that borrow another's geometry coming last. Lengths are hundredths of a millimetre from
 * TemplateLength onwards.
 */
#include "pages/LabelStock.h"

#include <cups/cups.h>
#include <expat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string_view>

#include "core/StringTools.h"
#include "pages/MediaChoice.h"

namespace tagsmith::pages {
namespace {

// Hundredths of a millimetre in one unit, so a length is written as a number times its unit: 8.5 *
// Inch is 21590. A point is 2540 / 72, about 35.28.
constexpr double Inch = 2540;
constexpr double Millimetre = 100;
constexpr double Point = Inch / 72;
constexpr const char* TemplateSubfolder = "libglabels-3.0/templates";
constexpr const char* DefaultDataFolders = "/usr/local/share:/usr/share";
constexpr const char* PaperSizesFile = "paper-sizes.xml";
constexpr const char* TemplateFileEnding = "-templates.xml";
constexpr std::size_t MostSuggestions = 3;
// A label must print at half its size or more, so no real sheet holds more than this.
constexpr int MostLabels = 10000;

constexpr double LetterWidth = 8.5 * Inch, LetterLength = 11 * Inch;
constexpr double A4Width = 210 * Millimetre, A4Length = 297 * Millimetre;
constexpr const char* Letter = "na_letter_8.5x11in";
constexpr const char* A4 = "iso_a4_210x297mm";

// Makes a stock with a single layout; an empty `paper` makes it one for any sheet.
LabelStock Stock(const char* name, const char* description, const char* paper, double width, double length,
                 double labelWidth, double labelHeight, StockLayout layout) {
  return LabelStock{name, description, paper, width, length, labelWidth, labelHeight, {layout}};
}

}  // namespace

// Adds up the grids of all layouts, so a sheet of 2 x 10 labels gives 20. For the strip it gives
// the 10 of its table entry, whatever sheet is used.
int LabelStock::Count() const {
  int count = 0;
  for (const StockLayout& layout : layouts) count += layout.across * layout.down;
  return count;
}

// The table is built at the first call and lives until the program ends, so the reference stays
// valid. The grids on a fixed sheet are centred, which is a way to check an entry: letter-2x10
// ends at 0.15625 + 4.1875 + 4 = 8.34375 in, leaving 0.15625 in on the right as on the left.
const std::vector<LabelStock>& BuiltInStocks() {
  // The geometry of every built-in stock, in one place. The strip's first label is
  // placed on the sheet it is printed on (centred); its x0 and y0 here are unused.
  static const std::vector<LabelStock> stocks{
      Stock("strip", "4 1/2 x 1 in labels in one column down the middle of any sheet, as many as it holds (10 on Letter)", "", 0, 0, 4.5 * Inch,
            1 * Inch, {1, 10, 0, 0, 0, 1 * Inch}),
      Stock("letter-2x10", "20 labels of 4 x 1 in on Letter, 2 across, 10 down", Letter, LetterWidth, LetterLength,
            4 * Inch, 1 * Inch, {2, 10, 0.15625 * Inch, 0.5 * Inch, 4.1875 * Inch, 1 * Inch}),
      Stock("letter-3x10", "30 labels of 2 5/8 x 1 in on Letter, 3 across, 10 down", Letter, LetterWidth,
            LetterLength, 2.625 * Inch, 1 * Inch, {3, 10, 0.15625 * Inch, 0.5 * Inch, 2.78125 * Inch, 1 * Inch}),
      Stock("letter-2x7", "14 labels of 4 x 1 1/3 in on Letter, 2 across, 7 down", Letter, LetterWidth, LetterLength,
            4 * Inch, 4 * Inch / 3, {2, 7, 0.15625 * Inch, 2.5 * Inch / 3, 4.1875 * Inch, 4 * Inch / 3}),
      Stock("a4-2x8", "16 labels of 99.1 x 33.9 mm on A4, 2 across, 8 down", A4, A4Width, A4Length,
            99.1 * Millimetre, 33.9 * Millimetre,
            {2, 8, 4.65 * Millimetre, 12.9 * Millimetre, 101.6 * Millimetre, 33.9 * Millimetre}),
      Stock("a4-3x7", "21 labels of 63.5 x 38.1 mm on A4, 3 across, 7 down", A4, A4Width, A4Length,
            63.5 * Millimetre, 38.1 * Millimetre,
            {3, 7, 7.21 * Millimetre, 15.15 * Millimetre, 66.04 * Millimetre, 38.1 * Millimetre}),
  };
  return stocks;
}

// A separator is remembered in `gap` and written when the next ordinary character comes. Runs
// therefore give one dash and trailing separators give none: " Big  Label-" becomes "big-label".
std::string StockKey(const std::string& name) {
  std::string key;
  bool gap = false;
  for (const char c : name) {
    if (c == ' ' || c == '_' || c == '\t' || c == '-') {
      // Stays false while the key is empty, so a name cannot start with a dash.
      gap = !key.empty();
      continue;
    }
    if (gap) key += '-';
    gap = false;
    // The cast is needed because std::tolower is undefined for a negative char, as bytes outside
    // ASCII may be.
    key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return key;
}

// Cuts off blanks, then a known unit, and reads what is left as the number: "0.15625in" gives
// 396.875 and a bare "72" gives 2540. A blank between number and unit is refused. Zero and
// negative lengths are accepted, so callers that need a positive one check for it.
std::optional<double> TemplateLength(const std::string& text) {
  struct Unit {
    std::string_view suffix;
    double size;
  };
  static constexpr Unit Units[] = {{"in", Inch}, {"mm", Millimetre}, {"cm", 10 * Millimetre}, {"pt", Point},
                                   {"pc", 12 * Point}};
  std::string_view number = text;
  while (!number.empty() && std::isspace(static_cast<unsigned char>(number.back()))) number.remove_suffix(1);
  while (!number.empty() && std::isspace(static_cast<unsigned char>(number.front()))) number.remove_prefix(1);
  double unit = Point;
  for (const Unit& u : Units)
    if (number.ends_with(u.suffix)) {
      unit = u.size;
      number.remove_suffix(u.suffix.size());
      break;
    }
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // The number must use up the whole text, which refuses units missing from the table, such as
  // "4ft". from_chars also reads "inf" and "nan", and a large value can overflow when multiplied,
  // hence the test for a finite product.
  if (number.empty() || error != std::errc{} || end != number.data() + number.size() || !std::isfinite(value * unit))
    return std::nullopt;
  return value * unit;
}

std::vector<std::filesystem::path> TemplateFolders() {
  const char* setting = std::getenv("XDG_DATA_DIRS");
  // A variable that is set but empty counts as unset.
  const std::string folders = setting && *setting ? setting : DefaultDataFolders;
  std::vector<std::filesystem::path> found;
  std::size_t start = 0;
  while (start <= folders.size()) {
    // Without a further colon, find gives npos and the minimum makes it the end of the text.
    // `start` then becomes size + 1, which ends the loop after the last folder.
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::string folder = folders.substr(start, end - start);
    std::error_code error;
    // With the error code passed in, a folder that cannot be examined counts as missing instead of
    // throwing.
    if (!folder.empty() && std::filesystem::is_directory(std::filesystem::path(folder) / TemplateSubfolder, error))
      found.push_back(std::filesystem::path(folder) / TemplateSubfolder);
    start = end + 1;
  }
  return found;
}

namespace {

using Attributes = std::map<std::string, std::string, std::less<>>;

struct Paper {
  double width = 0, length = 0;
};

// One Template element as the handlers found it, sound or not. The flags are weighed in
// LoadTemplateStocks, since a shape or layout that rules the template out may come late in the
// element.
struct Template {
  Attributes attributes;
  bool rectangular = false;
  bool other = false;  // any label shape but a rectangle
  double labelWidth = 0, labelHeight = 0;
  std::vector<StockLayout> layouts;
  // A label size or layout that cannot be used; reported as a problem if the template is otherwise
  // a plain rectangle.
  bool broken = false;
};

// What one file holds: paper sizes and templates, with their attributes as written.
struct Reading {
  std::map<std::string, Paper> papers;
  std::vector<Template> templates;
  int labelDepth = 0;  // inside a Label-rectangle
  bool inTemplate = false;
};

// A missing attribute reads as an empty text, so callers treat missing and empty alike.
std::string Value(const Attributes& attributes, std::string_view name) {
  const auto found = attributes.find(name);
  return found == attributes.end() ? std::string() : found->second;
}

// Takes a text that is a whole number from end to end: "10" gives 10, while "10.0" and an empty
// text give nothing. The sign is not checked here.
std::optional<int> Whole(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Called by expat at each opening tag; `pairs` holds names and values in turn and ends with a
// null. What is inside a template goes to the last entry of `templates`, which the Template tag
// has added.
void XMLCALL StartElement(void* data, const XML_Char* name, const XML_Char** pairs) {
  auto& reading = *static_cast<Reading*>(data);
  Attributes attributes;
  for (int k = 0; pairs[k] && pairs[k + 1]; k += 2) attributes.emplace(pairs[k], pairs[k + 1]);
  const std::string_view element = name;
  if (element == "Paper-size") {
    const auto width = TemplateLength(Value(attributes, "width"));
    const auto length = TemplateLength(Value(attributes, "height"));
    // A paper with an unreadable size is left out, so a template that names it falls back on its
    // own width and height.
    if (width && length) reading.papers[Value(attributes, "id")] = {*width, *length};
  } else if (element == "Template") {
    Template t;
    t.attributes = std::move(attributes);
    reading.templates.push_back(std::move(t));
    reading.inTemplate = true;
  } else if (!reading.inTemplate) {
    return;
  } else if (element == "Label-rectangle") {
    Template& t = reading.templates.back();
    // Returning before the depth is raised keeps the layouts of a second rectangle that follows
    // the first from being read as the first one's.
    if (t.rectangular || t.other) {
      t.other = true;  // two label shapes on one sheet: not a grid of one label
      return;
    }
    const auto width = TemplateLength(Value(attributes, "width"));
    const auto height = TemplateLength(Value(attributes, "height"));
    if (!width || !height || *width <= 0 || *height <= 0) t.broken = true;
    else t.labelWidth = *width, t.labelHeight = *height;
    // Set for a broken label too: LoadTemplateStocks passes over templates without a rectangle
    // silently, and this one should be reported.
    t.rectangular = true;
    ++reading.labelDepth;
  } else if (element.starts_with("Label-")) {
    reading.templates.back().other = true;
  } else if (element == "Layout" && reading.labelDepth > 0) {
    Template& t = reading.templates.back();
    const auto across = Whole(Value(attributes, "nx"));
    const auto down = Whole(Value(attributes, "ny"));
    const auto x0 = TemplateLength(Value(attributes, "x0"));
    const auto y0 = TemplateLength(Value(attributes, "y0"));
    // A missing step counts as 0, which suits a single column or row. The other four values have
    // no default, and a layout without one of them is broken.
    const auto dx = TemplateLength(Value(attributes, "dx").empty() ? "0" : Value(attributes, "dx"));
    const auto dy = TemplateLength(Value(attributes, "dy").empty() ? "0" : Value(attributes, "dy"));
    // With at most 100 each way, one layout has at most 100 x 100 = 10000 labels, which is just
    // MostLabels. The sum below catches several layouts that pass the limit together.
    if (!across || !down || *across < 1 || *down < 1 || *across > 100 || *down > 100 || !x0 || !y0 || !dx || !dy) {
      t.broken = true;
      return;
    }
    t.layouts.push_back({*across, *down, *x0, *y0, *dx, *dy});
    int count = 0;
    for (const StockLayout& layout : t.layouts) count += layout.across * layout.down;
    if (count > MostLabels) t.broken = true;
  }
}

// The depth test matches the early return in StartElement: a second rectangle closes without
// having been counted, and the depth must not fall below zero.
void XMLCALL EndElement(void* data, const XML_Char* name) {
  auto& reading = *static_cast<Reading*>(data);
  const std::string_view element = name;
  if (element == "Template") reading.inTemplate = false;
  else if (element == "Label-rectangle" && reading.labelDepth > 0) --reading.labelDepth;
}

// Feeds the file to expat in pieces of 64 KiB, while the handlers fill `reading`. On failure
// `reading` keeps what was read before the error, so the caller must decide whether to use it.
bool ParseFile(const std::filesystem::path& path, Reading& reading, std::string& problem) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    problem = path.string() + ": cannot be read";
    return false;
  }
  // Owned by a unique_ptr so that the parser is freed on each of the returns below.
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr),
                                                                                         &XML_ParserFree);
  if (!parser) {
    problem = path.string() + ": out of memory";
    return false;
  }
  XML_SetUserData(parser.get(), &reading);
  XML_SetElementHandler(parser.get(), StartElement, EndElement);
  std::vector<char> buffer(1 << 16);
  for (;;) {
    file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto got = file.gcount();
    // A read that falls short sets the stream's fail state, which marks the last piece. A file of
    // exactly 65536 bytes gives one full piece, then an empty last one; expat needs that final
    // call to notice a document that breaks off.
    const bool last = !file;
    if (file.bad()) {
      problem = path.string() + ": cannot be read";
      return false;
    }
    if (XML_Parse(parser.get(), buffer.data(), static_cast<int>(got), last) == XML_STATUS_ERROR) {
      problem = path.string() + ":" + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ": " +
                XML_ErrorString(XML_GetErrorCode(parser.get()));
      return false;
    }
    if (last) return true;
  }
}

// Adding 0.5 rounds to the nearest hundredth, as libcups takes whole numbers. If libcups gives no
// name, one is made from the size, such as custom_100.00x150.00mm.
std::string PaperName(double width, double length) {
  const pwg_media_t* media = pwgMediaForSize(static_cast<int>(width + 0.5), static_cast<int>(length + 0.5));
  if (media && media->pwg) return media->pwg;
  char name[64];
  std::snprintf(name, sizeof name, "custom_%.2fx%.2fmm", width / Millimetre, length / Millimetre);
  return name;
}

// Every label of the stock on its sheet, its centre at least: a template whose labels lie
// off it would have them printed nowhere. One that only reaches past an edge is printed
// in part, as one that reaches into the printer's margins.
bool LabelsOnSheet(const LabelStock& stock) {
  // Only the first and last label are tested, as the others lie between them. The minimum and
  // maximum allow for a negative step. Across letter-2x10 the centres run from 5476.875 to
  // 16113.125, within the sheet's 21590.
  const auto centresOn = [](double first, double last, double size, double length) {
    const double from = std::min(first, last) + size / 2, to = std::max(first, last) + size / 2;
    return from >= 0 && to <= length;
  };
  for (const StockLayout& layout : stock.layouts)
    if (!centresOn(layout.x0, layout.x0 + (layout.across - 1) * layout.dx, stock.labelWidth, stock.paperWidth) ||
        !centresOn(layout.y0, layout.y0 + (layout.down - 1) * layout.dy, stock.labelHeight, stock.paperLength))
      return false;
  return true;
}

std::string Millimetres(double hundredths) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", hundredths / Millimetre);
  return text;
}

}  // namespace

// Works in two passes: stocks with their own geometry first, then the `equiv` parts that copy one,
// so a part may refer to another that comes later or in another file.
std::vector<LabelStock> LoadTemplateStocks(const std::filesystem::path& folder, std::vector<std::string>& problems) {
  Reading reading;
  std::string problem;
  std::error_code error;
  // A missing paper size file is no problem in itself, as a template can give its own sheet size.
  if (std::filesystem::exists(folder / PaperSizesFile, error) && !ParseFile(folder / PaperSizesFile, reading, problem))
    problems.push_back(problem);
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.path().filename().string().ends_with(TemplateFileEnding)) files.push_back(entry.path());
  // The order of a directory listing is not defined. Sorting fixes which template wins when two
  // files use the same name.
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    // A Reading for this file alone, so that one which fails half way leaves none of its templates
    // behind.
    Reading one;
    one.papers = reading.papers;
    if (!ParseFile(file, one, problem)) {
      problems.push_back(problem);
      continue;
    }
    for (auto& t : one.templates) reading.templates.push_back(std::move(t));
  }

  std::vector<LabelStock> stocks;
  std::set<std::string> names;
  std::map<std::string, std::size_t> byName;  // brand and part -> its stock
  std::vector<const Template*> equivalents;
  for (const Template& t : reading.templates) {
    const std::string brand = Value(t.attributes, "brand");
    const std::string part = Value(t.attributes, "part");
    if (part.empty()) continue;
    // Tested before the shape, because such a part needs no label of its own. The pointers stay
    // valid since `reading.templates` no longer changes.
    if (!Value(t.attributes, "equiv").empty()) {
      equivalents.push_back(&t);
      continue;
    }
    if (!t.rectangular || t.other) continue;
    if (t.broken) {
      problems.push_back(brand + " " + part + ": its label or layout is not one the program can print (passed over)");
      continue;
    }
    if (t.layouts.empty()) continue;
    LabelStock stock;
    stock.name = StockKey(brand + " " + part);
    const std::string size = Value(t.attributes, "size");
    if (const auto paper = reading.papers.find(size); paper != reading.papers.end()) {
      stock.paperWidth = paper->second.width;
      stock.paperLength = paper->second.length;
    } else {
      const auto width = TemplateLength(Value(t.attributes, "width"));
      const auto length = TemplateLength(Value(t.attributes, "height"));
      if (!width || !length || *width <= 0 || *length <= 0) continue;  // a roll, or a size not known
      stock.paperWidth = *width;
      stock.paperLength = *length;
    }
    if (stock.paperWidth > LargestMediaSide || stock.paperLength > LargestMediaSide) {
      problems.push_back(brand + " " + part + ": its sheet is larger than 50in either way (passed over)");
      continue;
    }
    stock.paper = PaperName(stock.paperWidth, stock.paperLength);
    stock.labelWidth = t.labelWidth;
    stock.labelHeight = t.labelHeight;
    stock.layouts = t.layouts;
    if (!LabelsOnSheet(stock)) {
      problems.push_back(brand + " " + part + ": its labels lie off its sheet (passed over)");
      continue;
    }
    const std::string about = Value(t.attributes, "_description");
    stock.description = brand + " " + part + (about.empty() ? "" : " " + about) + ": " +
                        std::to_string(stock.Count()) + " labels of " + Millimetres(stock.labelWidth) + " x " +
                        Millimetres(stock.labelHeight) + " mm on " + (size == "Other" ? stock.paper : size);
    // The first stock of a name is kept and later ones are dropped.
    if (!names.insert(stock.name).second) continue;
    // Taken before the push_back, so the size is the index the new stock will get.
    byName[stock.name] = stocks.size();
    stocks.push_back(std::move(stock));
  }
  for (const Template* t : equivalents) {
    const std::string brand = Value(t->attributes, "brand");
    // The other part is looked up under the same brand, among the stocks of the first pass. An
    // `equiv` that names another `equiv` part, or one passed over, finds nothing and is dropped.
    const auto same = byName.find(StockKey(brand + " " + Value(t->attributes, "equiv")));
    if (same == byName.end()) continue;
    // A copy, since the push_back below may move the elements of `stocks`.
    LabelStock stock = stocks[same->second];
    const std::string part = Value(t->attributes, "part");
    stock.name = StockKey(brand + " " + part);
    stock.description = brand + " " + part + ", as " + stocks[same->second].description;
    if (names.insert(stock.name).second) stocks.push_back(std::move(stock));
  }
  return stocks;
}

// Names already taken win: a built-in stock hides a template stock of the same name, and an
// earlier folder hides a later one. Only the template stocks are sorted, so the built-in ones keep
// their order.
std::vector<LabelStock> AllStocks(std::vector<std::string>& problems) {
  std::vector<LabelStock> all = BuiltInStocks();
  std::set<std::string> names;
  for (const LabelStock& stock : all) names.insert(stock.name);
  std::vector<LabelStock> found;
  for (const auto& folder : TemplateFolders())
    for (LabelStock& stock : LoadTemplateStocks(folder, problems))
      if (names.insert(stock.name).second) found.push_back(std::move(stock));
  std::sort(found.begin(), found.end(), [](const LabelStock& a, const LabelStock& b) { return a.name < b.name; });
  all.insert(all.end(), found.begin(), found.end());
  return all;
}

// Looks through the built-in stocks first, which saves reading the template files for them.
// Problems met in those files are not passed on to the caller.
std::optional<LabelStock> FindStock(const std::string& name, std::string& why) {
  const std::string key = StockKey(name);
  for (const LabelStock& stock : BuiltInStocks())
    if (stock.name == key) return stock;
  std::vector<std::string> problems;
  const std::vector<LabelStock> all = AllStocks(problems);
  for (const LabelStock& stock : all)
    if (stock.name == key) return stock;
  std::vector<std::pair<std::size_t, std::string>> near;
  for (const LabelStock& stock : all) near.emplace_back(EditDistance(key, stock.name), stock.name);
  // A stable sort keeps the list's order among equally near names, so built-in ones come first.
  std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  why = "no label stock is called " + name;
  std::string suggestions;
  // The allowed distance grows with the key: up to 3 for 10 characters, and 2 for 5. As the names
  // are sorted by distance, the loop can stop at the first one too far off.
  for (std::size_t k = 0; k < near.size() && k < MostSuggestions && near[k].first <= std::max<std::size_t>(2, key.size() / 3); ++k)
    suggestions += (suggestions.empty() ? "" : ", ") + near[k].second;
  if (!suggestions.empty()) why += " (did you mean " + suggestions + "?)";
  return std::nullopt;
}

}  // namespace tagsmith::pages
