/*
 * Simulates a printer for tests by passing each connection's writes back to the FakePrinter that
 * opened it. The printer holds the output, the counters and the planned failures, so step numbers
 * run on across connections. A planned failure is used up before its DeviceError is thrown, and a
 * later attempt meets what is left of the plan.
 */
#include "FakePrinter.h"

namespace tagsmith::testing {

class FakeConnection final : public PrinterConnection {
 public:
  explicit FakeConnection(FakePrinter& printer) : printer_(printer) { ++printer_.openConnections; }
  ~FakeConnection() override {
    // A connection dropped without a successful Close gives up its place here; otherwise an
    // exclusive printer would refuse later opens.
    if (!closed_) --printer_.openConnections;
  }
  void Write(std::span<const std::uint8_t> data) override {
    printer_.Write(data);
    // Skipped when the write throws, so Close gives the replay the number of completed writes.
    ++steps_;
  }
  void Close() override {
    if (closed_) return;
    if (failedBefore_ && replay_) {
      replay_->Replay(steps_, [this](std::span<const std::uint8_t> step) {
        printer_.replayed.append(reinterpret_cast<const char*>(step.data()), step.size());
        return true;
      });
    }
    if (printer_.whileClosing) printer_.whileClosing();
    if (printer_.waitCheck) printer_.waitCheck();
    // Throwing leaves closed_ false, so Close can be called again: with times at 2, the third call
    // succeeds.
    if (printer_.closeFailure.times > 0) {
      --printer_.closeFailure.times;
      ++printer_.failedCloses;
      failedBefore_ = true;
      if (printer_.onFailure) printer_.onFailure();
      throw DeviceError(printer_.closeFailure.code);
    }
    ++printer_.closes;
    --printer_.openConnections;
    closed_ = true;
  }
  void SetReplay(const JobReplay* replay) override { replay_ = replay; }

 private:
  FakePrinter& printer_;
  const JobReplay* replay_ = nullptr;
  std::size_t steps_ = 0;
  bool failedBefore_ = false;
  bool closed_ = false;
};

std::unique_ptr<PrinterConnection> FakePrinter::Open() {
  // Checked before the planned failures, so a refusal here uses up none of them.
  if (exclusive && openConnections > 0) {
    ++failedAttempts;
    if (onFailure) onFailure();
    throw DeviceError(ErrorDeviceUnavailable);
  }
  if (openFailure.times > 0) {
    --openFailure.times;
    ++failedAttempts;
    if (onFailure) onFailure();
    throw DeviceError(openFailure.code);
  }
  ++opens;
  return std::make_unique<FakeConnection>(*this);
}

void FakePrinter::Write(std::span<const std::uint8_t> data) {
  const std::string text(reinterpret_cast<const char*>(data.data()), data.size());
  // Failed writes add nothing to steps, so a retry gets the same index and meets the same plan.
  const std::size_t index = steps.size();
  auto failure = stepFailures.find(index);
  if (failure != stepFailures.end() && failure->second.times > 0) {
    --failure->second.times;
    ++failedAttempts;
    // The part that got through counts as paper output but not as a step; substr caps bytesThrough
    // at the length of the text.
    bytes += text.substr(0, failure->second.bytesThrough);
    if (onFailure) onFailure();
    throw DeviceError(failure->second.code);
  }
  bytes += text;
  steps.push_back(text);
  auto action = afterStep.find(index);
  if (action != afterStep.end()) action->second();
}

}  // namespace tagsmith::testing
