#include "pages/IppPrinter.h"

#include <cups/cups.h>
#include <cups/raster.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <thread>

#include "core/StringTools.h"
#include "pages/LabelPager.h"
#include "pages/PageRaster.h"
#include "pages/SheetLayout.h"
#include "render/DotOutput.h"
#include "render/StreamInterpreter.h"

namespace tagsmith::pages {
namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

constexpr std::string_view CupsScheme = "cups:";
constexpr Millis WaitSlice{100};
constexpr Millis JobPoll{200};
// How often the printer is asked about itself while pages stream out.
constexpr Millis StateCheckInterval{500};
constexpr double WaitSliceSeconds = 0.1;
constexpr int MaxDpi = 600;
// Above this a listed resolution counts as a slip too. One above MaxDpi is taken only
// when nothing up to MaxDpi is listed: pages at a resolution the printer does not list
// come out at the wrong size.
constexpr int MaxListedDpi = 1200;
// Below this a listed resolution is a slip: a label a few pixels long.
constexpr int LeastDpi = 24;
// For a printer that lists no resolution it could have (none from LeastDpi to MaxListedDpi).
constexpr int DefaultDpi = 300;
constexpr std::size_t MostJobsAtOnce = 16;
constexpr const char* JobTitle = "tagsmith labels";
constexpr const char* MessagePrefix = "printer: ";
// The order form is a few kilobytes; a text document past this is no form.
constexpr std::size_t MaxTextDocument = 1 << 20;

const char* const PrinterAttributes[] = {
    "printer-make-and-model", "document-format-supported", "pwg-raster-document-resolution-supported",
    "pwg-raster-document-type-supported", "printer-resolution-supported", "media-col-ready", "media-ready",
    "media-col-default", "media-default", "media-supported", "media-col-database", "media-left-margin-supported",
    "media-right-margin-supported", "media-top-margin-supported", "media-bottom-margin-supported", "printer-state",
    "printer-state-reasons", "printer-state-message", "printer-is-accepting-jobs", "member-uris", "member-names"};
const char* const StateAttributes[] = {"printer-state", "printer-state-reasons", "printer-state-message",
                                       "printer-is-accepting-jobs"};
const char* const JobAttributes[] = {"job-state", "job-state-reasons", "job-impressions-completed",
                                     "job-state-message"};

[[noreturn]] void Unavailable(const std::string& what) { throw DeviceError(ErrorDeviceUnavailable, MessagePrefix + what); }

// Holds the server's own status message: shown as printer text.
std::string LastError() {
  const char* text = cupsLastErrorString();
  return text ? PrinterText(text) : "unknown error";
}

struct IppDeleter {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

// As the printer sent them: for values that are sent back, never shown as they are.
std::vector<std::string> RawStrings(ipp_t* ipp, const char* name) {
  std::vector<std::string> values;
  ipp_attribute_t* attribute = ippFindAttribute(ipp, name, IPP_TAG_ZERO);
  for (int k = 0; attribute && k < ippGetCount(attribute); ++k)
    if (const char* value = ippGetString(attribute, k, nullptr)) values.emplace_back(value);
  return values;
}

// As they may be shown.
std::vector<std::string> Strings(ipp_t* ipp, const char* name) {
  std::vector<std::string> values;
  ipp_attribute_t* attribute = ippFindAttribute(ipp, name, IPP_TAG_ZERO);
  for (int k = 0; attribute && k < ippGetCount(attribute); ++k) {
    const char* value = ippGetString(attribute, k, nullptr);
    if (value) values.push_back(PrinterText(value));
  }
  return values;
}

std::optional<int> Integer(ipp_t* ipp, const char* name) {
  ipp_attribute_t* attribute = ippFindAttribute(ipp, name, IPP_TAG_ZERO);
  if (!attribute || ippGetCount(attribute) < 1) return std::nullopt;
  const ipp_tag_t tag = ippGetValueTag(attribute);
  if (tag != IPP_TAG_INTEGER && tag != IPP_TAG_ENUM) return std::nullopt;
  return ippGetInteger(attribute, 0);
}

// The widest margin the printer lists on a side: a label placed inside it is never cut.
int WidestMargin(ipp_t* ipp, const char* name) {
  ipp_attribute_t* attribute = ippFindAttribute(ipp, name, IPP_TAG_INTEGER);
  int widest = 0;
  for (int k = 0; attribute && k < ippGetCount(attribute); ++k) widest = std::max(widest, ippGetInteger(attribute, k));
  return widest;
}

struct Margins {
  int left = 0, right = 0, top = 0, bottom = 0;
};

std::optional<Media> MediaFromCollection(ipp_t* collection, const Margins& fallback) {
  Media media;
  ipp_attribute_t* size = ippFindAttribute(collection, "media-size", IPP_TAG_BEGIN_COLLECTION);
  if (!size) return std::nullopt;
  ipp_t* dimensions = ippGetCollection(size, 0);
  const auto width = Integer(dimensions, "x-dimension");
  const auto length = Integer(dimensions, "y-dimension");
  if (!width || !length) return std::nullopt;  // a range (a roll) is no size
  media.width = *width;
  media.length = *length;
  const std::vector<std::string> names = Strings(collection, "media-size-name");
  if (!names.empty()) {
    media.name = names.front();
  } else if (const pwg_media_t* known = pwgMediaForSize(media.width, media.length)) {
    media.name = known->pwg;
  } else {
    media.name = "custom_" + std::to_string(media.width) + "x" + std::to_string(media.length);
  }
  // A margin below 0 would put the label off the page.
  media.left = std::max(0, Integer(collection, "media-left-margin").value_or(fallback.left));
  media.right = std::max(0, Integer(collection, "media-right-margin").value_or(fallback.right));
  media.top = std::max(0, Integer(collection, "media-top-margin").value_or(fallback.top));
  media.bottom = std::max(0, Integer(collection, "media-bottom-margin").value_or(fallback.bottom));
  return media;
}

std::vector<Media> CollectionList(ipp_t* ipp, const char* name, const Margins& fallback) {
  std::vector<Media> list;
  ipp_attribute_t* attribute = ippFindAttribute(ipp, name, IPP_TAG_BEGIN_COLLECTION);
  for (int k = 0; attribute && k < ippGetCount(attribute); ++k)
    if (auto media = MediaFromCollection(ippGetCollection(attribute, k), fallback)) list.push_back(*media);
  return list;
}

// Media named by keyword: the size from the name, the margins from the database entry
// of that name, else the printer's widest.
std::vector<Media> NamedList(ipp_t* ipp, const char* name, const std::vector<Media>& known, const Margins& fallback) {
  std::vector<Media> list;
  for (const std::string& keyword : Strings(ipp, name)) {
    auto entry = std::find_if(known.begin(), known.end(), [&](const Media& m) { return m.name == keyword; });
    if (entry != known.end()) {
      list.push_back(*entry);
      continue;
    }
    std::optional<Media> media = MediaFromName(keyword);
    if (!media) {
      if (const pwg_media_t* pwg = pwgMediaForPWG(keyword.c_str()); pwg && pwg->width > 0) {
        media = Media{keyword, pwg->width, pwg->length};
      } else if (const pwg_media_t* legacy = pwgMediaForLegacy(keyword.c_str()); legacy && legacy->width > 0) {
        media = Media{keyword, legacy->width, legacy->length};
      }
    }
    if (!media) continue;
    media->left = fallback.left;
    media->right = fallback.right;
    media->top = fallback.top;
    media->bottom = fallback.bottom;
    list.push_back(*media);
  }
  return list;
}

PrinterReport ReportFrom(ipp_t* response) {
  PrinterReport report;
  report.state = static_cast<PrinterStateValue>(Integer(response, "printer-state").value_or(3));
  report.reasons = Strings(response, "printer-state-reasons");
  const auto message = Strings(response, "printer-state-message");
  if (!message.empty()) report.message = message.front();
  if (ipp_attribute_t* accepting = ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
    report.acceptingJobs = ippGetBoolean(accepting, 0) != 0;
  return report;
}

PrinterFacts FactsFrom(ipp_t* response) {
  PrinterFacts facts;
  const auto model = Strings(response, "printer-make-and-model");
  if (!model.empty()) facts.makeAndModel = model.front();
  facts.formats = Strings(response, "document-format-supported");
  facts.rasterTypes = Strings(response, "pwg-raster-document-type-supported");
  auto resolutions = [&](const char* name) {
    std::vector<std::pair<int, int>> list;
    ipp_attribute_t* attribute = ippFindAttribute(response, name, IPP_TAG_RESOLUTION);
    for (int k = 0; attribute && k < ippGetCount(attribute); ++k) {
      ipp_res_t units;
      int y = 0;
      const int x = ippGetResolution(attribute, k, &y, &units);
      const auto perInch = [units](int value) {
        const long long dpi = units == IPP_RES_PER_CM ? value * 254LL / 100 : value;
        return static_cast<int>(std::clamp<long long>(dpi, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
      };
      list.emplace_back(perInch(x), perInch(y));
    }
    return list;
  };
  facts.printerResolutions = resolutions("printer-resolution-supported");
  facts.resolutions = resolutions("pwg-raster-document-resolution-supported");
  if (facts.resolutions.empty()) facts.resolutions = facts.printerResolutions;
  const Margins fallback{WidestMargin(response, "media-left-margin-supported"),
                         WidestMargin(response, "media-right-margin-supported"),
                         WidestMargin(response, "media-top-margin-supported"),
                         WidestMargin(response, "media-bottom-margin-supported")};
  facts.known = CollectionList(response, "media-col-database", fallback);
  struct Source {
    const char* name;
    bool collection;
  };
  for (const Source& source : {Source{"media-col-ready", true}, Source{"media-ready", false},
                               Source{"media-col-default", true}, Source{"media-default", false},
                               Source{"media-supported", false}}) {
    facts.ready = source.collection ? CollectionList(response, source.name, fallback)
                                    : NamedList(response, source.name, facts.known, fallback);
    if (!facts.ready.empty()) {
      facts.readyFrom = source.name;
      break;
    }
  }
  facts.report = ReportFrom(response);
  return facts;
}

using WaitCheck = std::shared_ptr<const std::function<void()>>;

// Every wait on a printer's connection: the quit key stays live, and a printer that
// neither takes nor sends a byte for the no-progress limit is given up on, so that one
// that stops answering halfway through an answer cannot hang the program.
class WaitWatch {
 public:
  WaitWatch(Millis limit, WaitCheck check) : limit_(limit), check_(std::move(check)) {}
  void Install(http_t* http) { httpSetTimeout(http, WaitSliceSeconds, &WaitWatch::Waited, this); }
  // The quit key pressed during a wait that was given up for it.
  // Then also when the last wait was given up: a printer that stopped answering.
  void ThrowIfQuit(const std::string& target) {
    if (quit_) {
      auto quit = quit_;
      quit_ = nullptr;
      std::rethrow_exception(quit);
    }
    if (gaveUp_) {
      gaveUp_ = false;
      Unavailable(target + ": the printer stopped answering (nothing for " +
                  std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit_).count()) + " s)");
    }
  }

 private:
  // Called by libcups after each slice in which nothing moved; 0 gives up.
  static int Waited(http_t*, void* context) {
    auto& self = *static_cast<WaitWatch*>(context);
    const auto now = Clock::now();
    // A call long after the last one: bytes moved in between, and this is a new wait.
    if (now - self.lastCall_ > 2 * WaitSlice) self.waitStart_ = now - WaitSlice;
    self.lastCall_ = now;
    if (!self.quitSeen_ && self.check_ && *self.check_) {
      try {
        (*self.check_)();
      } catch (...) {
        // Seen once: what follows (the job's cancel) is waited for, within the limit.
        self.quit_ = std::current_exception();
        self.quitSeen_ = true;
        return 0;
      }
    }
    if (now - self.waitStart_ < self.limit_) return 1;
    self.gaveUp_ = true;
    return 0;
  }

  Millis limit_;
  WaitCheck check_;
  std::exception_ptr quit_;
  bool quitSeen_ = false;
  bool gaveUp_ = false;
  Clock::time_point waitStart_{}, lastCall_{};
};

class Destination {
 public:
  Destination(const std::string& target, Millis limit, WaitCheck check)
      : target_(PrinterText(WithoutPassword(target))), watch_(limit, std::move(check)) {
    if (target.starts_with(CupsScheme)) {
      const std::string queue = target.substr(CupsScheme.size());
      dest_ = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.empty() ? nullptr : queue.c_str(), nullptr);
      if (!dest_)
        Unavailable(queue.empty() ? "no default CUPS destination (" + LastError() + ")"
                                  : "CUPS has no queue " + PrinterText(queue) + " (" + LastError() + ")");
      // The queue is then talked to as the IPP printer its server makes of it: the same
      // job and state operations as for any IPP printer.
      const char* uri = cupsGetOption("printer-uri-supported", dest_->num_options, dest_->options);
      if (!uri) Unavailable("CUPS gives no address for the queue " + PrinterText(dest_->name));
      cups_dest_t* direct = cupsGetDestWithURI(dest_->name, uri);
      cupsFreeDests(1, dest_);
      dest_ = direct;
      if (!dest_) Unavailable(target_ + ": " + LastError());
    } else {
      dest_ = cupsGetDestWithURI(nullptr, target.c_str());
      if (!dest_) Unavailable(target_ + ": " + LastError());
    }
    // A destination made from an address keeps it as its device-uri.
    const char* uri = cupsGetOption("printer-uri-supported", dest_->num_options, dest_->options);
    if (!uri) uri = cupsGetOption("device-uri", dest_->num_options, dest_->options);
    printerUri_ = uri ? uri : target;
  }
  ~Destination() {
    if (info_) cupsFreeDestInfo(info_);
    if (dest_) cupsFreeDests(1, dest_);
  }
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;

  cups_dest_t* Dest() const { return dest_; }
  const std::string& PrinterUri() const { return printerUri_; }
  // The target as messages name it: never with its password.
  const std::string& Target() const { return target_; }

  // A new connection to the printer (or the CUPS server that holds the queue).
  http_t* Connect(Millis limit, std::string& resource) {
    char path[1024] = "";
    http_t* http = cupsConnectDest(dest_, CUPS_DEST_FLAGS_DEVICE, static_cast<int>(limit.count()), nullptr, path,
                                   sizeof path, nullptr, nullptr);
    if (!http) Unavailable(target_ + ": cannot connect (" + LastError() + ")");
    watch_.Install(http);
    resource = path;
    return http;
  }

  void ThrowIfQuit() const { watch_.ThrowIfQuit(target_); }

  cups_dinfo_t* Info(http_t* http) {
    if (!info_) info_ = cupsCopyDestInfo(http, dest_);
    ThrowIfQuit();
    if (!info_) Unavailable(target_ + ": " + LastError());
    return info_;
  }

 private:
  std::string target_;
  cups_dest_t* dest_ = nullptr;
  cups_dinfo_t* info_ = nullptr;
  std::string printerUri_;
  mutable WaitWatch watch_;
};

struct HttpCloser {
  void operator()(http_t* http) const { httpClose(http); }
};
using HttpPtr = std::unique_ptr<http_t, HttpCloser>;

IppPtr Ask(const Destination& dest, http_t* http, const std::string& resource, ipp_t* request) {
  IppPtr response(cupsDoRequest(http, request, resource.c_str()));
  dest.ThrowIfQuit();
  return response;
}

IppPtr GetPrinterAttributes(const Destination& dest, http_t* http, const std::string& printerUri,
                            const std::string& resource, const char* const* names, int count) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", count, nullptr, names);
  return Ask(dest, http, resource, request);
}

IppPtr GetPrinterAttributes(http_t* http, const Destination& dest, const std::string& resource,
                            const char* const* names, int count) {
  return GetPrinterAttributes(dest, http, dest.PrinterUri(), resource, names, count);
}

// What the printer has and takes, and its state. A CUPS class (a pool of printers) lists
// no media or formats of its own: those come from its members, the state is the class's.
PrinterFacts AskPrinterFacts(http_t* http, const Destination& dest, const std::string& resource) {
  IppPtr response = GetPrinterAttributes(http, dest, resource, PrinterAttributes, static_cast<int>(std::size(PrinterAttributes)));
  if (!response) Unavailable(dest.Target() + ": no answer (" + LastError() + ")");
  if (ippGetStatusCode(response.get()) > IPP_STATUS_OK_EVENTS_COMPLETE) Unavailable(dest.Target() + ": " + LastError());
  PrinterFacts facts = FactsFrom(response.get());
  const std::vector<std::string> uris = RawStrings(response.get(), "member-uris");
  if (uris.empty()) return facts;
  const std::vector<std::string> names = Strings(response.get(), "member-names");
  std::vector<std::pair<std::string, PrinterFacts>> members;
  for (std::size_t k = 0; k < uris.size(); ++k) {
    const std::string& member = uris[k];
    IppPtr memberResponse = GetPrinterAttributes(dest, http, member, resource, PrinterAttributes,
                                                 static_cast<int>(std::size(PrinterAttributes)));
    if (!memberResponse || ippGetStatusCode(memberResponse.get()) > IPP_STATUS_OK_EVENTS_COMPLETE)
      Unavailable(dest.Target() + ": its member " + PrinterText(WithoutPassword(member)) + " does not answer (" + LastError() + ")");
    members.emplace_back(k < names.size() ? names[k] : member, FactsFrom(memberResponse.get()));
  }
  PrinterFacts pool = PoolFacts(members);
  pool.report = facts.report;
  return pool;
}

bool Lists(const std::vector<std::string>& values, std::string_view value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

std::optional<PrinterFacts> FactsFromMessage(std::span<const std::uint8_t> message) {
  struct Source {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
  } source{message};
  const auto read = [](void* context, ipp_uchar_t* buffer, size_t wanted) -> ssize_t {
    auto& from = *static_cast<Source*>(context);
    const std::size_t count = std::min(wanted, from.bytes.size() - from.at);
    if (count > 0) std::memcpy(buffer, from.bytes.data() + from.at, count);  // data() of an empty answer is null
    from.at += count;
    return static_cast<ssize_t>(count);
  };
  IppPtr ipp(ippNew());
  if (ippReadIO(&source, read, 1, nullptr, ipp.get()) != IPP_STATE_DATA) return std::nullopt;
  return FactsFrom(ipp.get());
}

PrinterFacts PoolFacts(const std::vector<std::pair<std::string, PrinterFacts>>& members) {
  if (members.empty()) return {};
  PrinterFacts pool = members.front().second;
  pool.ready.clear();
  for (const auto& [name, facts] : members) pool.members.push_back({name, facts.ready});
  // The same size is the same media, whatever each member calls it.
  for (const Media& candidate : members.front().second.ready) {
    Media common = candidate;
    bool everywhere = true;
    for (const auto& [name, facts] : members) {
      const auto same = std::find_if(facts.ready.begin(), facts.ready.end(), [&](const Media& m) {
        return m.width == candidate.width && m.length == candidate.length;
      });
      if (same == facts.ready.end()) {
        everywhere = false;
        break;
      }
      common.left = std::max(common.left, same->left);
      common.right = std::max(common.right, same->right);
      common.top = std::max(common.top, same->top);
      common.bottom = std::max(common.bottom, same->bottom);
    }
    if (everywhere) pool.ready.push_back(common);
  }
  pool.readyFrom = "what every printer of the class has ready";
  return pool;
}

bool IsPageTarget(const std::string& target) {
  auto starts = [&](std::string_view scheme) {
    return target.size() >= scheme.size() &&
           std::equal(scheme.begin(), scheme.end(), target.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
  };
  return starts("ipp://") || starts("ipps://") || starts(CupsScheme);
}

std::optional<PagePlan> PlanPages(const PrinterFacts& facts, const std::optional<std::string>& media, std::string& why) {
  PagePlan plan;
  const std::vector<std::pair<int, int>>* listed = nullptr;
  const bool pwg = Lists(facts.formats, PwgRasterMimeType);
  std::string rasterType;
  if (pwg && (facts.rasterTypes.empty() || Lists(facts.rasterTypes, "black_1"))) rasterType = "black_1";
  else if (pwg && Lists(facts.rasterTypes, "sgray_8")) rasterType = "sgray_8";
  if (!rasterType.empty()) {
    plan.format = PageFormat::PwgRaster;
    plan.rasterType = rasterType;
    listed = facts.resolutions.empty() ? &facts.printerResolutions : &facts.resolutions;
  } else if (Lists(facts.formats, PdfMimeType) || Lists(facts.formats, PngMimeType)) {
    plan.format = Lists(facts.formats, PdfMimeType) ? PageFormat::Pdf : PageFormat::Png;
    listed = facts.printerResolutions.empty() ? &facts.resolutions : &facts.printerResolutions;
  } else if (pwg) {
    why = "the printer takes PWG raster in neither black_1 nor sgray_8, and neither PDF nor PNG";
    return std::nullopt;
  } else {
    why = "the printer takes none of PWG raster, PDF and PNG (it lists: ";
    why += facts.formats.empty() ? "nothing)" : ListedValues(facts.formats) + ")";
    return std::nullopt;
  }
  // The finest resolution listed, up to 600 dpi: the finer the pixels, the truer the dots.
  // Failing that the coarsest listed above it, so the pages are still of a listed one.
  plan.xDpi = plan.yDpi = 0;
  int coarseX = 0, coarseY = 0;
  for (const auto& [x, y] : *listed) {
    if (x < LeastDpi || y < LeastDpi || x > MaxListedDpi || y > MaxListedDpi) continue;
    if (x > MaxDpi || y > MaxDpi) {
      if (coarseX == 0 || x * y < coarseX * coarseY) {
        coarseX = x;
        coarseY = y;
      }
      continue;
    }
    if (x * y > plan.xDpi * plan.yDpi) {
      plan.xDpi = x;
      plan.yDpi = y;
    }
  }
  if (plan.xDpi == 0 && coarseX != 0) {
    plan.xDpi = coarseX;
    plan.yDpi = coarseY;
  }
  if (plan.xDpi == 0) plan.xDpi = plan.yDpi = DefaultDpi;
  if (!facts.members.empty() && facts.ready.empty() && !media) {
    // A job goes to whichever member is free: it must fit every one of them.
    why = "the printers of the class have no media ready in common (";
    for (std::size_t k = 0; k < facts.members.size(); ++k) {
      why += (k ? "; " : "") + facts.members[k].name + ":";
      for (std::size_t m = 0; m < facts.members[k].ready.size(); ++m)
        why += (m ? ", " : " ") + facts.members[k].ready[m].name;
      if (facts.members[k].ready.empty()) why += " none";
    }
    why += "): load the same media in each, or name one with --media (TAGSMITH_MEDIA)";
    return std::nullopt;
  }
  const auto placement = ChooseMedia(facts.ready, facts.known, media, why);
  if (!placement) return std::nullopt;
  plan.placement = *placement;
  // A sheet is held whole while it fills: no page may hold more pixels than the largest
  // media at MaxDpi.
  const PageSize page = PageSizeFor(plan.placement.media, plan.xDpi, plan.yDpi);
  constexpr std::int64_t MostSide = std::int64_t{LargestMediaSide} * MaxDpi / HundredthsPerInch;
  constexpr std::int64_t MostPixels = MostSide * MostSide;
  if (std::int64_t{page.width} * page.height > MostPixels) {
    why = "a page of " + PrinterText(plan.placement.media.name) + " is too large to make at " + std::to_string(plan.xDpi) +
          " x " + std::to_string(plan.yDpi) + " dpi";
    return std::nullopt;
  }
  return plan;
}

PrinterFacts QueryPrinter(const PagePrinterRequest& request) {
  Destination dest(request.target, request.noProgressLimit, request.waitCheck);
  std::string resource;
  HttpPtr http(dest.Connect(request.noProgressLimit, resource));
  return AskPrinterFacts(http.get(), dest, resource);
}

namespace {

// The document's bytes, into the request of the job being sent.
class JobSink final : public render::ByteSink {
 public:
  explicit JobSink(const HttpPtr& http) : http_(http) {}
  bool Write(const unsigned char* data, std::size_t size) override {
    return cupsWriteRequestData(http_.get(), reinterpret_cast<const char*>(data), size) == HTTP_STATUS_CONTINUE;
  }

 private:
  const HttpPtr& http_;
};

// One run: in PWG raster or PDF one job, its document a page for each label; in PNG a
// job for each page, each sent once the one before it is printed.
class IppConnection final : public PrinterConnection {
 public:
  explicit IppConnection(const PagePrinterRequest& request)
      : request_(request), dest_(request.target, request.noProgressLimit, request.waitCheck), pager_(MakePager()), sink_(http_) {
    http_.reset(dest_.Connect(request_.noProgressLimit, resource_));
    facts_ = AskPrinterFacts(http_.get(), dest_, resource_);
    std::string why;
    auto plan = PlanSheetPages(facts_, request_.media, request_.sheet, why);
    if (!plan) Unavailable(dest_.Target() + ": " + why);
    plan_ = plan->pages;
    sheet_ = plan->sheet;
    try {
      pageSize_ = DocumentPageSize(plan_.Document());
    } catch (const std::runtime_error& error) {
      Unavailable(dest_.Target() + ": " + error.what());
    }
    if (const auto code = CodeForPrinter(facts_.report))
      throw DeviceError(*code, MessagePrefix + dest_.Target() + ": " + DescribePrinter(facts_.report));
  }

  ~IppConnection() override {
    writer_.reset();
    // Abandoned (the quit key) before the printer said the job was done: the job is
    // cancelled rather than left half sent or waiting.
    if (!closed_) CancelJob();
  }

  void SetTextDocument() override { textDocument_ = true; }
  void SetReplay(const JobReplay* replay) override { replay_ = replay; }
  void SetConfirmWatch(std::function<void()> grew) override { confirmWatch_ = std::move(grew); }
  // A label counts once the printer reports its page printed (a sheet, on a stock); the
  // order form, one page of everything, only with the job.
  bool ConfirmsOnlyWhole() const override { return textDocument_; }
  std::optional<std::uint64_t> ConfirmedBytes() const override {
    if (closed_ && !stoppedShort_) return bytesFed_;
    if (textDocument_) return 0;
    const std::size_t labels = sheet_ ? sheet_->LabelsBefore(resumeFrom_) : resumeFrom_;
    if (labels == 0 || labels <= labelEndsFrom_ || labelEnds_.empty()) return 0;
    // A last sheet counts whole, though the run ended part way down it.
    return labelEnds_[std::min(labels - 1 - labelEndsFrom_, labelEnds_.size() - 1)];
  }

  void Write(std::span<const std::uint8_t> bytes) override {
    if (closed_) Unavailable(dest_.Target() + ": written after close");
    const bool repetition = repeatDue_ && std::equal(bytes.begin(), bytes.end(), lastStep_.begin(), lastStep_.end());
    if (restartDue_) Restart();
    if (!repetition) {
      lastStep_.assign(bytes.begin(), bytes.end());
      if (textDocument_) {
        if (document_.size() + bytes.size() > MaxTextDocument) Unavailable(dest_.Target() + ": the document is too long for one page");
        document_.insert(document_.end(), bytes.begin(), bytes.end());
      } else {
        pager_.Feed(bytes);
      }
      ++stepsFed_;
      bytesFed_ += bytes.size();
      NoteLabelEnds();
    }
    repeatDue_ = true;  // until this step is through
    const std::size_t before = pagesSent_;
    SendQueued();
    // The printer is asked after pages went out (its state was seen at the open).
    if (repetition || (pagesSent_ != before && Clock::now() - lastStateCheck_ >= StateCheckInterval)) {
      CheckPrinter();
      FollowJob();
    }
    repeatDue_ = false;
  }

  void Close() override {
    while (!TryClose()) Pause(JobPoll);
  }

  bool TryClose() override {
    if (closed_) return true;
    if (repeatDue_ && !finished_) {
      // The run stopped at a step that did not get through: nothing more goes out, not
      // even a page of the label it cut short. The job is cancelled, and only what the
      // printer reported printed counts.
      if (jobId_ > 0) {
        if (const auto job = AskJob()) Reported(*job);
        CancelJob();
      }
      closed_ = stoppedShort_ = true;
      return true;
    }
    if (restartDue_) Restart();
    if (!finished_) {
      if (textDocument_) QueueDocument();
      else pager_.Finish();
      finished_ = pagerFinished_ = true;
      NoteLabelEnds();
    }
    SendQueued();
    if (jobId_ == 0) {  // nothing to print (the quit path's reset)
      closed_ = true;
      return true;
    }
    if (!documentDone_) FinishDocument();
    if (!LookAtJob()) return false;
    closed_ = true;
    return true;
  }

  // Each job in flight holds two connections and its own replay, so a pool of hundreds
  // would hold hundreds; past MostJobsAtOnce the class queues them itself.
  std::size_t JobsAtOnce() const override {
    return std::clamp<std::size_t>(facts_.members.size(), 1, MostJobsAtOnce);
  }

  std::size_t PagesSent() const { return pagesSent_; }

 private:
  // The pages of the labels, numbered from the job's first; those before resumeFrom_ were
  // printed by an earlier job and are made again only to keep the count.
  LabelPager MakePager() {
    made_ = 0;
    pagerFinished_ = false;
    return LabelPager([this](const DotGrid& label) {
      // On a stock a page is a sheet of labels.
      const std::size_t printed = sheet_ ? sheet_->LabelsBefore(resumeFrom_) : resumeFrom_;
      if (made_++ >= printed) queue_.push_back({label, std::nullopt});
    });
  }

  void SendQueued() {
    try {
      if (sheetFull_) SendSheet();
      while (!queue_.empty()) {
        const Page& page = queue_.front();
        if (sheet_ && !page.form) {
          // On a stock each label is drawn into the sheet, which goes out once full. A job
          // of one page a document is made only when its page is ready.
          if (jobId_ == 0 && !OnePagePerDocument(plan_.format)) StartJob();
          if (!sheetPage_) {
            sheetPage_.emplace(pageSize_, *sheet_);
            if (pagesSent_ > 0) sheetPage_->Next();  // only the run's first sheet was partly used
          }
          sheetFull_ = sheetPage_->Add(page.dots);
          queue_.pop_front();
          if (sheetFull_) SendSheet();
          continue;
        }
        SendPage(page.dots, page.form ? *page.form : plan_.placement, page.dots.width, page.dots.height);
        queue_.pop_front();
        ++pagesSent_;
      }
      // The run's last sheet goes out partly filled.
      if (pagerFinished_ && sheetPage_ && !sheetPage_->Empty()) SendSheet();
    } catch (const DeviceError&) {
      // The job cannot take the rest: it is cancelled, and the next try starts a new one
      // from the first page the printer did not report printed. A wait for a job before
      // the next says itself whether anything is sent again (a held job is not).
      if (!waitingForJob_) restartDue_ = true;
      waitingForJob_ = false;
      throw;
    }
  }

  void SendSheet() {
    SendDocumentPage(LinesOf(*sheetPage_));
    sheetPage_->Next();
    sheetFull_ = false;
    ++pagesSent_;
  }

  // A new job for the pages not reported printed: the old one is cancelled (if still
  // there) and its completed pages counted, then the pages are made again from the
  // job's steps and sent, one at a time, from the first one not printed.
  void Restart() {
    if (jobId_ > 0) {
      if (const auto job = AskJob()) Reported(*job);
      CancelJob();
    }
    writer_.reset();
    monitor_.reset();
    http_.reset(dest_.Connect(request_.noProgressLimit, resource_));
    jobId_ = 0;
    documentDone_ = false;
    pagesSent_ = resumeFrom_;
    queue_.clear();
    sheetPage_.reset();
    sheetFull_ = false;
    // Until it is through, a failure on the way means starting over.
    restartDue_ = true;
    if (textDocument_) {
      if (finished_ && resumeFrom_ == 0) QueueDocument();
    } else {
      if (!replay_ && stepsFed_ > 0)
        Unavailable(dest_.Target() + ": the labels the printer did not print cannot be made again");
      pager_ = MakePager();
      if (replay_) {
        replay_->Replay(stepsFed_, [this](std::span<const std::uint8_t> step) {
          pager_.Feed(step);
          SendQueued();
          return true;
        });
      }
      if (finished_) {
        pager_.Finish();
        pagerFinished_ = true;
      }
    }
    SendQueued();
    restartDue_ = false;
  }

  struct JobReport {
    JobStateValue state = JobStateValue::Pending;
    int impressions = 0;
    std::string message;
    bool stopping = false;  // cancelled or aborted, but still taking in what it is sent
  };

  // Where each label the stream ended stops in the job's bytes, kept from the first one
  // not yet reported printed on.
  void NoteLabelEnds() {
    for (; labelsEnded_ < pager_.LabelsEnded(); ++labelsEnded_) labelEnds_.push_back(bytesFed_);
  }

  // The pages the printer says this job printed, from the page it began with: never more
  // than were sent, and never fewer than were reported before (by this job or one
  // cancelled before it).
  void Reported(const JobReport& job) {
    const std::size_t printed = std::min(pagesSent_, jobStart_ + static_cast<std::size_t>(job.impressions));
    if (printed <= resumeFrom_) return;
    resumeFrom_ = printed;
    const std::size_t labels = sheet_ ? sheet_->LabelsBefore(resumeFrom_) : resumeFrom_;
    while (labelEnds_.size() > 1 && labelEndsFrom_ + 1 < labels) {
      labelEnds_.pop_front();
      ++labelEndsFrom_;
    }
    if (confirmWatch_) confirmWatch_();
  }

  // While pages stream out: the pages printed so far count now, and a job the printer
  // cancelled or aborted takes no more (a printer may go on reading a cancelled job's
  // document to its end, however long).
  void FollowJob() {
    if (jobId_ <= 0 || textDocument_) return;
    const auto job = AskJob();
    if (!job) return;  // the printer's state, just asked, says why
    Reported(*job);
    const bool over = job->state == JobStateValue::Canceled || job->state == JobStateValue::Aborted;
    if (over || (job->stopping && job->state != JobStateValue::Completed)) Ended(*job);
  }

  // A job the printer cancelled or aborted is shown as a fault; the next try sends a new
  // job from the first page not reported printed.
  [[noreturn]] void Ended(const JobReport& job) {
    restartDue_ = true;
    const PrinterReport report = AskPrinter();
    throw DeviceError(CodeForPrinter(report).value_or(ErrorDeviceFault),
                      MessagePrefix + dest_.Target() + ": the printer " +
                          (job.state == JobStateValue::Canceled  ? "cancelled"
                           : job.state == JobStateValue::Aborted ? "aborted"
                                                                 : "is stopping") +
                          " job " +
                          std::to_string(jobId_) + " after " + std::to_string(job.impressions) + " of " +
                          std::to_string(pagesSent_ - jobStart_) + " pages");
  }

  std::optional<JobReport> AskJob() {
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, dest_.PrinterUri().c_str());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId_);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(std::size(JobAttributes)), nullptr, JobAttributes);
    IppPtr response = Ask(dest_, monitor_.get(), monitorResource_, request);
    if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_EVENTS_COMPLETE) return std::nullopt;
    JobReport job;
    job.state = static_cast<JobStateValue>(Integer(response.get(), "job-state").value_or(3));
    job.impressions = std::max(0, Integer(response.get(), "job-impressions-completed").value_or(0));
    if (const auto message = Strings(response.get(), "job-state-message"); !message.empty()) job.message = message.front();
    job.stopping = Lists(Strings(response.get(), "job-state-reasons"), "processing-to-stop-point");
    return job;
  }

