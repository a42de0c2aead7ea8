// The module's entry points, found by name when the host loads it. No exception leaves
// the module: the host has a runtime of its own.
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <span>

#include "pages/IppPrinter.h"
#include "pages/LabelStock.h"
#include "pages/PagePreview.h"

namespace tagsmith {

// A connection as the host holds it: the module's own, behind plain calls.
struct PageConnection {
  // Open fills this in before the host gets the pointer, so the calls below use it without a
  // check.
  std::unique_ptr<PrinterConnection> inner;
  // Makes the job's steps again through the host's replay, as the inner connection asks.
  class HostReplay final : public JobReplay {
   public:
    PageReplay host;
    // Bridges the inner connection's std::function to the host's plain callback. The Sink lives on
    // this stack frame, so the host may use the callback only until its replay call returns.
    void Replay(std::size_t steps, const std::function<bool(std::span<const std::uint8_t>)>& send) const override {
      struct Sink {
        const std::function<bool(std::span<const std::uint8_t>)>& send;
        std::exception_ptr failure;
      } sink{send, nullptr};
      host.replay(host.context, steps,
                  [](void* context, const std::uint8_t* bytes, std::size_t size) {
                    auto& into = *static_cast<Sink*>(context);
                    try {
                      return into.send({bytes, size});
                    } catch (...) {
                      // An exception must not unwind through the host's frames, so it is kept here
                      // and false asks the host to stop. It is thrown again once the host has
                      // returned, so an Abandoned raised while sending still reaches Guarded as
                      // itself.
                      into.failure = std::current_exception();
                      return false;
                    }
                  },
                  &sink);
      if (sink.failure) std::rethrow_exception(sink.failure);
    }
  } replay;
};

}  // namespace tagsmith

namespace {

using tagsmith::PageCall;
using tagsmith::PageConnection;

// Thrown inside the module when the host's wait check says to stop; never leaves it.
struct Abandoned {};

void Say(PageCall& call, tagsmith::ErrorCode code, const char* message) {
  call.failed = true;
  call.code = code;
  // The text is copied because the exception that owns it ends with its catch clause. A longer
  // message is cut to fit the buffer and still ends in a null.
  std::snprintf(call.message, sizeof call.message, "%s", message);
}

// Runs one call of the host's; every way it can end becomes plain data in `call`.
template <class Operation>
void Guarded(PageCall& call, Operation&& operation) {
  // Clears what an earlier call left, so a reused PageCall cannot show an old failure.
  call = PageCall{};
  try {
    operation();
  } catch (const tagsmith::DeviceError& error) {
    Say(call, error.code, error.what());
  } catch (const Abandoned&) {
    call.abandoned = true;
  } catch (const std::exception& error) {
    Say(call, tagsmith::ErrorDeviceUnavailable, error.what());
  } catch (...) {
    Say(call, tagsmith::ErrorDeviceUnavailable, "printer: an unknown failure");
  }
}

// Returns null when opening fails or is abandoned, with the reason in call. Otherwise the host
// owns the connection and must give it back through the table's deleting entry.
PageConnection* Open(const tagsmith::PagePrinterRequest& request, tagsmith::PageWaitCheck check, PageCall& call) {
  PageConnection* opened = nullptr;
  Guarded(call, [&] {
    tagsmith::PagePrinterRequest own = request;
    // The check is captured by value, since the function can outlive this call; its context must
    // stay valid as long. A check with no keepWaiting never stops the wait.
    own.waitCheck = std::make_shared<const std::function<void()>>([check] {
      if (check.keepWaiting && !check.keepWaiting(check.context)) throw Abandoned{};
    });
    auto connection = std::make_unique<PageConnection>();
    connection->inner = tagsmith::pages::OpenPagePrinter(own);
    opened = connection.release();
  });
  return opened;
}

// The entries are matched to the struct's fields by position alone. Some share a signature, such
// as the one for SetTextDocument and the one that deletes, so swapping them would still compile.
const tagsmith::PageConnectionCalls Calls{
    Open,
    [](PageConnection* connection, const std::uint8_t* bytes, std::size_t size, PageCall& call) {
      Guarded(call, [&] { connection->inner->Write({bytes, size}); });
    },
    [](PageConnection* connection, PageCall& call) { Guarded(call, [&] { connection->inner->Close(); }); },
    [](PageConnection* connection, tagsmith::PageReplay replay) {
      // The host's replay is stored before inner gets the pointer, so inner cannot call through a
      // stale one. A replay without a function takes the pointer away again.
      connection->replay.host = replay;
      connection->inner->SetReplay(replay.replay ? &connection->replay : nullptr);
    },
    [](PageConnection* connection) { connection->inner->SetTextDocument(); },
    [](PageConnection* connection) {
      try {
        delete connection;
      } catch (...) {
      }
    },
    [](const PageConnection* connection, tagsmith::PageConfirmed& out) {
      out = {};
      try {
        const auto bytes = connection->inner->ConfirmedBytes();
        // Zero bytes confirmed and no answer both give bytes = 0; only known tells them apart.
        out.known = bytes.has_value();
        out.bytes = bytes.value_or(0);
        out.onlyWhole = connection->inner->ConfirmsOnlyWhole();
      } catch (...) {
        // Nothing known is nothing confirmed.
        out = {true, 0, true};
      }
    },
    [](PageConnection* connection, tagsmith::PageConfirmWatch watch) {
      // A watch without a function removes the one set before. Otherwise a copy is captured, and
      // its context must stay valid while the watch is set.
      if (!watch.grew) {
        connection->inner->SetConfirmWatch({});
        return;
      }
      connection->inner->SetConfirmWatch([watch] { watch.grew(watch.context); });
    },
    [](PageConnection* connection, bool& done, PageCall& call) {
      // Cleared first, so a TryClose that throws reports not done.
      done = false;
      Guarded(call, [&] { done = connection->inner->TryClose(); });
    },
    [](PageConnection* connection) { return connection->inner->JobsAtOnce(); },
};

}  // namespace

