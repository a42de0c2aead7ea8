// The real program's command line: what it prints and the exit status it gives back.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "ProgramRun.h"
#include "TempDir.h"

namespace tagsmith {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;
using testing::RunTagsmith;
using testing::TempDir;

// `redirect` names where standard output goes; empty: it is read back.
ProgramRun RunProgram(const std::string& arguments, const fs::path& redirect = {}) {
  const TempDir dir;
  return RunTagsmith(testing::Words(arguments), testing::RunOptions().In(dir.path()).OutputTo(redirect));
}

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
  const ProgramRun help = RunProgram("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: tagsmith [--help | --version]\n", 0), 0u);
  EXPECT_NE(help.out.find("TAGSMITH_PRINTER"), std::string::npos);
  EXPECT_EQ(help.errors, "");
  EXPECT_NE(help.out.find("tagsmith doctor"), std::string::npos) << "a newcomer is pointed to the diagnosis";
  const ProgramRun shortHelp = RunProgram("-h");
  EXPECT_EQ(shortHelp.status, 0);
  EXPECT_EQ(shortHelp.out, help.out);

  const ProgramRun version = RunProgram("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "tagsmith 1.0\n");
}

TEST(CommandLine, WrongArgumentsAndNoTerminalAreRefused) {
  struct Case {
    std::string arguments;
    int status;
    std::string errors;
  };
  const Case cases[] = {
      {"--bogus", 2, "tagsmith: unexpected argument '--bogus' (try 'tagsmith --help')\n"},
      {"--help extra", 2, "tagsmith: unexpected argument 'extra' (try 'tagsmith --help')\n"},
      {"-h extra", 2, "tagsmith: unexpected argument 'extra' (try 'tagsmith --help')\n"},
      {"", 1, "tagsmith: this program needs a terminal\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = RunProgram(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments;
    EXPECT_EQ(run.errors, c.errors) << c.arguments;
    EXPECT_EQ(run.out, "") << c.arguments;
  }
}

TEST(CommandLine, HelpThatCannotBeWrittenIsAFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const std::string arguments : {"--help", "--version"}) {
    const ProgramRun run = RunProgram(arguments, "/dev/full");
    EXPECT_EQ(run.status, 1) << arguments;
    EXPECT_EQ(run.errors, "tagsmith: cannot write to standard output\n") << arguments;
  }
}

}  // namespace
}  // namespace tagsmith