  void CancelJob() {
    if (jobId_ <= 0 || !monitor_) return;
    ipp_t* request = ippNewRequest(IPP_OP_CANCEL_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, dest_.PrinterUri().c_str());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId_);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippDelete(cupsDoRequest(monitor_.get(), request, monitorResource_.c_str()));
  }

  // A text document is one page: everything it printed, from its first line to its
  // last, scaled down to the media when it is larger.
  void QueueDocument() {
    Page page{render::StripGridOf(document_, std::nullopt), std::nullopt};
    if (page.dots.height == 0) return;
    page.form = PlaceBox(plan_.placement.media, page.dots.width * double(HundredthsPerInch) / DotsPerInchAcross,
                         page.dots.height * double(HundredthsPerInch) / DotsPerInchDown);
    queue_.push_back(std::move(page));
  }

  void StartJob() {
    cups_dinfo_t* info = dest_.Info(http_.get());
    cups_option_t* options = nullptr;
    int count = 0;
    count = cupsAddOption("media", plan_.placement.media.name.c_str(), count, &options);
    int job = 0;
    const ipp_status_t status = cupsCreateDestJob(http_.get(), dest_.Dest(), info, &job, JobTitle, count, options);
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE || job <= 0) {
      cupsFreeOptions(count, options);
      dest_.ThrowIfQuit();
      Unavailable(dest_.Target() + ": the job was refused (" + LastError() + ")");
    }
    jobId_ = job;
    jobStart_ = pagesSent_;
    documentDone_ = false;
    const http_status_t started = cupsStartDestDocument(http_.get(), dest_.Dest(), info, jobId_, JobTitle,
                                                        MimeTypeOf(plan_.format), 0, nullptr, 1);
    cupsFreeOptions(count, options);
    if (started != HTTP_STATUS_CONTINUE) {
      dest_.ThrowIfQuit();
      Unavailable(dest_.Target() + ": the document was refused (" + LastError() + ")");
    }
    try {
      writer_ = MakePageWriter(plan_.Document(), sink_);
    } catch (const std::runtime_error& error) {
      Unavailable(dest_.Target() + ": " + error.what());
    }
    if (!monitor_) monitor_.reset(dest_.Connect(request_.noProgressLimit, monitorResource_));
  }

  void SendPage(const DotGrid& dots, const Placement& placement, int columns, int rows) {
    PageRaster page(pageSize_, placement, columns, rows);
    page.Draw(dots);
    SendDocumentPage(LinesOf(page));
  }

  // One page into the job's document; where a document is one page, it is the whole
  // document of a job of its own, started once the job before it is printed (a page is
  // never sent while an earlier one may still have to be sent again).
  void SendDocumentPage(const PageLines& page) {
    if (OnePagePerDocument(plan_.format) && jobId_ != 0 && documentDone_) {
      waitingForJob_ = true;
      WaitForJob();
      waitingForJob_ = false;
      JobReport done;
      done.state = JobStateValue::Completed;
      done.impressions = static_cast<int>(pagesSent_ - jobStart_);
      Reported(done);
      jobId_ = 0;
    }
    if (jobId_ == 0) StartJob();
    if (!writer_->AddPage(page)) Lost();
    if (OnePagePerDocument(plan_.format)) {
      FinishDocument();
      return;
    }
    // The page leaves now, not when libcups' buffer happens to fill.
    if (httpFlushWrite(http_.get()) < 0) Lost();
  }

  [[noreturn]] void Lost() {
    dest_.ThrowIfQuit();
    Unavailable(dest_.Target() + ": the connection was lost (" + LastError() + ")");
  }

  void Check() const {
    if (request_.waitCheck && *request_.waitCheck) (*request_.waitCheck)();
  }

  void Pause(Millis total) const {
    const auto until = Clock::now() + total;
    while (Clock::now() < until) {
      Check();
      std::this_thread::sleep_for(std::min<Millis>(WaitSlice, std::chrono::duration_cast<Millis>(until - Clock::now())));
    }
    Check();
  }

  PrinterReport AskPrinter() {
    PrinterReport report;
    http_t* http = monitor_ ? monitor_.get() : http_.get();
    const std::string& resource = monitor_ ? monitorResource_ : resource_;
    IppPtr response = GetPrinterAttributes(http, dest_, resource, StateAttributes,
                                           static_cast<int>(std::size(StateAttributes)));
    if (!response) {
      report.reachable = false;
      report.message = LastError();
    } else if (ippGetStatusCode(response.get()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
      report.found = false;
      report.message = LastError();
    } else {
      report = ReportFrom(response.get());
    }
    return report;
  }

  void CheckPrinter() {
    lastStateCheck_ = Clock::now();
    const PrinterReport report = AskPrinter();
    if (const auto code = CodeForPrinter(report))
      throw DeviceError(*code, MessagePrefix + dest_.Target() + ": " + DescribePrinter(report));
  }

  void FinishDocument() {
    const bool written = !writer_ || writer_->Finish();
    writer_.reset();
    if (!written) Lost();
    const ipp_status_t status = cupsFinishDestDocument(http_.get(), dest_.Dest(), dest_.Info(http_.get()));
    documentDone_ = true;
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE) Unavailable(dest_.Target() + ": the job was not accepted (" + LastError() + ")");
  }

  void WaitForJob() {
    while (!LookAtJob()) Pause(JobPoll);
  }

  // The run is printed when the printer says the job is completed (true). A job the
  // printer cancelled or aborted is shown as a fault, and the next try sends a new job.
  bool LookAtJob() {
    {
      const auto job = AskJob();
      if (!job) {
        PrinterReport report;
        report.reachable = false;
        report.message = LastError();
        throw DeviceError(ErrorDeviceUnavailable, MessagePrefix + dest_.Target() + ": " + DescribePrinter(report));
      }
      if (job->state == JobStateValue::Completed) return true;
      Reported(*job);
      if (job->state == JobStateValue::Canceled || job->state == JobStateValue::Aborted) Ended(*job);
      CheckPrinter();
      // Stopped (a filter failed, a CUPS queue set to stop) or held: nothing is sent again;
      // the pop-up says so, and after a key the job is looked at again.
      if (job->state == JobStateValue::Stopped || job->state == JobStateValue::Held) {
        throw DeviceError(job->state == JobStateValue::Stopped ? ErrorDeviceFault : ErrorDeviceTimeout,
                          MessagePrefix + dest_.Target() + ": job " + std::to_string(jobId_) + " is " +
                              (job->state == JobStateValue::Stopped ? "stopped" : "held") +
                              (job->message.empty() ? "" : " (" + job->message + ")"));
      }
    }
    return false;
  }

  PagePrinterRequest request_;
  Destination dest_;
  HttpPtr http_;
  std::string resource_;
  HttpPtr monitor_;
  std::string monitorResource_;
  PrinterFacts facts_;
  PagePlan plan_;
  struct Page {
    DotGrid dots;
    std::optional<Placement> form;  // where a text document goes; a label goes where the plan says
  };
  LabelPager pager_;
  std::optional<SheetPlan> sheet_;      // labels N-up on a stock
  std::optional<SheetPage> sheetPage_;  // the sheet being filled
  bool sheetFull_ = false;              // filled, not yet sent
  std::deque<Page> queue_;
  bool textDocument_ = false;
  std::vector<std::uint8_t> document_;
  PageSize pageSize_;
  JobSink sink_;
  std::unique_ptr<PageDocumentWriter> writer_;  // writes into sink_
  bool waitingForJob_ = false;  // for the job before the next page's
  int jobId_ = 0;
  std::size_t pagesSent_ = 0;   // pages of the run sent, counted from its first
  std::size_t jobStart_ = 0;    // the run's page the current job began with
  std::size_t resumeFrom_ = 0;  // the first page no job has reported printed
  std::uint64_t bytesFed_ = 0;  // of the steps read into the pager
  std::size_t labelsEnded_ = 0;
  std::deque<std::uint64_t> labelEnds_;  // bytesFed_ where each label ended, from label labelEndsFrom_
  std::size_t labelEndsFrom_ = 0;
  std::function<void()> confirmWatch_;
  std::size_t made_ = 0;        // pages the pager has made since it was made anew
  std::size_t stepsFed_ = 0;    // output steps read into the pager
  const JobReplay* replay_ = nullptr;
  bool restartDue_ = false;
  std::vector<std::uint8_t> lastStep_;
  bool repeatDue_ = false;
  bool finished_ = false;
  bool stoppedShort_ = false;  // closed by cancelling the job after a step that did not get through
  // The pager now making the pages has had the stream's end: a sheet begun is the last.
  bool pagerFinished_ = false;
  bool documentDone_ = false;
  bool closed_ = false;
  Clock::time_point lastStateCheck_{};
};

}  // namespace

