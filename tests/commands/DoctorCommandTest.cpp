// tagsmith doctor, run as the real program in temporary folders with settings of its own.
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibraryFixture.h"
#include "ProgramRun.h"
#include "TempDir.h"
#include "host/UniqueFd.h"

namespace tagsmith {
namespace {

namespace fs = std::filesystem;
using testing::LibraryFixture;
using testing::TempDir;
using testing::WriteBytes;

using Settings = std::map<std::string, std::string>;

// Keeps the exit status and the two output streams of one run. RunDoctor fills it by position, so
// the fields must stay in the order status, out, errors.
struct DoctorRun {
  int status;
  std::string out;
  std::string errors;
  // A plain, case-sensitive substring search of standard output only, in which spaces count, so a
  // test can pin down column alignment. Text on standard error has to be looked for in errors.
  bool Says(const std::string& text) const { return out.find(text) != std::string::npos; }
};

using testing::FileText;

// Runs `tagsmith doctor` in `start` with nothing of the caller's environment but PATH,
// and a plain colour terminal unless `settings` say otherwise ("" unsets a name).
DoctorRun RunDoctor(const fs::path& start, const Settings& settings = {}, const std::string& arguments = "") {
  // A std::string must not be built from a null pointer, which getenv returns when PATH is unset,
  // hence the fallback.
  testing::Environment environment{{"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
                                   {"HOME", start.string()},
                                   {"TERM", "xterm-256color"},
                                   {"LC_ALL", "C.UTF-8"}};
  // Settings are laid over the defaults, so a test may replace any of them, PATH included, as the
  // lp test does to put its own scripts first.
  for (const auto& [name, value] : settings) environment[name] = value;
  // Only these two names are taken out when empty. Another empty setting stays in the environment
  // as a name with an empty value, and the tests rely on the difference: TERM="" gives "TERM is
  // not set", while TAGSMITH_DRIVE_B="" gives "TAGSMITH_DRIVE_B is empty".
  for (const char* name : {"TERM", "HOME"})
    if (environment[name].empty()) environment.erase(name);
  std::vector<std::string> words = testing::Words(arguments);
  words.insert(words.begin(), "doctor");
  // With /dev/null as its input, a run that reads meets end of file at once instead of waiting on
  // the terminal of whoever started the tests.
  const testing::ProgramRun run =
      testing::RunTagsmith(words, testing::RunOptions().In(start).With(environment).InputFrom("/dev/null"));
  return {run.status, run.out, run.errors};
}

// A folder with one good library, so that only the case at hand can fail a print.
struct GoodFolder {
  // Must stay declared before printer: members are initialised in this order, and printer is built
  // from dir.path().
  TempDir dir;
  fs::path printer;
  // The printer path is only named here, not created, so the target is a new file in a folder that
  // exists.
  GoodFolder() : printer(dir.path() / "labels.prn") {
    LibraryFixture("GRSTAR.DAT", {"STAR", "MOON", "SUN"}).WriteTo(dir.path());
  }
  // Works on its own copy of the settings. emplace leaves an existing entry alone, so a
  // TAGSMITH_PRINTER given by the caller wins over the folder's default.
  Settings WithPrinter(Settings settings = {}) const {
    settings.emplace("TAGSMITH_PRINTER", printer.string());
    return settings;
  }
};

// Puts good libraries and several kinds of unusable file into one folder, then checks the line the
// doctor prints for each. Ignored files alone are no problem: the run still ends with status 0 and
// says that a print could work.
TEST(Doctor, FindsTheLibrariesTheSearchFindsAndSaysWhyOthersAreIgnored) {
  const TempDir dir;
  LibraryFixture("GRSTAR.DAT", {"STAR", "MOON", "SUN"}).WriteTo(dir.path());
  LibraryFixture("PARTY.SHP", {"CAKE", "HAT"}).WriteTo(dir.path());
  LibraryFixture("MYLIB.DAT", {"MINE"}).WriteTo(dir.path());
  LibraryFixture("graphics1.dat", {"LONG"}).WriteTo(dir.path());
  // 572 bytes are 52 rows of 11 bytes, the extent of one graphic as Band in ExpectedStream.h reads
  // it. What sets this file apart is the lack of a GRLOST.NAM.
  WriteBytes(dir.path(), "GRLOST.DAT", std::string(572, '\0'));
  WriteBytes(dir.path(), "ORPHAN.SDR", std::string(16, ' '));
  WriteBytes(dir.path(), "GRPIPE.DAT", std::string(572, '\0'));
  // Opening a FIFO for reading normally blocks until something opens it for writing, so a doctor
  // that simply opened the name file would hang here. The ASSERT ends the test if the FIFO cannot
  // be made, since the expected line on GRPIPE.DAT would then be wrong.
  ASSERT_EQ(::mkfifo((dir.path() / "GRPIPE.NAM").c_str(), 0600), 0);
  const DoctorRun run = RunDoctor(dir.path(), {{"TAGSMITH_PRINTER", (dir.path() / "out.prn").string()}});

  EXPECT_EQ(run.status, 0) << run.out;
  const std::vector<std::string> lines = {
      "found    GRSTAR.DAT    Print Shop, names in GRSTAR.NAM (3 names)",
      "found    PARTY.SHP     Print Master, names in PARTY.SDR (2 names)",
      "ignored  GRLOST.DAT    a graphic file without its name file GRLOST.NAM",
      "ignored  GRPIPE.DAT    its name file GRPIPE.NAM is a FIFO, not a regular file",
      "ignored  MYLIB.DAT     a Print Shop graphic file is found only as gr*.dat: rename it and MYLIB.NAM to "
      "GRMYLIB.DAT and GRMYLIB.NAM",
      "ignored  ORPHAN.SDR    a name file without its graphic file ORPHAN.SHP",
      "ignored  graphics1.dat the name is not of the 8.3 form",
      "ignored  graphics1.nam the name is not of the 8.3 form",
      "No problems found: a print could work from here.",
  };
  for (const auto& line : lines) EXPECT_TRUE(run.Says(line)) << "missing: " << line << "\n" << run.out;
  // MYLIB.NAM is told with its graphic file; a library's own name file is no stray.
  EXPECT_FALSE(run.Says("ignored  MYLIB.NAM")) << run.out;
  // The two trailing spaces matter. The line for GRSTAR.DAT contains "GRSTAR.NAM (3 names)" with a
  // single space, so only an entry of its own, padded to the column width, would match.
  EXPECT_FALSE(run.Says("GRSTAR.NAM  ")) << run.out;
  EXPECT_FALSE(fs::exists(dir.path() / "out.prn")) << "the diagnosis must not create the printer file";
}

// Eleven candidates compete for ten places: GLIFS.DAT takes one and GR01 to GR09 the other nine,
// so GR10.DAT is the one left out.
TEST(Doctor, TheFreeLibraryTakesAPrintShopSlotAndTheEleventhIsLeftOut) {
  const TempDir dir;
  // Written without a name file on purpose. Under this name that is accepted and reported as
  // found, whereas GRLOST.DAT in the test above is ignored for the same lack.
  WriteBytes(dir.path(), "GLIFS.DAT", std::string(572, '\0'));
  for (int k = 1; k <= 10; ++k) {
    // The padding gives GR09.DAT for 9 and GR10.DAT for 10, so that sorting by name agrees with
    // counting. Unpadded, GR10 would sort before GR2 and would not be the last.
    const std::string name = "GR" + std::string(k < 10 ? "0" : "") + std::to_string(k) + ".DAT";
    LibraryFixture(name, {"X"}).WriteTo(dir.path());
  }
  const DoctorRun run = RunDoctor(dir.path(), {{"TAGSMITH_PRINTER", (dir.path() / "out.prn").string()}});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(run.Says("found    GLIFS.DAT     the free library, no GLIFS.NAM, so no names to choose from")) << run.out;
  // GR09.DAT fills the tenth and last place, so this check and the next one hold the limit from
  // both sides.
  EXPECT_TRUE(run.Says("found    GR09.DAT")) << run.out;
  EXPECT_TRUE(run.Says("ignored  GR10.DAT      only the first 10 Print Shop libraries are listed")) << run.out;
}

TEST(Doctor, AFolderWithoutLibrariesCannotPrint) {
  const TempDir dir;
  // The printer setting points at a file that could be created, which leaves the missing library
  // as the only fault and makes the count in the summary exactly one.
  const DoctorRun run = RunDoctor(dir.path(), {{"TAGSMITH_PRINTER", (dir.path() / "out.prn").string()}});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.Says("PROBLEM: no library here: the wizard shows NO GRAPHIC LIBRARY FILES FOUND")) << run.out;
  EXPECT_TRUE(run.Says("1 problem stands between you and a print:")) << run.out;
}

// A loopback listener that takes connections into its backlog and never reads.
struct Listener {
  UniqueFd fd;
  int port = 0;
  // SOCK_CLOEXEC keeps the socket out of the programs the tests start. The port stays zero in the
  // cleared address, which asks the kernel for any free one, so parallel runs do not fight over a
  // fixed number. Only getsockname, after bind, can tell which port was given.
  Listener() : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Serves as input to bind and as both input and output of getsockname, which is why it is a
    // variable and is passed by address the second time.
    socklen_t length = sizeof address;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd.get(), 4) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("no loopback listener");
    port = ntohs(address.sin_port);
  }
};

