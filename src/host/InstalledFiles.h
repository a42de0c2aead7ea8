#pragma once
// Where the files installed with the program are: found from the program's own place,
// so an installation under any prefix (or still in the build folder) finds its own.
#include <filesystem>
#include <optional>

namespace tagsmith {

// The folder of the sample libraries: share/tagsmith/samples beside the program's bin
// folder once installed, build/samples in the build folder. nullopt when neither exists.
std::optional<std::filesystem::path> FindSampleFolder();

// The same, for a program that lives in `programFolder`.
std::optional<std::filesystem::path> SampleFolderBeside(const std::filesystem::path& programFolder);

}  // namespace tagsmith
