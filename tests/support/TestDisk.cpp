// Tests use the real host drives over their temporary folders.
#include "TestDisk.h"

#include "host/HostDisk.h"

namespace tagsmith::testing {

std::unique_ptr<Disk> MakeTestDisk(const std::map<char, std::filesystem::path>& drives, char start) {
  return std::make_unique<HostDisk>(drives, start);
}

}  // namespace tagsmith::testing
