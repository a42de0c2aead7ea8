/*
 * Keeps the open printer connections by channel number and sends bytes through them, as they are
 * in Raw mode or with line ends and line breaks put right in Text mode. Opens and writes run
 * inside the trap, which may repeat a step, so WriteOnce has to produce the same bytes on each
 * attempt. A channel must be opened before it is written to.
 */
#include "print/PrinterStream.h"

#include <span>
#include <stdexcept>

namespace tagsmith {

// The state carries over between calls, so a CR LF split across two writes stays one line end:
// "A\r" gives "A\r\n", and "\nB" after it gives only "B".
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
      // The break waits for the 81st printable byte, so 80 of them followed by a CR give one line
      // end, not two.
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

PrinterStream::~PrinterStream() {
  for (auto& [number, channel] : channels_) {
    try {
      channel.connection->Close();
    } catch (const DeviceError&) {
      // Nothing can be shown any more while the program ends.
    }
  }
}

void PrinterStream::Open(int channel, PrinterMode mode) {
  Close(channel);
  auto connection = trap_.Run([&] { return port_.Open(); });
  channels_[channel] = Channel{std::move(connection), mode, {}};
}

void PrinterStream::WriteOnce(Channel& channel, std::string_view bytes) {
  if (channel.mode == PrinterMode::Raw) {
    channel.connection->Write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return;
  }
  // Works on a copy, kept only once the write has returned: from column 78, ABCD becomes AB, CR
  // LF, CD, and a retry starts from 78 again.
  TextModeState next = channel.text;
  const std::string translated = TranslateForText(bytes, next);
  channel.connection->Write(
      std::span(reinterpret_cast<const std::uint8_t*>(translated.data()), translated.size()));
  channel.text = next;
}

void PrinterStream::WriteBytes(int channel, std::string_view bytes) {
  auto found = channels_.find(channel);
  if (found == channels_.end()) throw std::logic_error("printer channel not open");
  trap_.Run([&] { WriteOnce(found->second, bytes); });
}

void PrinterStream::Close(int channel) {
  auto found = channels_.find(channel);
  if (found == channels_.end()) return;
  // Out of the map before the close, so that a failure leaves no dead channel behind and CloseAll
  // comes to an end.
  auto connection = std::move(found->second.connection);
  channels_.erase(found);
  try {
    connection->Close();
  } catch (const DeviceError& error) {
    // A spooler program that failed after taking the job: say so once; there is
    // nothing left to send again.
    trap_.Report(error);
  }
}

void PrinterStream::CloseAll() {
  while (!channels_.empty()) Close(channels_.begin()->first);
}

// False when the open or the write was given up; after a success the channel stays open.
bool PrinterStream::SendWhileQuitting(int channel, std::string_view bytes) {
  Close(channel);
  std::unique_ptr<PrinterConnection> connection;
  if (!trap_.RunWhileQuitting([&] { connection = port_.Open(); })) return false;
  channels_[channel] = Channel{std::move(connection), PrinterMode::Raw, {}};
  return trap_.RunWhileQuitting([&] { WriteOnce(channels_[channel], bytes); });
}

}  // namespace tagsmith
