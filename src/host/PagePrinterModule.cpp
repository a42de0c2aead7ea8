/*
 * Reaches page printers through functions looked up by name in a module loaded on demand.
 * OpenPagePrinterModule fetches a table of calls and wraps it in a ModuleConnection, which
 * forwards the PrinterConnection methods to the module's handle; the other public functions look
 * up one entry each and call it directly. Connection calls that can fail fill a PageCall, which
 * Done turns into an exception on the program's side. The callbacks given to the module catch what
 * the program's code throws, so that it does not unwind through module code.
 */
#include "host/PagePrinterModule.h"

#include <exception>
#include <functional>
#include <span>
#include <utility>

#include "host/OnDemandModule.h"
#include "ports/DeviceError.h"

namespace tagsmith {
namespace {

// Turns a failed lookup into a DeviceError, so callers can cast and call the result without a null
// test.
void* Entry(const char* symbol) {
  std::string error;
  void* entry = ModuleSymbol(PagePrinterModuleName, symbol, error);
  if (!entry) throw DeviceError(ErrorDeviceUnavailable, "printer: cannot load the page printer module: " + error);
  return entry;
}

}  // namespace

namespace {

// The module's connection on the program's side: its failures come back as plain data
// and are thrown here; the quit key's exception, caught before it could enter the
// module, is thrown again once the module has returned.
class ModuleConnection final : public PrinterConnection {
 public:
  ModuleConnection(const PageConnectionCalls& calls, std::shared_ptr<const std::function<void()>> check)
      : calls_(calls), check_(std::move(check)) {}
  // The handle is null when open gave nothing, and then there is nothing to destroy. This call has
  // no PageCall, so a watch failure caught during it is dropped with the object.
  ~ModuleConnection() override {
    if (handle_) calls_.destroy(handle_);
  }

  void Open(const PagePrinterRequest& request) {
    PageCall call;
    PagePrinterRequest plain = request;
    // The std::function stays on this side. The module gets a plain function pointer and `this`
    // instead, so the object must keep its address while the handle lives.
    plain.waitCheck = nullptr;
    handle_ = calls_.open(plain, PageWaitCheck{&ModuleConnection::KeepWaiting, this}, call);
    // The handle is stored before Done can throw, so the destructor still frees one that came
    // together with a failure.
    Done(call);
    if (!handle_) throw DeviceError(ErrorDeviceUnavailable, "printer: the page printer module opened nothing");
  }

  void Write(std::span<const std::uint8_t> bytes) override {
    PageCall call;
    calls_.write(handle_, bytes.data(), bytes.size(), call);
    Done(call);
  }
  void Close() override {
    PageCall call;
    calls_.close(handle_, call);
    Done(call);
  }
  bool TryClose() override {
    PageCall call;
    bool done = false;
    calls_.tryClose(handle_, done, call);
    Done(call);
    return done;
  }
  std::size_t JobsAtOnce() const override { return calls_.jobsAtOnce(handle_); }
  void SetReplay(const JobReplay* replay) override {
    // Not owned: the replay must outlive its use here, until another one or null is set.
    replay_ = replay;
    calls_.setReplay(handle_, replay ? PageReplay{&ModuleConnection::Replay, this} : PageReplay{});
  }
  void SetTextDocument() override { calls_.setTextDocument(handle_); }
  std::optional<std::uint64_t> ConfirmedBytes() const override {
    const PageConfirmed confirmed = Confirmed();
    // An unknown count becomes nullopt, which keeps it apart from a known count of zero bytes.
    return confirmed.known ? std::optional<std::uint64_t>(confirmed.bytes) : std::nullopt;
  }
  bool ConfirmsOnlyWhole() const override { return Confirmed().onlyWhole; }
  void SetConfirmWatch(std::function<void()> grew) override {
    // Stored before the module is told, because Grew calls grew_ and needs it in place from the
    // moment the module has the pointer.
    grew_ = std::move(grew);
    calls_.setConfirmWatch(handle_, grew_ ? PageConfirmWatch{&ModuleConnection::Grew, this} : PageConfirmWatch{});
  }

