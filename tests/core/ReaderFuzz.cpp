// libFuzzer target for the library readers: any bytes, as a name file or a graphic file
// of either layout, must read without a fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "MemoryFile.h"
#include "core/GraphicLookup.h"
#include "core/LibraryFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tagsmith;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  testing::MemoryFile file(bytes);

  const std::int32_t count = NameRecordCount(static_cast<std::uint32_t>(size));
  for (std::int32_t n = 0; n <= count; ++n) {
    const std::string record = ReadNameRecord(file, n);
    if (record.size() > NameRecordBytes) __builtin_trap();
    (void)NameKeyOf(record);
  }
  // Look up the name the last record holds, as the chooser would have shown it.
  std::string shown = ReadNameRecord(file, count > 0 ? count - 1 : 0);
  for (char& c : shown)
    if (c == '\0') c = ' ';
  const auto index = FindGraphicIndex(file, shown);
  for (LibraryKind kind : {LibraryKind::PrintShop, LibraryKind::PrintMaster}) {
    (void)ReadGraphicRecord(file, kind, index.value_or(0));
    (void)ReadGraphicRecord(file, kind, count);
  }
  return 0;
}
