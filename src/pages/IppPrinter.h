#pragma once
// A page printer reached through libcups: an IPP printer (ipp://, ipps://) or a CUPS
// queue (cups:QUEUE, cups: for the default). Each label of the stream is a page, made and
// sent as the stream is written: one job a run in PWG raster or PDF, one job a page in
// PNG (one picture a document).
#include <memory>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pages/MediaChoice.h"
#include "pages/PageDocument.h"
#include "pages/PrinterState.h"
#include "ports/PagePrinter.h"

namespace tagsmith::pages {

// What Get-Printer-Attributes said.
struct PrinterFacts {
  std::string makeAndModel;
  std::vector<std::string> formats;                // document-format-supported
  std::vector<std::pair<int, int>> resolutions;    // for PWG raster, dpi across x down
  std::vector<std::pair<int, int>> printerResolutions;  // printer-resolution-supported, for PDF and PNG
  std::vector<std::string> rasterTypes;            // pwg-raster-document-type-supported
  std::vector<Media> ready;                        // what the printer has ready, best source first
  std::string readyFrom;                           // the attribute the ready media came from
  std::vector<Media> known;                        // media-col-database, for sizes and margins
  PrinterReport report;
  // A CUPS class: each member's name and ready media. The ready media above are then
  // those every member has ready, so that a job fits whichever member prints it.
  struct Member {
    std::string name;
    std::vector<Media> ready;
  };
  std::vector<Member> members;
};

// A class's facts from its members': the first member's, with only the media that every
// member has ready (each with the widest margins any member has for it).
PrinterFacts PoolFacts(const std::vector<std::pair<std::string, PrinterFacts>>& members);

// How a page is made for this printer.
struct PagePlan {
  PageFormat format = PageFormat::PwgRaster;
  std::string rasterType;  // PWG raster: black_1 or sgray_8
  int xDpi = 0, yDpi = 0;
  Placement placement;
  DocumentSetup Document() const { return {format, rasterType, xDpi, yDpi, placement.media}; }
};

// The plan for these facts, or nothing with the reason in `why`. The format is the first
// the printer lists of PWG raster, PDF and PNG; the resolution its finest up to 600 dpi
// for that format, 300 dpi when it lists none.
std::optional<PagePlan> PlanPages(const PrinterFacts& facts, const std::optional<std::string>& media, std::string& why);

// The facts of a Get-Printer-Attributes response, from its bytes as IPP sends them;
// nothing when they are no IPP message.
std::optional<PrinterFacts> FactsFromMessage(std::span<const std::uint8_t> message);

// True for a target this module prints to.
bool IsPageTarget(const std::string& target);

// Asks the printer (connects, Get-Printer-Attributes); throws DeviceError 68 when it
// cannot be reached or found.
PrinterFacts QueryPrinter(const PagePrinterRequest& request);

std::unique_ptr<PrinterConnection> OpenPagePrinter(const PagePrinterRequest& request);

// For `tagsmith doctor`: make and model, state and reasons, formats, resolutions, ready
// media, and which media and scale a label would get.
PagePrinterReport DescribePagePrinter(const PagePrinterRequest& request);

// The CUPS destinations of the server libcups finds: the default's name ("" when there
// is none), then every destination's name.
std::vector<std::string> ListCupsDestinations();

}  // namespace tagsmith::pages
