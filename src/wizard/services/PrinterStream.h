#pragma once
// The program's only way to the printer: numbered channels, each a connection in Raw
// or Text mode. Every Open, WriteBytes and Close goes through the DeviceErrorTrap.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "ports/PrinterPort.h"
#include "wizard/services/DeviceErrorTrap.h"

namespace tagsmith {

enum class PrinterMode { Raw, Text };

inline constexpr int PrintJobChannel = 1;  // shared by the print job and the order form
inline constexpr int QuitChannel = 2;
inline constexpr int TextLineWidth = 80;
// Text-mode translation, kept apart so that a retried step sends the same bytes.
struct TextModeState {
  bool afterCarriageReturn = false;
  int column = 0;
};
std::string TranslateForText(std::string_view bytes, TextModeState& state);

class PrinterStream {
 public:
  // The bytes of output step k of the job a channel is opened for. Given one, a spooler
  // that must be sent the whole job again gets it made again instead of from a copy.
  using StepSource = std::function<std::string_view(std::size_t step)>;

  PrinterStream(PrinterPort& port, DeviceErrorTrap& trap);
  ~PrinterStream();

  // With a source, the k-th WriteBytes after the open must send source(k).
  void Open(int channel, PrinterMode mode, StepSource source = {});
  // One output step: the whole of bytes, sent again in full after a failure.
  void WriteBytes(int channel, std::string_view bytes);
  // Ends the channel's job, an output step like the others: a spooler program that fails
  // shows the pop-up and is then started again with the whole job. The quit key stays
  // live while the close waits for the printer.
  void Close(int channel);
  bool IsOpen(int channel) const { return channels_.contains(channel); }

  // The QuitPath's printer work, where the quit request already stands: each failure
  // shows the pop-up and is tried again, until F10 is pressed once more (while the pop-up
  // shows or while the printer is waited for); from then on nothing more is tried.
  // Closes every open channel.
  void CloseAll();
  // Opens the channel, sends the bytes and closes it; false when given up.
  bool SendWhileQuitting(int channel, std::string_view bytes);

 private:
  class ChannelReplay;
  struct Channel {
    std::unique_ptr<ChannelReplay> replay;  // declared first: it outlives the connection
    std::unique_ptr<PrinterConnection> connection;
    PrinterMode mode = PrinterMode::Raw;
    TextModeState text;
    std::size_t steps = 0;  // output steps written since the open
  };
  void WriteOnce(Channel& channel, std::string_view bytes);
  template <class Op>
  bool WhileQuitting(Op&& op);

  PrinterPort& port_;
  DeviceErrorTrap& trap_;
  std::map<int, Channel> channels_;
  std::function<void()> waitCheck_;  // what the port calls while it waits
  bool gaveUp_ = false;
};

}  // namespace tagsmith