// The table has static storage, so the host may keep the pointer while the module stays loaded,
// and never frees it.
extern "C" const tagsmith::PageConnectionCalls* TagsmithPageConnectionCalls() { return &Calls; }

extern "C" void TagsmithDescribePagePrinter(const tagsmith::PagePrinterRequest& request,
                                            tagsmith::PagePrinterReport& out) {
  try {
    tagsmith::PagePrinterRequest own = request;
    // Cleared in a copy because request is const; the query then runs without asking the host
    // whether to go on.
    own.waitCheck = nullptr;
    out = tagsmith::pages::DescribePagePrinter(own);
  } catch (const std::exception& error) {
    // If the query throws, out has not been assigned, so its other fields keep what the caller
    // passed in.
    out.problem = error.what();
    out.code = tagsmith::ErrorDeviceUnavailable;
  } catch (...) {
    out.problem = "the printer could not be asked";
    out.code = tagsmith::ErrorDeviceUnavailable;
  }
}

extern "C" void TagsmithListPagePrinters(std::vector<std::string>& out) {
  try {
    out = tagsmith::pages::ListCupsDestinations();
  } catch (...) {
    // A failure looks the same to the host as having no destinations.
    out.clear();
  }
}

// No exception crosses into the host, which has a runtime of its own: the stock entries
// hand back their failures as text.
extern "C" void TagsmithListStocks(std::vector<std::pair<std::string, std::string>>& out,
                                   std::vector<std::string>& problems) {
  // Only out is emptied here; this function itself just adds to problems.
  out.clear();
  try {
    for (const tagsmith::pages::LabelStock& stock : tagsmith::pages::AllStocks(problems))
      out.emplace_back(stock.name, stock.description);
  } catch (const std::exception& error) {
    problems.emplace_back(error.what());
  } catch (...) {
    problems.emplace_back("the label stocks could not be read");
  }
}

extern "C" int TagsmithFindStock(const std::string& name, std::string& why) {
  try {
    const auto stock = tagsmith::pages::FindStock(name, why);
    // The host gets the count alone, so the module's stock type stays inside; 0 stands for no such
    // stock.
    return stock ? stock->Count() : 0;
  } catch (const std::exception& error) {
    why = error.what();
  } catch (...) {
    why = "the label stocks could not be read";
  }
  return 0;
}

extern "C" bool TagsmithPreviewPages(const tagsmith::PagePreviewRequest& request, const std::vector<std::uint8_t>& stream,
                                     std::vector<std::string>& written, std::string& why) {
  try {
    // PreviewPages turns failures while making pages into why itself; the handlers below catch
    // what it throws earlier, as while planning. A stream with no labels returns true and leaves
    // written as it was.
    return tagsmith::pages::PreviewPages(request, stream, written, why);
  } catch (const std::exception& error) {
    why = error.what();
  } catch (...) {
    why = "the pages could not be made";
  }
  return false;
}
