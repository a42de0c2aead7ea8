// A printer program found as it is started: along PATH, first runnable file first.
#include <filesystem>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "host/ProgramPath.h"

namespace tagsmith {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

fs::path Script(const TempDir& dir, const std::string& relative, fs::perms perms) {
  const fs::path path = dir.Write(relative, "#!/bin/sh\nexit 0\n");
  fs::permissions(path, perms);
  return path;
}

TEST(FindProgram, TakesTheFirstRunnableFileAlongThePath) {
  const TempDir dir;
  const auto runnable = fs::perms::owner_all;
  const auto notRunnable = fs::perms::owner_read | fs::perms::owner_write;
  Script(dir, "a/lp", notRunnable);
  const fs::path inB = Script(dir, "b/lp", runnable);
  Script(dir, "c/lp", runnable);
  fs::create_directories(dir.path() / "d/lpr");  // a folder of that name is no program
  const std::string a = (dir.path() / "a").string(), b = (dir.path() / "b").string(),
                    c = (dir.path() / "c").string(), d = (dir.path() / "d").string();

  EXPECT_EQ(FindProgram("lp", a + ":" + b + ":" + c), inB);
  EXPECT_EQ(FindProgram("lp", a), std::nullopt);
  EXPECT_EQ(FindProgram("lpr", d), std::nullopt);
  {
    // An empty element is the current folder.
    const fs::path before = fs::current_path();
    fs::current_path(dir.path() / "b");
    const auto found = FindProgram("lp", a + "::" + c);
    fs::current_path(before);
    EXPECT_EQ(found, fs::path(".") / "lp");
  }
  // A name with a slash is taken as it is, never looked for.
  EXPECT_EQ(FindProgram(inB.string(), a), inB);
  EXPECT_EQ(FindProgram((dir.path() / "a/lp").string(), b), std::nullopt);
  // Without PATH, the system's own folders.
  EXPECT_EQ(FindProgram("sh", std::nullopt), fs::path("/bin/sh"));
}

}  // namespace
}  // namespace tagsmith