// Runs the doctor once for each form a printer setting can take: file, folder, device, program
// after '|' and socket. The start folder holds a good library, so the status of each run depends
// on the target alone.
TEST(Doctor, ThePrinterTargetAsResolved) {
  const GoodFolder folder;
  const TempDir other;
  fs::create_directory(other.path() / "folder");
  // Earlier printer output begins with the reset ESC @; anything else is refused at start-up.
  const fs::path existing = other.Write("existing.prn", "\x1B@345");
  const fs::path notes = other.Write("notes.txt", "shopping list\n");
  const Listener listener;
  int closedPort;
  {
    // Borrows a free port and gives it up at the end of the block, so that a connection to it is
    // refused. The other listener is still open meanwhile, so the two numbers cannot be the same.
    const Listener gone;
    closedPort = gone.port;
  }
  // Every text in says must appear on standard output, in any order; status is 0 when a print
  // could work and 1 when the target is a problem.
  struct Case {
    std::string setting;
    int status;
    std::vector<std::string> says;
  };
  // The existing file counts 5 bytes: ESC, '@', '3', '4' and '5'. Names under .invalid are
  // reserved and do not resolve, so that case fails without depending on a real host, and its text
  // also shows that port 9100 is filled in when the setting has none.
  const std::vector<Case> cases = {
      {(other.path() / "new.prn").string(), 0, {"target:     file " + (other.path() / "new.prn").string() + " (not there yet)",
                                                "the first print run creates it"}},
      {(other.path() / "none" / "x.prn").string(), 1, {"cannot be created in " + (other.path() / "none").string()}},
      {existing.string(), 0, {"(5 bytes; every print run appends)", "now:        can be written"}},
      {notes.string(), 1, {"PROBLEM: " + notes.string() + ": refusing to print into this file",
                           "the wizard refuses to start"}},
      {"existing.prn", 0, {"file " + (folder.dir.path() / "existing.prn").string() + " (not there yet)"}},
      {(other.path() / "folder").string(), 1, {"is a folder, not a printer or a file"}},
      {"/dev/null", 0, {"target:     device /dev/null", "opens; it reports no printer status"}},
      {"|cat -u", 0, {"target:     program: cat -u", "not started now"}},
      {"|no-such-spooler-here -d q", 1, {"the program no-such-spooler-here was not found on PATH: the wizard shows "
                                         "\"DEVICE UNAVAILABLE-CHECK PRINTER & PRESS ANY KEY\""}},
      {"|  ", 1, {"names no program after '|': the wizard refuses to start"}},
      {"/dev/tagsmith-no-such-printer", 1, {"PROBLEM: /dev/tagsmith-no-such-printer does not exist"}},
      {"|" + testing::TagsmithProgram().string() + " preview -o " + (other.path() / "none" / "x.pdf").string(), 1,
       {"PROBLEM: the printer program writes " + (other.path() / "none" / "x.pdf").string() + ", but " +
        (other.path() / "none").string() + " cannot be written (No such file or directory)"}},
      {"|" + testing::TagsmithProgram().string() + " preview -o " + (other.path() / "x.pdf").string(), 0,
       {"output:     each print run writes " + (other.path() / "x.pdf").string()}},
      {"socket://127.0.0.1:" + std::to_string(listener.port), 0,
       {"raw TCP (AppSocket) to host 127.0.0.1, port " + std::to_string(listener.port), "a connection was made"}},
      {"socket://127.0.0.1:" + std::to_string(closedPort), 1, {"no connection to 127.0.0.1 port " +
                                                                std::to_string(closedPort) + " (Connection refused)"}},
      {"socket://printer.example.invalid", 1, {"port 9100", "no connection to printer.example.invalid port 9100"}},
      {"socket://:9100", 1, {"'socket://:9100' is not socket://HOST:PORT: the wizard refuses to start"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    // "existing.prn" is relative: it names a file in the start folder, which has none.
    const DoctorRun run = RunDoctor(folder.dir.path(), {{"TAGSMITH_PRINTER", c.setting}});
    EXPECT_EQ(run.status, c.status) << run.out;
    for (const auto& text : c.says) EXPECT_TRUE(run.Says(text)) << "missing: " << text << "\n" << run.out;
  }
  // Checked after the whole table, so it covers all the runs together: the new file is still
  // absent, and the two existing ones hold just what was written before the loop.
  EXPECT_FALSE(fs::exists(other.path() / "new.prn")) << "the diagnosis must not create the printer file";
  EXPECT_EQ(FileText(existing), "\x1B@345");
  EXPECT_EQ(FileText(notes), "shopping list\n");
}

// lp fails every job without a destination: the doctor asks lpstat, as lp would find out.
TEST(Doctor, LpWithoutADestinationIsAProblem) {
  const GoodFolder folder;
  const TempDir bin;
  // Writes a shell script into bin and sets its mode to owner-only read, write and execute;
  // without the execute bit it could not be run as a command.
  const auto script = [&](const std::string& name, const std::string& body) {
    const fs::path path = bin.Write(name, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
  };
  script("lp", "cat >/dev/null\n");
  // bin comes first so that its scripts are found before any installed lp or lpstat. The system
  // folders must follow, because the lp script itself calls cat.
  const std::string path = bin.path().string() + ":/usr/bin:/bin";
  struct Case {
    std::string lpstat;
    std::string setting;
    int status;
    std::string says;
  };
  // The first and third cases get the same answer from lpstat. Only the "-d labels" in the setting
  // makes the third acceptable, since the job then names its own queue and needs no default.
  const Case cases[] = {
      {"echo 'no system default destination'", "|lp -o raw", 1,
       "PROBLEM: lp has no destination (lpstat -d: no system default destination)"},
      {"echo 'system default destination: labels'", "|lp -o raw", 0, "queue:      system default destination: labels"},
      {"echo 'no system default destination'", "|lp -d labels -o raw", 0, "not started now"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lpstat + " " + c.setting);
    // Rewritten before each run because the answer of lpstat changes from case to case, while the
    // lp script stays the same.
    script("lpstat", c.lpstat + "\n");
    const DoctorRun run = RunDoctor(folder.dir.path(), {{"TAGSMITH_PRINTER", c.setting}, {"PATH", path}});
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_TRUE(run.Says(c.says)) << run.out;
  }
}

// A printer device the user may not write to gets the group hint. Needs root to make
// the device node and to drop to another user.
TEST(Doctor, APermissionFailureOnADeviceNamesTheGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a device node";
  if (!std::filesystem::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv";
  const GoodFolder folder;
  // The doctor runs here as user 65534, not as the owner, and has to get into the folder to reach
  // the library and the device node.
  fs::permissions(folder.dir.path(), fs::perms::all);
  const fs::path device = folder.dir.path() / "lp9";
  const group* lp = ::getgrnam("lp");
  // The null check comes first because chown uses the group's number. The umask may strip bits
  // from the mode given to mknod, so chmod sets 0660 again. With owner root, group lp and nothing
  // for others, a user outside the group is denied. If a step fails, the test is skipped, not
  // failed.
  if (lp == nullptr || ::mknod(device.c_str(), S_IFCHR | 0660, makedev(6, 9)) != 0 ||
      ::chown(device.c_str(), 0, lp->gr_gid) != 0 || ::chmod(device.c_str(), 0660) != 0)
    GTEST_SKIP() << "cannot make a device node here";
  // As nobody, without supplementary groups.
  const testing::ProgramRun run = testing::RunProgram(
      {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", testing::TagsmithProgram().string(),
       "doctor"},
      testing::RunOptions().In(folder.dir.path()).With(testing::Environment{{"PATH", "/usr/bin:/bin"}, {"TERM", "xterm"}, {"LC_ALL", "C.UTF-8"},
                                           {"TAGSMITH_PRINTER", device.string()}}).InputFrom("/dev/null").ErrorsIntoOut());
  // Both streams are in this text, because the run was started with ErrorsIntoOut.
  const std::string& out = run.out;
  EXPECT_EQ(run.status, 1) << out;
  EXPECT_NE(out.find(device.string() + " cannot be opened (Permission denied): the wizard shows \"DEVICE "
                     "UNAVAILABLE-CHECK PRINTER & PRESS ANY KEY\"; writing to it needs membership of the group "
                     "'lp': sudo adduser nobody lp, then log in again"),
            std::string::npos)
      << out;
}

// Each case changes only the names it lists; the rest comes from the defaults in RunDoctor, so a
// case without TERM runs as xterm-256color. A lack of colours or of UTF-8 is reported with status
// 0, while a terminal that is unset, unknown or unable to move the cursor gives 1.
TEST(Doctor, TheTerminalAsTheWizardWouldSeeIt) {
  const GoodFolder folder;
  struct Case {
    Settings settings;
    int status;
    std::string says;
  };
  // The empty NO_COLOR reaches the program as a set but empty name and must still give colour. The
  // ESCDELAY case shows the setting replacing the 250 ms that the other cases report.
  const std::vector<Case> cases = {
      {{{"TERM", "xterm-256color"}}, 0, "screen:     colour (the terminal type has 256 colours)"},
      {{{"TERM", "xterm-256color"}, {"NO_COLOR", "1"}}, 0, "screen:     monochrome, because NO_COLOR is set"},
      {{{"TERM", "xterm-256color"}, {"NO_COLOR", ""}}, 0, "screen:     colour"},
      {{{"TERM", "vt100"}}, 0, "screen:     monochrome, because terminal type 'vt100' has no colours (8 are needed)"},
      {{{"TERM", "dumb"}}, 1, "PROBLEM: terminal type 'dumb' cannot move the cursor"},
      {{{"TERM", "no-such-terminal"}}, 1, "PROBLEM: unknown terminal type 'no-such-terminal'"},
      {{{"TERM", ""}}, 1, "PROBLEM: TERM is not set"},
      {{{"LC_ALL", "C"}}, 0, "characters: not UTF-8 (ANSI_X3.4-1968)"},
      {{{"VTE_VERSION", "7006"}}, 0, "F10:        likely taken by a VTE-based terminal (VTE_VERSION=7006) for its "
                                     "menu: to quit, press ESC then 0 within 250 ms"},
      {{{"COLORTERM", "xfce4-terminal"}}, 0, "likely taken by xfce4-terminal (COLORTERM)"},
      {{{"COLORTERM", "truecolor"}}, 0, "F10:        quits; where the terminal keeps F10 for itself, press ESC then 0"},
      {{{"ESCDELAY", "100"}}, 0, "press ESC then 0 within 100 ms (the ESC delay), or Alt+0 in a terminal that sends "
                                 "ESC for Alt (xterm: metaSendsEscape)"},
      {{{"TMUX", "/tmp/tmux-0/default,1,0"}}, 0, "ESC delay:  250 ms; tmux adds its own escape-time"},
  };
  for (const Case& c : cases) {
    std::string name;
    // Puts all the settings of the case into the trace, so a failure tells which row of the table
    // it came from.
    for (const auto& [key, value] : c.settings) name += key + "=" + value + " ";
    SCOPED_TRACE(name);
    const DoctorRun run = RunDoctor(folder.dir.path(), folder.WithPrinter(c.settings));
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_TRUE(run.Says(c.says)) << "missing: " << c.says << "\n" << run.out;
  }
}

TEST(Doctor, DrivesAndTheSettingsThePromptCannotReach) {
  const GoodFolder folder;
  const TempDir other;
  LibraryFixture("PARTY.SHP", {"CAKE"}).WriteTo(other.path());
  // Only a path: the folder is not created, so drive A: points at something missing.
  const std::string missing = (other.path() / "stick").string();
  const DoctorRun run = RunDoctor(folder.dir.path(), folder.WithPrinter({{"TAGSMITH_DRIVE_A", missing},
                                                                         {"TAGSMITH_DRIVE_B", ""},
                                                                         {"TAGSMITH_DRIVE_F", other.path().string()}}));
  // A missing folder on A: and an unreachable F: are reported but are no problems, as the start
  // drive C: is present and has a library.
  EXPECT_EQ(run.status, 0) << run.out;
  const std::vector<std::string> lines = {
      "A:          " + missing,
      "missing: the wizard shows \"DRIVE NOT RESPONDING-CHECK DRIVE & PRESS ANY KEY\"",
      "B:          none (TAGSMITH_DRIVE_B is empty)",
      "C:          " + folder.dir.path().string(),
      "present (the start drive)",
      "F:          " + other.path().string(),
      "note: TAGSMITH_DRIVE_F cannot be reached: the drive prompt takes only A to E",
  };
  for (const auto& text : lines)
    EXPECT_TRUE(run.Says(text)) << "missing: " << text << "\n" << run.out;

  // The wizard starts on C:, wherever that points.
  const DoctorRun moved = RunDoctor(folder.dir.path(), folder.WithPrinter({{"TAGSMITH_DRIVE_C", other.path().string()}}));
  EXPECT_EQ(moved.status, 0) << moved.out;
  EXPECT_TRUE(moved.Says("found    PARTY.SHP")) << moved.out;
  // The start folder still holds GRSTAR.DAT, so its absence from the output shows that only the
  // folder of C: was searched.
  EXPECT_FALSE(moved.Says("GRSTAR.DAT")) << moved.out;

  const DoctorRun noStart = RunDoctor(folder.dir.path(), folder.WithPrinter({{"TAGSMITH_DRIVE_C", ""}}));
  // Without C: the wizard starts on the first drive from A to E that has a folder.
  EXPECT_TRUE(noStart.Says("C:          none (TAGSMITH_DRIVE_C is empty)")) << noStart.out;
  EXPECT_TRUE(noStart.Says("present (the start drive)")) << noStart.out;
  // A: and B: are not set in this run and have no folder of their own, so the search for a start
  // drive passes them and stops at D:.
  EXPECT_TRUE(noStart.Says("Libraries in D:")) << noStart.out;

  // With C:, D: and E: emptied, and A: and B: without a folder by default, no drive from A to E is
  // left to start on.
  std::map<std::string, std::string> none{{"TAGSMITH_DRIVE_C", ""}, {"TAGSMITH_DRIVE_D", ""}, {"TAGSMITH_DRIVE_E", ""}};
  const DoctorRun noDrive = RunDoctor(folder.dir.path(), folder.WithPrinter(none));
  EXPECT_EQ(noDrive.status, 1) << noDrive.out;
  EXPECT_TRUE(noDrive.Says("PROBLEM: ")) << noDrive.out;
}

TEST(Doctor, OptionsHelpAndTheSampleFolder) {
  const GoodFolder folder;
  const DoctorRun help = RunDoctor(folder.dir.path(), {}, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.Says("tagsmith doctor")) << help.out;
  EXPECT_TRUE(help.Says("--samples")) << help.out;

  const DoctorRun wrong = RunDoctor(folder.dir.path(), {}, "--bogus");
  // Status 2 marks a wrong command line, apart from the 1 that means the diagnosis found a
  // problem. The message is looked for in errors, since Says sees only standard output.
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.errors.find("--bogus"), std::string::npos) << wrong.errors;

  // In the build folder the samples are the ones built beside the program.
  const DoctorRun samples = RunDoctor(folder.dir.path(), {}, "--samples");
  EXPECT_EQ(samples.status, 0) << samples.errors;
  // Compares the whole output, so nothing but the path and one newline may be printed. canonical
  // resolves symbolic links and throws if the samples folder does not exist.
  EXPECT_EQ(samples.out, fs::canonical(testing::TagsmithProgram().parent_path() / "samples").string() + "\n");
}

}  // namespace
}  // namespace tagsmith
