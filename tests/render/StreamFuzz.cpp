// libFuzzer target for the printer-stream interpreter: any bytes, read as either family,
// must give a strip without a fault, every dot inside its label.
#include <cstddef>
#include <cstdint>
#include <span>

#include "render/StreamInterpreter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tagsmith::render;
  const std::span<const std::uint8_t> bytes(data, size);
  (void)GuessPrinterFamily(bytes);
  for (PrinterFamily family : {PrinterFamily::Ibm, PrinterFamily::Epson}) {
    const StreamReading reading = InterpretStream(bytes, family);
    const DotStrip& strip = reading.strip;
    for (std::uint32_t content : strip.labels)
      if (content >= strip.contents.size()) __builtin_trap();
    for (const LabelDots& dots : strip.contents)
      for (const Dot& dot : dots)
        if (dot.x >= LabelWidthUnits || dot.y >= LabelHeightUnits) __builtin_trap();
    for (std::size_t start : strip.formStarts)
      if (start > strip.LabelCount()) __builtin_trap();
    if (reading.failure && reading.failure->offset >= size) __builtin_trap();
  }
  return 0;
}