 private:
  // Returning false tells the module to stop waiting. The exception is parked until Done sees
  // call.abandoned and throws it again. With no check, or an empty one, the answer is true.
  static bool KeepWaiting(void* context) {
    auto* self = static_cast<ModuleConnection*>(context);
    try {
      if (self->check_ && *self->check_) (*self->check_)();
      return true;
    } catch (...) {
      self->abandonedBy_ = std::current_exception();
      return false;
    }
  }

  PageConfirmed Confirmed() const {
    PageConfirmed confirmed;
    calls_.confirmed(handle_, confirmed);
    return confirmed;
  }

  // Nothing may enter the module: a failure of the watch is thrown once it has returned.
  static void Grew(void* context) {
    auto* self = static_cast<ModuleConnection*>(context);
    try {
      self->grew_();
    } catch (...) {
      // The first failure is kept; further ones are dropped until Done has taken it.
      if (!self->watchFailure_) self->watchFailure_ = std::current_exception();
    }
  }

  static void Replay(void* context, std::size_t steps, bool (*send)(void*, const std::uint8_t*, std::size_t), void* sink) {
    auto* self = static_cast<ModuleConnection*>(context);
    try {
      self->replay_->Replay(steps, [&](std::span<const std::uint8_t> bytes) { return send(sink, bytes.data(), bytes.size()); });
    } catch (...) {
      // Nothing may enter the module; the steps it did not get make its resend fail.
    }
  }

  // The order decides which failure the caller sees: a watch failure comes first, even when the
  // call itself succeeded, then the exception that abandoned the wait, then the module's own
  // error. std::exchange empties the stored pointer, so the next call does not throw the same
  // exception again.
  void Done(const PageCall& call) {
    if (std::exception_ptr failure = std::exchange(watchFailure_, nullptr)) std::rethrow_exception(failure);
    if (call.abandoned) {
      std::exception_ptr abandoned = std::exchange(abandonedBy_, nullptr);
      if (abandoned) std::rethrow_exception(abandoned);
      throw DeviceError(ErrorDeviceUnavailable, "printer: the wait was abandoned");
    }
    if (call.failed) throw DeviceError(call.code, call.message);
  }

  // A reference, not a copy: it relies on the module staying loaded, which holds because its
  // handle is not closed.
  const PageConnectionCalls& calls_;
  std::shared_ptr<const std::function<void()>> check_;
  PageConnection* handle_ = nullptr;
  const JobReplay* replay_ = nullptr;
  std::exception_ptr abandonedBy_;
  std::function<void()> grew_;
  std::exception_ptr watchFailure_;
};

}  // namespace

std::unique_ptr<PrinterConnection> OpenPagePrinterModule(const PagePrinterRequest& request) {
  const PageConnectionCalls* calls = reinterpret_cast<PageConnectionCallsEntry>(Entry(PageConnectionCallsSymbol))();
  auto connection = std::make_unique<ModuleConnection>(*calls, request.waitCheck);
  // If this throws, the unique_ptr destroys the connection, and with it any handle already stored.
  connection->Open(request);
  return connection;
}

PagePrinterReport DescribePagePrinterModule(const PagePrinterRequest& request) {
  PagePrinterReport report;
  try {
    reinterpret_cast<DescribePagePrinterEntry>(Entry(DescribePagePrinterSymbol))(request, report);
  } catch (const DeviceError& error) {
    report.problem = error.what();
    report.code = error.code;
  }
  return report;
}

std::vector<std::string> ListPagePrintersModule() {
  std::vector<std::string> names;
  reinterpret_cast<ListPagePrintersEntry>(Entry(ListPagePrintersSymbol))(names);
  return names;
}

std::vector<std::pair<std::string, std::string>> ListStocksModule(std::vector<std::string>& problems) {
  std::vector<std::pair<std::string, std::string>> stocks;
  reinterpret_cast<ListStocksEntry>(Entry(ListStocksSymbol))(stocks, problems);
  return stocks;
}

int FindStockModule(const std::string& name, std::string& why) {
  return reinterpret_cast<FindStockEntry>(Entry(FindStockSymbol))(name, why);
}

bool PreviewPagesModule(const PagePreviewRequest& request, const std::vector<std::uint8_t>& stream,
                        std::vector<std::string>& written, std::string& why) {
  return reinterpret_cast<PreviewPagesEntry>(Entry(PreviewPagesSymbol))(request, stream, written, why);
}

}  // namespace tagsmith
