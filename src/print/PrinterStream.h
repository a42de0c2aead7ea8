#pragma once
// The program's only way to the printer: numbered channels, each a connection in Raw
// or Text mode. Every Open and WriteBytes goes through the DeviceErrorTrap.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "ports/PrinterPort.h"
#include "print/DeviceErrorTrap.h"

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
  PrinterStream(PrinterPort& port, DeviceErrorTrap& trap) : port_(port), trap_(trap) {}
  ~PrinterStream();

  void Open(int channel, PrinterMode mode);
  // One output step: the whole of bytes, sent again in full after a failure.
  void WriteBytes(int channel, std::string_view bytes);
  void Close(int channel);
  bool IsOpen(int channel) const { return channels_.contains(channel); }
  void CloseAll();

  // The QuitPath's reset: its own channel, retried until sent or F10 is pressed again.
  bool SendWhileQuitting(int channel, std::string_view bytes);

 private:
  struct Channel {
    std::unique_ptr<PrinterConnection> connection;
    PrinterMode mode = PrinterMode::Raw;
    TextModeState text;
  };
  void WriteOnce(Channel& channel, std::string_view bytes);

  PrinterPort& port_;
  DeviceErrorTrap& trap_;
  std::map<int, Channel> channels_;
};

}  // namespace tagsmith
