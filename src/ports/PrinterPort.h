#pragma once
// The host's way to the printer: a device, a file, a spooler program or a network socket.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace tagsmith {

// Makes the bytes of a job's earlier output steps again, so that a connection which must
// give a restarted spooler the whole job need not keep a copy of it.
class JobReplay {
 public:
  virtual ~JobReplay() = default;
  // Calls `send` with the bytes of steps 0 .. steps-1, in order, exactly as they were
  // written; stops early when `send` returns false.
  virtual void Replay(std::size_t steps, const std::function<bool(std::span<const std::uint8_t>)>& send) const = 0;
};

class PrinterConnection {
 public:
  virtual ~PrinterConnection() = default;
  // Hands every byte to the printer before returning; throws DeviceError (24, 25, 27, 68).
  // One call is one output step: after a failure the caller writes the same bytes again.
  virtual void Write(std::span<const std::uint8_t> bytes) = 0;
  // Ends the job and releases the printer. For a spooler program this is where the job is
  // handed over: when the program fails, DeviceError 68 is thrown and calling Close again
  // starts it anew with the whole job. After a close that succeeded, Close does nothing.
  // Closed after a step that failed and was not sent again, a job ends as it stands (a
  // page printer cancels it); ConfirmedBytes then says what of it counts.
  // Destroying a connection without a successful Close abandons it without waiting.
  virtual void Close() = 0;
  // Close without the wait: hands the rest of the job over and looks once whether the
  // printer has done it. True as a Close that returned; false while it is still at it.
  // Throws as Close does, and after a failure is called again as Close would be.
  virtual bool TryClose() {
    Close();
    return true;
  }
  // Jobs the printer prints at the same time: the printers of a CUPS class, else 1.
  virtual std::size_t JobsAtOnce() const { return 1; }

  // Where the bytes of completed steps can be had again; set before the first write and
  // kept alive as long as the connection. Without it a connection that may need them
  // keeps them itself.
  virtual void SetReplay(const JobReplay* replay) { (void)replay; }

  // Bytes of this job, counted from the open, that the far side has confirmed taking.
  // Nothing: every byte a Write returned from is confirmed (a device, a file). A network
  // printer confirms what it acknowledged; a spooler program nothing until its close; a
  // page printer the steps up to the end of the last label on the pages it reported
  // printed.
  virtual std::optional<std::uint64_t> ConfirmedBytes() const { return std::nullopt; }
  // True when nothing of the job counts as printed unless the close succeeds (a spooler
  // program: a failed job is printed again from its start).
  virtual bool ConfirmsOnlyWhole() const { return false; }
  // Called from inside a write or a close whenever ConfirmedBytes grew, so that what a
  // long wait for the printer confirms shows as it comes. Set before the first write.
  virtual void SetConfirmWatch(std::function<void()> grew) { (void)grew; }

  // The job is a text document (the order form), not labels: a page printer makes one
  // page of all of it instead of a page per label. Set before the first write.
  virtual void SetTextDocument() {}
};

class PrinterPort {
 public:
  virtual ~PrinterPort() = default;
  // One connection per open; throws DeviceError 68 when the printer cannot be claimed.
  virtual std::unique_ptr<PrinterConnection> Open() = 0;
  // Called now and then while an open, a write or a close waits for the printer, on every
  // connection of this port; it may throw to abandon the wait (the quit key). Empty: none.
  virtual void SetWaitCheck(std::function<void()> check) { (void)check; }
};

}  // namespace tagsmith
