#include "wizard/services/PrinterStream.h"

#include <span>
#include <stdexcept>
#include <utility>

#include "wizard/services/QuitRequest.h"

namespace tagsmith {
namespace {

// Thrown by the wait check of the quit path when F10 is pressed once more.
struct GivenUp {};

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string TranslateForText(std::string_view bytes, TextModeState& state) {
  std::string out;
  out.reserve(bytes.size() + 8);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 13) {
      out += "\r\n";
      state.afterCarriageReturn = true;
      state.column = 0;
      continue;
    }
    if (b == 10) {
      if (!state.afterCarriageReturn) out.push_back('\n');
      state.afterCarriageReturn = false;
      state.column = 0;
      continue;
    }
    state.afterCarriageReturn = false;
    if (b >= 32 && b != 127) {
      if (state.column == TextLineWidth) {
        out += "\r\n";
        state.column = 0;
      }
      ++state.column;
    }
    out.push_back(c);
  }
  return out;
}

// The job of a channel made again from its source, in the channel's mode.
class PrinterStream::ChannelReplay final : public JobReplay {
 public:
  ChannelReplay(StepSource source, PrinterMode mode) : source_(std::move(source)), mode_(mode) {}

  bool Matches(std::size_t step, std::string_view bytes) const { return source_(step) == bytes; }

  void Replay(std::size_t steps, const std::function<bool(std::span<const std::uint8_t>)>& send) const override {
    TextModeState text;
    for (std::size_t step = 0; step < steps; ++step) {
      const std::string_view bytes = source_(step);
      if (mode_ == PrinterMode::Raw) {
        if (!send(AsBytes(bytes))) return;
        continue;
      }
      const std::string translated = TranslateForText(bytes, text);
      if (!send(AsBytes(translated))) return;
    }
  }

 private:
  StepSource source_;
  PrinterMode mode_;
};

PrinterStream::PrinterStream(PrinterPort& port, DeviceErrorTrap& trap)
    : port_(port), trap_(trap), waitCheck_([&console = trap.console()] { CheckQuit(console); }) {
  port_.SetWaitCheck([this] {
    if (waitCheck_) waitCheck_();
  });
}

PrinterStream::~PrinterStream() {
  port_.SetWaitCheck({});
  // What the QuitPath did not close is left as it stands: nothing can be shown any more.
  channels_.clear();
}

void PrinterStream::Open(int channel, PrinterMode mode, StepSource source) {
  Close(channel);
  auto connection = trap_.Run([&] { return port_.Open(); });
  Channel opened;
  opened.mode = mode;
  if (mode == PrinterMode::Text) connection->SetTextDocument();
  if (source) {
    opened.replay = std::make_unique<ChannelReplay>(std::move(source), mode);
    connection->SetReplay(opened.replay.get());
  }
  opened.connection = std::move(connection);
  channels_.insert_or_assign(channel, std::move(opened));
}

void PrinterStream::WriteOnce(Channel& channel, std::string_view bytes) {
  if (channel.mode == PrinterMode::Raw) {
    channel.connection->Write(AsBytes(bytes));
    return;
  }
  TextModeState next = channel.text;
  const std::string translated = TranslateForText(bytes, next);
  channel.connection->Write(AsBytes(translated));
  channel.text = next;
}

void PrinterStream::WriteBytes(int channel, std::string_view bytes) {
  auto found = channels_.find(channel);
  if (found == channels_.end()) throw std::logic_error("printer channel not open");
  Channel& open = found->second;
  // The resend of a whole job relies on it.
  if (open.replay && !open.replay->Matches(open.steps, bytes)) throw std::logic_error("printer step out of order");
  bool failed = false;
  try {
    trap_.Run([&] {
      try {
        WriteOnce(open, bytes);
      } catch (const DeviceError&) {
        // Only noted: the trap shows the pop-up and tries the step again.
        failed = true;
        throw;
      }
    });
  } catch (const QuitRequest&) {
    // F10 at the pop-up: the failed step is not tried again, and the job stays as it is.
    if (failed) channels_.erase(found);
    throw;
  }
  ++open.steps;
}

void PrinterStream::Close(int channel) {
  auto found = channels_.find(channel);
  if (found == channels_.end()) return;
  try {
    trap_.Run([&] { found->second.connection->Close(); });
  } catch (...) {
    // F10 at the pop-up or while a spooler finishes: it is left with what it has.
    channels_.erase(found);
    throw;
  }
  channels_.erase(found);
}

template <class Op>
bool PrinterStream::WhileQuitting(Op&& op) {
  if (gaveUp_) return false;
  Console& console = trap_.console();
  // Only a press from now on counts, not the one that started the quit path.
  console.PumpInput();
  const int pressesBefore = console.QuitPresses();
  auto normalCheck = std::exchange(waitCheck_, [&console, pressesBefore] {
    console.PumpInput();
    if (console.QuitPresses() > pressesBefore) throw GivenUp{};
  });
  bool done = false;
  try {
    done = trap_.RunWhileQuitting(op);
  } catch (const GivenUp&) {
    done = false;
  } catch (...) {
    waitCheck_ = std::move(normalCheck);
    throw;
  }
  waitCheck_ = std::move(normalCheck);
  if (!done) {
    gaveUp_ = true;
    channels_.clear();
  }
  return done;
}

void PrinterStream::CloseAll() {
  while (!channels_.empty()) {
    auto first = channels_.begin();
    if (!WhileQuitting([&] { first->second.connection->Close(); })) return;
    channels_.erase(first);
  }
}

bool PrinterStream::SendWhileQuitting(int channel, std::string_view bytes) {
  if (auto found = channels_.find(channel); found != channels_.end()) {
    if (!WhileQuitting([&] { found->second.connection->Close(); })) return false;
    channels_.erase(found);
  }
  std::unique_ptr<PrinterConnection> connection;
  if (!WhileQuitting([&] { connection = port_.Open(); })) return false;
  Channel& open = channels_[channel];
  open.connection = std::move(connection);
  if (!WhileQuitting([&] { WriteOnce(open, bytes); })) return false;
  if (!WhileQuitting([&] { open.connection->Close(); })) return false;
  channels_.erase(channel);
  return true;
}

}  // namespace tagsmith
