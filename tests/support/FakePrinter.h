#pragma once
// A printer that records every output step and fails the ones a test asks it to.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ports/DeviceError.h"
#include "ports/PrinterPort.h"

namespace tagsmith::testing {

class FakePrinter final : public PrinterPort {
 public:
  struct Failure {
    ErrorCode code;
    int times;
    std::size_t bytesThrough = 0;  // bytes that reach the paper before the failure
  };

  std::unique_ptr<PrinterConnection> Open() override;
  void SetWaitCheck(std::function<void()> check) override { waitCheck = std::move(check); }

  // The step with this index (0 = the first successful write ever) fails `times` times.
  void FailStep(std::size_t step, ErrorCode code, int times, std::size_t bytesThrough = 0) {
    stepFailures[step] = Failure{code, times, bytesThrough};
  }
  // The next `times` opens fail.
  void FailOpens(ErrorCode code, int times) { openFailure = Failure{code, times}; }
  // The next `times` closes fail, like a spooler program that refuses the job. Each close
  // after a failed one first asks the replay (when the channel has one) for the whole job
  // again, as a restarted spooler is given it, and appends it to `replayed`.
  void FailCloses(ErrorCode code, int times) { closeFailure = Failure{code, times}; }
  // Runs after step `step` has been written.
  void AfterStep(std::size_t step, std::function<void()> action) { afterStep[step] = std::move(action); }

  // Runs whenever an open or a write fails, before the failure is reported.
  std::function<void()> onFailure;
  // Runs inside every close, which then waits once (calls the wait check) as a close
  // waiting for a spooler program does.
  std::function<void()> whileClosing;
  std::function<void()> waitCheck;  // set by the PrinterStream
  // Like a printer device, which lets only one connection hold it at a time: an open
  // while another connection is still open fails with 68.
  bool exclusive = false;
  int openConnections = 0;

  std::string bytes;               // everything that reached the paper, in order
  std::vector<std::string> steps;  // each successful write
  int opens = 0;                   // successful opens
  int closes = 0;
  int failedAttempts = 0;
  int failedCloses = 0;
  std::string replayed;
  std::map<std::size_t, Failure> stepFailures;
  Failure openFailure{0, 0};
  Failure closeFailure{0, 0};
  std::map<std::size_t, std::function<void()>> afterStep;

 private:
  friend class FakeConnection;
  void Write(std::span<const std::uint8_t> data);
};

}  // namespace tagsmith::testing
