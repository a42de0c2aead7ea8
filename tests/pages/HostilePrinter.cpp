#include "HostilePrinter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <cups/cups.h>

namespace tagsmith::testing {
namespace {

constexpr int PollMillis = 50;
constexpr int StallSeconds = 10;

void AddDefault(ipp_t* answer, const char* name, const std::function<void()>& add) {
  if (!ippFindAttribute(answer, name, IPP_TAG_ZERO)) add();
}

}  // namespace

HostilePrinter::HostilePrinter(Behaviour behaviour) : behaviour_(std::move(behaviour)) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) ::close(fd);
    return;
  }
  listener_ = fd;
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Listen(); });
}

HostilePrinter::~HostilePrinter() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  for (std::thread& connection : connections_) connection.join();
  if (listener_ >= 0) ::close(listener_);
}

std::string HostilePrinter::Uri() const { return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print"; }

int HostilePrinter::Asked(ipp_op_t operation) const {
  std::lock_guard lock(mutex_);
  const auto found = asked_.find(operation);
  return found == asked_.end() ? 0 : found->second;
}

void HostilePrinter::Listen() {
  while (!stop_) {
    pollfd ready{listener_, POLLIN, 0};
    if (::poll(&ready, 1, PollMillis) != 1) continue;
    http_t* http = httpAcceptConnection(listener_, 1);
    if (!http) continue;
    connections_.emplace_back([this, http] {
      Serve(http);
      httpClose(http);
    });
  }
}

ipp_t* HostilePrinter::Answer(ipp_t* request) {
  const ipp_op_t operation = ippGetOperation(request);
  int job = 0;
  bool documentDone = false;
  {
    std::lock_guard lock(mutex_);
    ++asked_[operation];
    if (operation == IPP_OP_CREATE_JOB) {
      job = ++jobs_;
    } else if (ipp_attribute_t* id = ippFindAttribute(request, "job-id", IPP_TAG_INTEGER)) {
      job = ippGetInteger(id, 0);
      if (operation == IPP_OP_SEND_DOCUMENT) documentsDone_.insert(job);
      documentDone = documentsDone_.contains(job);
    }
  }
  ipp_t* answer = ippNewResponse(request);
  switch (operation) {
    case IPP_OP_GET_PRINTER_ATTRIBUTES:
      if (behaviour_.attributes) behaviour_.attributes(answer);
      AddDefault(answer, "printer-state", [&] {
        ippAddInteger(answer, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
      });
      AddDefault(answer, "printer-is-accepting-jobs", [&] {
        ippAddBoolean(answer, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
      });
      AddDefault(answer, "document-format-supported", [&] {
        ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_MIMETYPE, "document-format-supported", nullptr, "image/pwg-raster");
      });
      break;
    case IPP_OP_CREATE_JOB:
      ippAddInteger(answer, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", job);
      ippAddInteger(answer, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", IPP_JSTATE_PENDING);
      break;
    case IPP_OP_GET_JOB_ATTRIBUTES: {
      int state = behaviour_.jobState, impressions = behaviour_.impressions;
      if (behaviour_.jobReport) behaviour_.jobReport(job, documentDone, state, impressions);
      ippAddInteger(answer, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", state);
      ippAddInteger(answer, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-impressions-completed", impressions);
      if (!behaviour_.jobMessage.empty())
        ippAddString(answer, IPP_TAG_JOB, IPP_TAG_TEXT, "job-state-message", nullptr, behaviour_.jobMessage.c_str());
      break;
    }
    default:
      break;
  }
  return answer;
}

// One connection, request after request, until the client closes it or the printer ends.
void HostilePrinter::Serve(http_t* http) {
  while (!stop_) {
    if (!httpWait(http, PollMillis)) continue;
    char resource[1024];
    if (httpReadRequest(http, resource, sizeof resource) != HTTP_STATE_POST) return;
    http_status_t status;
    while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
    }
    if (status != HTTP_STATUS_OK) return;
    if (httpGetExpect(http) == HTTP_STATUS_CONTINUE) httpWriteResponse(http, HTTP_STATUS_CONTINUE);
    std::unique_ptr<ipp_t, decltype(&ippDelete)> request(ippNew(), &ippDelete);
    for (ipp_state_t state; (state = ippRead(http, request.get())) != IPP_STATE_DATA;)
      if (state == IPP_STATE_ERROR) return;
    char document[8192];
    while (httpRead2(http, document, sizeof document) > 0) {
    }
    std::unique_ptr<ipp_t, decltype(&ippDelete)> answer(Answer(request.get()), &ippDelete);
    httpClearFields(http);
    httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
    httpSetLength(http, ippLength(answer.get()));
    if (httpWriteResponse(http, HTTP_STATUS_OK) < 0) return;
    if (behaviour_.stallAttributes && ippGetOperation(request.get()) == IPP_OP_GET_PRINTER_ATTRIBUTES) {
      std::vector<ipp_uchar_t> bytes;
      const auto keep = [](void* context, ipp_uchar_t* data, size_t length) -> ssize_t {
        auto& out = *static_cast<std::vector<ipp_uchar_t>*>(context);
        out.insert(out.end(), data, data + length);
        return static_cast<ssize_t>(length);
      };
      ippWriteIO(&bytes, keep, 1, nullptr, answer.get());
      httpWrite2(http, reinterpret_cast<const char*>(bytes.data()), bytes.size() / 2);
      httpFlushWrite(http);
      // Bounded, so that a client that waits for ever fails its test instead of hanging it.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(StallSeconds);
      while (!stop_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(PollMillis));
      return;
    }
    for (ipp_state_t state; (state = ippWrite(http, answer.get())) != IPP_STATE_DATA;)
      if (state == IPP_STATE_ERROR) return;
  }
}

}  // namespace tagsmith::testing
