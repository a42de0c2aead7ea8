/*
 * Reads a ZPL byte stream in one pass and draws the labels it prints into dot rows. DecodeZpl
 * steps from command to command; ExpandRows unpacks a download's compressed hex, which becomes a
 * Graphic kept under its name, and a later ^XG paints that graphic into the current label at the
 * last ^FO origin. Graphics outlive the format that used them, while ^XA starts the label state
 * afresh. A graphic must therefore be stored before it is recalled, and a label is handed over
 * only at ^XZ.
 */
#include "ZplDecode.h"

#include <cctype>
#include <cstdlib>
#include <map>

namespace tagsmith::testing {
namespace {

struct Graphic {
  int width = 0;  // dots
  std::vector<std::vector<bool>> rows;
};

// The -1 for any other character is also how ExpandRows tells digits from the rest.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The hex digits of a ~DG's rows, expanded; false on a character it does not know.
bool ExpandRows(const std::string& data, int bytesPerRow, int rowCount, std::vector<std::string>& rows, std::string& error) {
  const std::size_t digits = static_cast<std::size_t>(bytesPerRow) * 2;
  std::string row, previous;
  int repeat = 0;
  // Keeps the finished row in `previous`, so that a following ':' can repeat it.
  auto endRow = [&] {
    rows.push_back(row);
    previous = row;
    row.clear();
  };
  // Stops once rowCount rows are complete; data after that is not looked at.
  for (std::size_t k = 0; k < data.size() && static_cast<int>(rows.size()) < rowCount; ++k) {
    const char c = data[k];
    // Counts add up until a digit uses them: G to Y are 1 to 19, g to z are 20 to 400 in steps of
    // 20. So "gIF" is 20 + 3 = 23 times F.
    if (c >= 'G' && c <= 'Y') {
      repeat += c - 'G' + 1;
    } else if (c >= 'g' && c <= 'z') {
      repeat += (c - 'g' + 1) * 20;
    } else if (HexValue(c) >= 0) {
      // A repeat of 0 means no count was given, so the digit stands once.
      row.append(static_cast<std::size_t>(repeat == 0 ? 1 : repeat), static_cast<char>(std::toupper(c)));
      repeat = 0;
      // A run may fill a row but not spill into the next one.
      if (row.size() > digits) {
        error = "a row of " + std::to_string(row.size()) + " hex digits, not " + std::to_string(digits);
        return false;
      }
      if (row.size() == digits) endRow();
    } else if (c == ',' || c == '!') {
      // Digits already in the row stay: with 4 digits to a row, "A5," gives A500 and "A5!" gives
      // A5FF.
      row.resize(digits, c == ',' ? '0' : 'F');
      endRow();
    } else if (c == ':') {
      if (!row.empty()) {
        error = "':' within a row";
        return false;
      }
      row = previous;
      endRow();
    } else if (c == '\r' || c == '\n') {
    } else {
      error = std::string("unknown character in ~DG data: ") + c;
      return false;
    }
  }
  if (static_cast<int>(rows.size()) != rowCount) {
    error = "~DG held " + std::to_string(rows.size()) + " rows, not " + std::to_string(rowCount);
    return false;
  }
  return true;
}

// Empty fields count as 0 and keep their place: "30,,5" gives 30, 0, 5. The `<=` lets a trailing
// comma yield a last 0, and empty text gives a single 0.
std::vector<int> Numbers(const std::string& text) {
  std::vector<int> numbers;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t comma = text.find(',', at);
    const std::string part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    numbers.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return numbers;
}

}  // namespace

// On failure the labels finished so far are still returned. `error` is not cleared here, so the
// caller must pass it in empty to tell success from failure.
std::vector<ZplLabel> DecodeZpl(const std::string& bytes, std::string& error) {
  std::vector<ZplLabel> labels;
  std::map<std::string, Graphic> stored;
  bool inFormat = false, printsSomething = false;
  int originX = 0, originY = 0;
  ZplLabel current;
  std::size_t k = 0;
  // A command's parameters run to the next ^ or ~.
  auto parameters = [&](std::size_t from) {
    const std::size_t end = bytes.find_first_of("^~", from);
    return bytes.substr(from, end == std::string::npos ? std::string::npos : end - from);
  };
  while (k < bytes.size()) {
    const char c = bytes[k];
    if (c != '^' && c != '~') {
      // Each command takes the bytes up to the next ^ or ~ with it, so this is reached just for
      // bytes ahead of the first command.
      if (c != '\r' && c != '\n' && c != ' ' && !inFormat) {
        error = "byte " + std::to_string(k) + " outside a command";
        return labels;
      }
      ++k;
      continue;
    }
    if (k + 2 >= bytes.size() + 1) break;
    const std::string command = bytes.substr(k, 3);
    const std::string rest = parameters(k + 3);
    if (command == "~DG") {
      // ~DGR:NAME.GRF,total,bytesPerRow,DATA
      const std::size_t c1 = rest.find(','), c2 = rest.find(',', c1 + 1), c3 = rest.find(',', c2 + 1);
      if (c3 == std::string::npos) {
        error = "a ~DG without its sizes";
        return labels;
      }
      const std::string name = rest.substr(0, c1);
      const int total = std::atoi(rest.substr(c1 + 1, c2 - c1 - 1).c_str());
      const int perRow = std::atoi(rest.substr(c2 + 1, c3 - c2 - 1).c_str());
      // Testing perRow first keeps the remainder from dividing by zero.
      if (perRow <= 0 || total % perRow != 0) {
        error = "~DG of " + std::to_string(total) + " bytes in rows of " + std::to_string(perRow);
        return labels;
      }
      std::vector<std::string> rows;
      if (!ExpandRows(rest.substr(c3 + 1), perRow, total / perRow, rows, error)) return labels;
      Graphic graphic;
      graphic.width = perRow * 8;
      for (const std::string& hex : rows) {
        std::vector<bool> row;
        // The high bit is the leftmost dot: A is 1010, so black, white, black, white.
        for (char digit : hex)
          for (int bit = 3; bit >= 0; --bit) row.push_back((HexValue(digit) >> bit) & 1);
        graphic.rows.push_back(std::move(row));
      }
      stored[name] = std::move(graphic);
    } else if (command == "^XA") {
      inFormat = true;
      current = ZplLabel{};
      printsSomething = false;
      originX = originY = 0;
    } else if (command == "^ID") {
      stored.erase(rest.substr(0, rest.find_first_of("^~\r\n")));
    } else if (command == "^PO") {
      current.inverted = rest.starts_with("I");
    } else if (command == "^FO") {
      const auto at = Numbers(rest);
      originX = at.empty() ? 0 : at[0];
      originY = at.size() < 2 ? 0 : at[1];
    } else if (command == "^PQ") {
      current.quantity = std::atoi(rest.c_str());
    } else if (command == "^XG") {
      const std::string name = rest.substr(0, rest.find(','));
      const auto found = stored.find(name);
      if (found == stored.end()) {
        error = "^XG of " + name + ", never stored";
        return labels;
      }
      printsSomething = true;
      PrintedLabel& label = current.label;
      const Graphic& graphic = found->second;
      // The label grows to hold the graphic: 16 dots wide at x origin 30 needs a width of 46.
      label.width = std::max(label.width, originX + graphic.width);
      if (label.rows.size() < static_cast<std::size_t>(originY) + graphic.rows.size())
        label.rows.resize(static_cast<std::size_t>(originY) + graphic.rows.size());
      // Rows just added are empty and older ones may be narrower, so all are brought to the same
      // width before dots are set.
      for (auto& row : label.rows) row.resize(static_cast<std::size_t>(label.width), false);
      for (std::size_t y = 0; y < graphic.rows.size(); ++y)
        for (int x = 0; x < graphic.width; ++x)
          if (graphic.rows[y][static_cast<std::size_t>(x)])
            label.rows[static_cast<std::size_t>(originY) + y][static_cast<std::size_t>(originX + x)] = true;
    } else if (command == "^XZ") {
      if (!inFormat) {
        error = "^XZ without ^XA";
        return labels;
      }
      inFormat = false;
      // A format that prints nothing (one that only deletes the graphic) is no label.
      if (printsSomething) labels.push_back(std::move(current));
    }
    // Three bytes of command plus its parameters. Commands not handled above are passed over here
    // too.
    k += 3 + rest.size();
  }
  if (inFormat) error = "a format without its ^XZ";
  return labels;
}

}  // namespace tagsmith::testing
