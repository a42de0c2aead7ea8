#pragma once
#include <filesystem>
#include <map>
#include <memory>

#include "ports/Disk.h"

namespace tagsmith::testing {

// A Disk over host directories for tests: each letter names a directory; `start` is current.
std::unique_ptr<Disk> MakeTestDisk(const std::map<char, std::filesystem::path>& drives, char start);

}  // namespace tagsmith::testing
