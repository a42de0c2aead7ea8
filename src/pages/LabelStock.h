#pragma once
// Sheets of labels for office printers: where each label of a stock lies on its sheet.
// A few stocks are built in; every rectangular stock of the gLabels template files can be
// named too, where they are installed.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tagsmith::pages {

// A grid of equal labels on the sheet; lengths in hundredths of a millimetre from the
// sheet's top left corner.
struct StockLayout {
  int across = 1, down = 1;
  double x0 = 0, y0 = 0;  // the first label's top left corner
  double dx = 0, dy = 0;  // from one label to the next
};

struct LabelStock {
  std::string name;         // what --stock takes: "letter-2x10", "avery-5161"
  std::string description;  // for the list of stocks
  // The sheet, by its PWG name (na_letter_8.5x11in); empty: any sheet the printer has,
  // the labels then in one column down its middle.
  std::string paper;
  double paperWidth = 0, paperLength = 0;
  double labelWidth = 0, labelHeight = 0;
  std::vector<StockLayout> layouts;
  bool AnySheet() const { return paper.empty(); }
  int Count() const;
};

// The stocks built in, in the order they are listed.
const std::vector<LabelStock>& BuiltInStocks();

// "Avery 5161" and "avery_5161" name the same stock: lower case, blanks and underscores
// as one dash.
std::string StockKey(const std::string& name);

// Where gLabels keeps its templates: libglabels-3.0/templates under each folder of
// XDG_DATA_DIRS (default /usr/local/share:/usr/share) that has one.
std::vector<std::filesystem::path> TemplateFolders();

// Every rectangular stock the template files of `folder` describe (a part that is the
// same as another, equiv=, takes that one's geometry). Files that cannot be read or
// parsed are passed over, each named in `problems`.
std::vector<LabelStock> LoadTemplateStocks(const std::filesystem::path& folder, std::vector<std::string>& problems);

// The stock of that name: built in, else from the template folders. Nothing, with the
// reason (and the names most like it) in `why`, when there is none.
std::optional<LabelStock> FindStock(const std::string& name, std::string& why);

// Every stock that can be named: the built-in ones, then the templates' by name.
std::vector<LabelStock> AllStocks(std::vector<std::string>& problems);

// A gLabels length ("4in", "0.15625in", "99.1mm", "1cm", "9pt", or a bare number of
// points) in hundredths of a millimetre.
std::optional<double> TemplateLength(const std::string& text);

}  // namespace tagsmith::pages
