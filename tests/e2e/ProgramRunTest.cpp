// The tests' program runner: what goes in reaches the program as it is, and what comes
// out is all of it, without a shell between them.
#include <csignal>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "ProgramRun.h"
#include "TempDir.h"

namespace tagsmith::testing {
namespace {

namespace fs = std::filesystem;

TEST(ProgramRun, InputOutputErrorsAndStatusPassWhole) {
  // More than a pipe holds, each way at once, with every byte value in it.
  std::string input;
  for (int k = 0; k < 3 * 65536; ++k) input += static_cast<char>(k * 7 % 256);
  const ProgramRun run = RunProgram({"/bin/sh", "-c", "cat; echo oops >&2; exit 3"}, RunOptions().Input(input));
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.signal, 0);
  EXPECT_TRUE(run.out == input) << run.out.size() << " bytes of " << input.size();
  EXPECT_EQ(run.errors, "oops\n");
  EXPECT_GT(run.peakKilobytes, 0);

  const ProgramRun merged = RunProgram({"/bin/sh", "-c", "echo out; echo err >&2"}, RunOptions().ErrorsIntoOut());
  EXPECT_EQ(merged.out, "out\nerr\n");
  EXPECT_EQ(merged.errors, "");
}

TEST(ProgramRun, TheEnvironmentIsTheMapAndTheFolderIsWhereItStarts) {
  const TempDir dir;
  const ProgramRun env =
      RunProgram({"/usr/bin/env"}, RunOptions().With({{"A", "1"}, {"B", "two words 'quoted' $HOME"}, {"EMPTY", ""}}));
  EXPECT_EQ(env.out, "A=1\nB=two words 'quoted' $HOME\nEMPTY=\n");
  const ProgramRun pwd = RunProgram({"/bin/pwd"}, RunOptions().In(dir.path()));
  EXPECT_EQ(pwd.out, fs::canonical(dir.path()).string() + "\n");
}

TEST(ProgramRun, ASignalOrAFailedStartIsNoExitStatus) {
  const ProgramRun killed = RunProgram({"/bin/sh", "-c", "kill -KILL $$"});
  EXPECT_EQ(killed.status, -1);
  EXPECT_EQ(killed.signal, SIGKILL);
  const ProgramRun missing = RunProgram({"/nonexistent/program"});
  EXPECT_EQ(missing.status, -1);
  EXPECT_NE(missing.errors.find("cannot start /nonexistent/program"), std::string::npos) << missing.errors;
  // A program that reads none of its input ends it; the test goes on.
  const ProgramRun deaf = RunProgram({"/bin/true"}, RunOptions().Input(std::string(1 << 20, 'x')));
  EXPECT_EQ(deaf.status, 0);
}

TEST(ProgramRun, APathWithQuotesBlanksAndDollarsReachesTheProgramAsItIs) {
  const TempDir dir;
  const fs::path folder = dir.path() / "it's a \"name\" $(false) `x` ;&|";
  fs::create_directories(folder);
  std::string pbm = "P1\n88 52\n";
  for (int y = 0; y < 52; ++y)
    for (int x = 0; x < 88; ++x) pbm += x == y ? "1 " : "0 ";
  const fs::path picture = dir.Write(fs::relative(folder / "blob.pbm", dir.path()).string(), pbm);
  const ProgramRun made = RunTagsmith({"lib", "make", (folder / "GRQ.DAT").string(), picture.string()});
  EXPECT_EQ(made.status, 0) << made.errors;
  EXPECT_TRUE(fs::exists(folder / "GRQ.DAT"));
  const ProgramRun listed = RunTagsmith({"lib", "list", "GRQ.DAT"}, RunOptions().In(folder));
  EXPECT_EQ(listed.status, 0) << listed.errors;
  EXPECT_NE(listed.out.find("BLOB"), std::string::npos) << listed.out;
}

}  // namespace
}  // namespace tagsmith::testing
