#pragma once
// What LPrint's Zebra ZPL driver sends, decoded into the labels it would print.
#include <string>
#include <vector>

#include "PrinterApps.h"

namespace tagsmith::testing {

// One ^XA ... ^XZ format that prints: its label as printed (the stored graphics it recalls, at their
// ^FO origins; 1 = black) and its ^PQ count.
struct ZplLabel {
  PrintedLabel label;
  int quantity = 1;
  // ^POI: the printer turns the whole format half round as it prints; the label is kept
  // as the format draws it.
  bool inverted = false;
};

// Decodes ~DG downloads (ZPL-compressed hex: G..Y and g..z repeat counts, ',' zeros to
// the row's end, '!' ones to the row's end, ':' the row before) and ^XA ... ^XZ formats;
// status questions (~HQES, ~HS) and settings are passed over, ^ID deletes a graphic. `error` says where decoding failed.
std::vector<ZplLabel> DecodeZpl(const std::string& bytes, std::string& error);

}  // namespace tagsmith::testing