std::unique_ptr<PrinterConnection> OpenPagePrinter(const PagePrinterRequest& request) {
  return std::make_unique<IppConnection>(request);
}

namespace {

std::string Joined(const std::vector<std::string>& values) {
  return values.empty() ? "none listed" : ListedValues(values);
}

std::string Percent(double scale) { return std::to_string(static_cast<int>(std::lround(scale * 100))) + "%"; }

}  // namespace

PagePrinterReport DescribePagePrinter(const PagePrinterRequest& request) {
  PagePrinterReport out;
  PrinterFacts facts;
  try {
    facts = QueryPrinter(request);
  } catch (const DeviceError& error) {
    out.problem = error.what();
    out.code = error.code;
    return out;
  }
  out.lines.emplace_back("model", facts.makeAndModel.empty() ? "not said" : facts.makeAndModel);
  out.lines.emplace_back("state", DescribePrinter(facts.report));
  out.lines.emplace_back("formats", Joined(facts.formats));
  std::vector<std::string> resolutions;
  for (const auto& [x, y] : facts.resolutions)
    resolutions.push_back(x == y ? std::to_string(x) + " dpi" : std::to_string(x) + "x" + std::to_string(y) + " dpi");
  out.lines.emplace_back("resolution", Joined(resolutions));
  std::vector<std::string> ready;
  for (const Media& media : facts.ready) ready.push_back(media.name);
  out.lines.emplace_back("media", Joined(ready) + (facts.readyFrom.empty() ? "" : " (from " + facts.readyFrom + ")"));
  if (!facts.members.empty()) {
    std::vector<std::string> names;
    for (const auto& member : facts.members) names.push_back(member.name);
    out.lines.emplace_back("class", "a pool of " + std::to_string(names.size()) + " printers (" + Joined(names) +
                                        "): tagsmith print --job-size N keeps up to " +
                                        std::to_string(std::min(names.size(), MostJobsAtOnce)) +
                                        " jobs printing at once, on media that every one of them has ready");
    for (const auto& member : facts.members) {
      std::vector<std::string> media;
      for (const Media& m : member.ready) media.push_back(m.name);
      out.lines.emplace_back("media of " + member.name, Joined(media));
    }
  }
  std::string why;
  const auto sheetPlan = PlanSheetPages(facts, request.media, request.sheet, why);
  const std::optional<PagePlan> plan = sheetPlan ? std::optional<PagePlan>(sheetPlan->pages) : std::nullopt;
  if (sheetPlan && sheetPlan->sheet) {
    out.lines.emplace_back("a label", DescribeSheet(*sheetPlan->sheet, sheetPlan->pages.xDpi) + "; sent as " +
                                          FormatName(plan->format, plan->rasterType));
  } else if (plan) {
    const Placement& place = plan->placement;
    out.lines.emplace_back("a label", "a page of " + place.media.name + " at " + std::to_string(plan->xDpi) +
                                          (plan->xDpi == plan->yDpi ? "" : "x" + std::to_string(plan->yDpi)) +
                                          " dpi, " + FormatName(plan->format, plan->rasterType) + ", the label at " +
                                          Percent(place.scale) + " of its size" + (place.turned ? ", turned a quarter" : ""));
  } else {
    out.problem = why;
    out.code = ErrorDeviceUnavailable;
  }
  if (const auto code = CodeForPrinter(facts.report); code && !out.problem) {
    out.problem = "the printer is " + DescribePrinter(facts.report);
    out.code = *code;
  }
  return out;
}

std::vector<std::string> ListCupsDestinations() {
  cups_dest_t* dests = nullptr;
  const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  std::vector<std::string> names{""};
  for (int k = 0; k < count; ++k) {
    std::string name = dests[k].name;
    if (dests[k].instance) name += std::string("/") + dests[k].instance;
    if (dests[k].is_default) names.front() = name;
    names.push_back(name);
  }
  cupsFreeDests(count, dests);
  return names;
}

}  // namespace tagsmith::pages
