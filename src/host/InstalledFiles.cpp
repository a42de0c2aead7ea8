/*
 * Reads the link to the running executable and tests two folders relative to its directory, the
 * installed layout before the build tree's. The first that is a directory wins.
 */
#include "host/InstalledFiles.h"

#include <system_error>

namespace tagsmith {
namespace {

#ifndef TAGSMITH_SAMPLES_FROM_BIN
#define TAGSMITH_SAMPLES_FROM_BIN "../share/tagsmith/samples"
#endif

constexpr const char* InstalledSamples = TAGSMITH_SAMPLES_FROM_BIN;
constexpr const char* BuildTreeSamples = "samples";
constexpr const char* OwnProgram = "/proc/self/exe";

}  // namespace

std::optional<std::filesystem::path> SampleFolderBeside(const std::filesystem::path& programFolder) {
  for (const char* relative : {InstalledSamples, BuildTreeSamples}) {
    // The error code overload makes a missing or unreadable folder count as absent, not throw.
    std::error_code error;
    // Done on the text alone: /usr/bin with ../share/tagsmith/samples becomes
    // /usr/share/tagsmith/samples.
    const std::filesystem::path folder = (programFolder / relative).lexically_normal();
    if (std::filesystem::is_directory(folder, error)) return folder;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> FindSampleFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink(OwnProgram, error);
  if (error) return std::nullopt;
  return SampleFolderBeside(program.parent_path());
}

}  // namespace tagsmith
