#pragma once
// An IPP printer that says what a test tells it to, built on libcups' own HTTP and IPP
// calls: it listens on a loopback port of its own, serves each connection on a thread
// of its own, and is ended with the object. It takes any job and keeps nothing of it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <cups/ipp.h>

namespace tagsmith::testing {

class HostilePrinter {
 public:
  struct Behaviour {
    // Adds the printer's attributes to each Get-Printer-Attributes answer (besides
    // printer-state idle and document-format-supported image/pwg-raster).
    std::function<void(ipp_t*)> attributes;
    // Answers Get-Printer-Attributes with its headers and half its body, then nothing.
    bool stallAttributes = false;
    // What Get-Job-Attributes says of every job.
    int jobState = IPP_JSTATE_COMPLETED;
    int impressions = 0;
    std::string jobMessage;
    // When set, what Get-Job-Attributes says of job `job` (from 1), given whether its
    // document has come whole, in place of jobState and impressions.
    std::function<void(int job, bool documentDone, int& state, int& impressions)> jobReport;
  };

  explicit HostilePrinter(Behaviour behaviour);
  ~HostilePrinter();
  HostilePrinter(const HostilePrinter&) = delete;
  HostilePrinter& operator=(const HostilePrinter&) = delete;

  bool Started() const { return listener_ >= 0; }
  std::uint16_t Port() const { return port_; }
  // ipp://127.0.0.1:PORT/ipp/print
  std::string Uri() const;
  // How often each operation was asked for.
  int Asked(ipp_op_t operation) const;

 private:
  void Listen();
  void Serve(http_t* http);
  ipp_t* Answer(ipp_t* request);

  Behaviour behaviour_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::map<int, int> asked_;
  int jobs_ = 0;
  std::set<int> documentsDone_;
  std::vector<std::thread> connections_;
  std::thread thread_;
};

}  // namespace tagsmith::testing
