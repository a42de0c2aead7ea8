// The host printer: a file, a FIFO standing in for a device, default devices and
// programs fed through a pipe; each failure ends up as the program's own code.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>

#include "Harness.h"
#include "PrinterFixtures.h"
#include "TempDir.h"
#include "host/HostPrinterPort.h"
#include "wizard/Session.h"

namespace tagsmith {
namespace {

using namespace std::chrono_literals;
using testing::CodeOf;
using testing::EveryByteValue;
using testing::FileSizeLimit;
using testing::NumberedStep;
using testing::SmallDisk;
using testing::TempDir;

const std::string Unavailable = "   DEVICE UNAVAILABLE-CHECK PRINTER & PRESS ANY KEY  ";

std::span<const std::uint8_t> Bytes(const std::string& text) { return testing::AsBytes(text); }

// A step long enough to fill any pipe, with a pattern that shows a repeated or lost piece.
std::string LongStep(std::size_t length) {
  std::string step;
  for (std::size_t k = 0; k < length; ++k) step.push_back(static_cast<char>('a' + (k * 7 + k / 251) % 26));
  return step;
}

// Opens, writes every step and closes; the code of the first failure, if any.
std::optional<ErrorCode> RunJob(PrinterPort& port, const std::vector<std::string>& steps) {
  return CodeOf([&] {
    auto connection = port.Open();
    for (const auto& step : steps) connection->Write(Bytes(step));
    connection->Close();
  });
}

std::filesystem::path WriteScript(const TempDir& dir, const std::string& name, const std::string& body) {
  auto file = dir.Write(name, "#!/bin/sh\n" + body);
  std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  return file;
}

TEST(ClassifyPrinterFailure, SortsErrnoAndStatusIntoTheProgramsCodes) {
  constexpr std::uint8_t clean = PrinterStatusSelected | PrinterStatusNoError | 0x80;
  const struct {
    const char* name;
    PrinterPhase phase;
    int error;
    std::optional<std::uint8_t> status;
    ErrorCode code;
  } cases[] = {
      {"open: no such device", PrinterPhase::Open, ENOENT, std::nullopt, 68},
      {"open: folder missing on the way", PrinterPhase::Open, ENOTDIR, std::nullopt, 68},
      {"open: no port bound", PrinterPhase::Open, ENXIO, std::nullopt, 68},
      {"open: unplugged", PrinterPhase::Open, ENODEV, std::nullopt, 68},
      {"open: in use", PrinterPhase::Open, EBUSY, std::nullopt, 68},
      {"open: not in group lp", PrinterPhase::Open, EACCES, std::nullopt, 68},
      {"open: not permitted", PrinterPhase::Open, EPERM, std::nullopt, 68},
      {"open: a folder", PrinterPhase::Open, EISDIR, std::nullopt, 68},
      {"open: disk full creating the file", PrinterPhase::Open, ENOSPC, std::nullopt, 68},
      {"open: unknown", PrinterPhase::Open, EOVERFLOW, std::nullopt, 68},
      {"write: paper out", PrinterPhase::Write, ENOSPC, std::nullopt, 27},
      {"write: paper out, status agrees", PrinterPhase::Write, ENOSPC, clean | PrinterStatusPaperOut, 27},
      {"write: paper out, status says off line", PrinterPhase::Write, ENOSPC, PrinterStatusNoError, 27},
      {"write: EIO, paper-out bit", PrinterPhase::Write, EIO, PrinterStatusPaperOut, 27},
      {"write: EIO, paper out wins over off line", PrinterPhase::Write, EIO, PrinterStatusPaperOut | 0x80, 27},
      {"write: EIO, off line", PrinterPhase::Write, EIO, PrinterStatusNoError | 0x80, 24},
      {"write: EIO, fault bit", PrinterPhase::Write, EIO, PrinterStatusSelected | 0x80, 25},
      {"write: EIO, clean status", PrinterPhase::Write, EIO, clean, 25},
      {"write: EIO, no status", PrinterPhase::Write, EIO, std::nullopt, 25},
      {"write: EIO, status bits below the mask ignored", PrinterPhase::Write, EIO, clean | 0x07, 25},
      {"write: no progress, clean status", PrinterPhase::Write, ETIMEDOUT, clean, 24},
      {"write: no progress, no status", PrinterPhase::Write, ETIMEDOUT, std::nullopt, 24},
      {"write: no progress, paper out", PrinterPhase::Write, ETIMEDOUT, clean | PrinterStatusPaperOut, 27},
      {"write: unplugged", PrinterPhase::Write, ENODEV, std::nullopt, 68},
      {"write: unplugged, stale status ignored", PrinterPhase::Write, ENODEV, PrinterStatusPaperOut, 68},
      {"write: reader gone", PrinterPhase::Write, EPIPE, std::nullopt, 68},
      {"write: EAGAIN, no status", PrinterPhase::Write, EAGAIN, std::nullopt, 24},
      {"write: refused for another reason", PrinterPhase::Write, EINVAL, std::nullopt, 68},
      {"write: file size limit, as a full disk", PrinterPhase::Write, EFBIG, std::nullopt, 27},
      {"write: disk quota", PrinterPhase::Write, EDQUOT, std::nullopt, 27},
      {"write: refused, clean status", PrinterPhase::Write, EFAULT, clean, 68},
  };
  // The printer knows only these four codes: nothing of it may end as "undetermined".
  for (const auto& c : cases)
    EXPECT_EQ(ClassifyPrinterFailure(c.phase, c.error, c.status), c.code) << c.name;
}

TEST(SplitProgramWords, SplitsAtRunsOfBlanksWithoutQuoting) {
  const struct {
    std::string command;
    std::vector<std::string> words;
  } cases[] = {
      {"lp -d labels -o raw", {"lp", "-d", "labels", "-o", "raw"}},
      {"  lp   -d\tlabels  ", {"lp", "-d", "labels"}},
      {"sh -c 'exit 1'", {"sh", "-c", "'exit", "1'"}},  // no shell: quotes are plain characters
      {"", {}},
      {" \t ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitProgramWords(c.command), c.words) << '"' << c.command << '"';
}

TEST(FileSetting, AppendsEveryByteUnchangedAcrossOpens) {
  TempDir dir;
  const auto file = dir.Write("printer.prn", "before|");
  HostPrinterPort port(file.string());
  EXPECT_EQ(RunJob(port, {"\x1b@", EveryByteValue()}), std::nullopt);
  EXPECT_EQ(RunJob(port, {"\r\n\x1a"}), std::nullopt);
  EXPECT_EQ(testing::FileText(file), "before|\x1b@" + EveryByteValue() + "\r\n\x1a");
}

TEST(FileSetting, CreatesAMissingFileWithTheUmasksMode) {
  TempDir dir;
  const auto file = dir.path() / "new.prn";
  const mode_t mask = ::umask(022);
  ::umask(mask);
  HostPrinterPort port(file.string());
  EXPECT_EQ(RunJob(port, {"\x1b@"}), std::nullopt);
  EXPECT_EQ(testing::FileText(file), "\x1b@");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask);
}

TEST(FileSetting, APathThatCannotBeAFileIsUnavailableAtOpen) {
  TempDir dir;
  const auto aFile = dir.Write("plain", "");
  for (const auto& path : {dir.path() / "missing" / "printer.prn", dir.path(), aFile / "below"}) {
    HostPrinterPort port(path.string());
    EXPECT_EQ(CodeOf([&] { port.Open(); }), ErrorDeviceUnavailable) << path;
  }
}

TEST(FileSetting, ARelativePathMeansTheFolderAtStart) {
  TempDir dir;
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  HostPrinterPort port("out.prn");
  std::filesystem::current_path(before);  // the drive services move about like this
  EXPECT_EQ(RunJob(port, {"AB"}), std::nullopt);
  EXPECT_EQ(testing::FileText(dir.path() / "out.prn"), "AB");
}

TEST(DeviceSetting, ACharacterDeviceIsWrittenInPlaceAndJudgedByErrnoWithoutStatus) {
  HostPrinterPort sink("/dev/null");
  EXPECT_EQ(RunJob(sink, {EveryByteValue()}), std::nullopt);
  HostPrinterPort full("/dev/full");  // every write fails with ENOSPC and there is no status to read
  auto connection = full.Open();
  EXPECT_EQ(CodeOf([&] { connection->Write(Bytes("\x1b@")); }), ErrorOutOfPaper);
  EXPECT_EQ(CodeOf([&] { connection->Write(Bytes("\x1b@")); }), ErrorOutOfPaper);
}

class FifoSetting : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0); }
  int OpenReader() { return ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK); }
  std::string Drain(int reader) {
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
    return got;
  }
  TempDir dir;
  std::filesystem::path fifo = dir.path() / "printer";
};

TEST_F(FifoSetting, AReaderThatNeverReadsTimesOut) {
  const int reader = OpenReader();
  ASSERT_GE(reader, 0);
  HostPrinterPort port(fifo.string(), 300ms);
  auto connection = port.Open();
  EXPECT_EQ(CodeOf([&] { connection->Write(Bytes(LongStep(1 << 20))); }), ErrorDeviceTimeout);
  ::close(reader);
}

TEST_F(FifoSetting, NoReaderIsUnavailableWithoutWaiting) {
  HostPrinterPort port(fifo.string());
  EXPECT_EQ(CodeOf([&] { port.Open(); }), ErrorDeviceUnavailable);
}

TEST_F(FifoSetting, AReaderGoingAwayIsUnavailableAndTheRepetitionOpensAgain) {
  int reader = OpenReader();
  HostPrinterPort port(fifo.string());
  auto connection = port.Open();
  connection->Write(Bytes("one"));
  EXPECT_EQ(Drain(reader), "one");
  ::close(reader);
  // Without the signal blocked this would end the test program.
  EXPECT_EQ(CodeOf([&] { connection->Write(Bytes("two")); }), ErrorDeviceUnavailable);
  EXPECT_EQ(CodeOf([&] { connection->Write(Bytes("two")); }), ErrorDeviceUnavailable);  // still none
  reader = OpenReader();
  EXPECT_EQ(CodeOf([&] { connection->Write(Bytes("two")); }), std::nullopt);
  EXPECT_EQ(Drain(reader), "two");
  connection->Close();
  connection->Close();
  ::close(reader);
}

TEST(DefaultDevices, TheFirstThatExistsIsUsedAndNoneIsUnavailable) {
  TempDir dir;
  const auto lp = dir.path() / "lp0";
  const auto usb = dir.path() / "usb" / "lp0";
  HostPrinterPort port("", 5s, {lp.string(), usb.string()});
  EXPECT_EQ(CodeOf([&] { port.Open(); }), ErrorDeviceUnavailable);
  EXPECT_FALSE(std::filesystem::exists(lp));  // nothing was created on the way

  dir.Write("usb/lp0", "");
  EXPECT_EQ(RunJob(port, {"U"}), std::nullopt);
  dir.Write("lp0", "");
  EXPECT_EQ(RunJob(port, {"L"}), std::nullopt);
  EXPECT_EQ(testing::FileText(lp), "L");
  EXPECT_EQ(testing::FileText(usb), "U");
}

TEST(DefaultDevices, ANodeWithNothingBehindItGivesWayToTheNext) {
  TempDir dir;
  const auto lp = dir.path() / "lp0";  // a FIFO without reader opens with ENXIO, as a portless lp0
  ASSERT_EQ(::mkfifo(lp.c_str(), 0600), 0);
  const auto usb = dir.Write("usblp0", "");
  HostPrinterPort port("", 5s, {lp.string(), usb.string()});
  EXPECT_EQ(RunJob(port, {"U"}), std::nullopt);
  EXPECT_EQ(testing::FileText(usb), "U");
}

TEST(ProgramSetting, EachOpenStartsTheProgramOnceAndItGetsEveryByte) {
  TempDir dir;
  const auto script = WriteScript(dir, "job", "echo started >> \"$1\"\nexec cat >> \"$2\"\n");
  const auto starts = dir.path() / "starts";
  const auto out = dir.path() / "out";
  HostPrinterPort port("|" + script.native() + " " + starts.string() + " " + out.string());
  EXPECT_EQ(RunJob(port, {"\x1b@", EveryByteValue(), LongStep(200000)}), std::nullopt);
  EXPECT_EQ(testing::FileText(starts), "started\n");
  EXPECT_EQ(RunJob(port, {"\r\n"}), std::nullopt);
  EXPECT_EQ(testing::FileText(starts), "started\nstarted\n");
  EXPECT_EQ(testing::FileText(out), "\x1b@" + EveryByteValue() + LongStep(200000) + "\r\n");
}

TEST(ProgramSetting, WordsAreSplitAtRunsOfBlanks) {
  TempDir dir;
  const auto out = dir.path() / "out";
  HostPrinterPort port("|  dd   of=" + out.native() + " \t status=none  ");
  EXPECT_EQ(RunJob(port, {"AB", "CD"}), std::nullopt);
  EXPECT_EQ(testing::FileText(out), "ABCD");
}

TEST(ProgramSetting, AProgramThatFailsIsUnavailable) {
  TempDir dir;
  const struct {
    const char* name;
    std::string setting;
    std::vector<std::string> steps;
  } cases[] = {
      {"no program named", "|", {"x"}},
      {"only blanks", "|   ", {"x"}},
      {"not found by the spawn", "|tagsmith-no-such-program -x", {"x"}},
      {"not found by a launcher (status 127)", "|env tagsmith-no-such-program", {"x"}},
      {"exits with status 1", "|false", {"x"}},
      {"exits 0 without reading a short job", "|true", {"x"}},
      {"exits 0 having read only part of the job", "|dd bs=1 count=1 of=/dev/null status=none", {"xyz"}},
      {"exits 0 without reading a long job", "|true", {LongStep(1 << 20)}},
      {"killed by a signal", "|" + WriteScript(dir, "die", "kill -9 $$\n").native(), {"x"}},
  };
  for (const auto& c : cases) {
    HostPrinterPort port(c.setting);
    EXPECT_EQ(RunJob(port, c.steps), ErrorDeviceUnavailable) << c.name;
  }
}

TEST(ProgramSetting, MissingProgramFailsAtOpenAndEndsNothingElse) {
  HostPrinterPort port("|tagsmith-no-such-program");
  EXPECT_EQ(CodeOf([&] { port.Open(); }), ErrorDeviceUnavailable);
}

TEST(ProgramSetting, AFailureIsReportedOnceAndTheRepetitionGivesANewProgramTheWholeJob) {
  TempDir dir;
  // The first start takes five bytes and fails; the second keeps everything.
  const auto script = WriteScript(dir, "flaky",
                                  "if [ ! -e \"$1.tried\" ]; then touch \"$1.tried\"; "
                                  "dd bs=1 count=5 of=/dev/null status=none; exit 1; fi\n"
                                  "echo started >> \"$1.starts\"\nexec cat >> \"$1\"\n");
  const auto out = dir.path() / "out";
  HostPrinterPort port("|" + script.native() + " " + out.string());
  auto connection = port.Open();
  connection->Write(Bytes("hello"));
  const std::string big = LongStep(1 << 20);
  EXPECT_EQ(CodeOf([&] { connection->Write(Bytes(big)); }), ErrorDeviceUnavailable);
  EXPECT_EQ(CodeOf([&] { connection->Write(Bytes(big)); }), std::nullopt);
  connection->Write(Bytes("tail"));
  EXPECT_EQ(CodeOf([&] { connection->Close(); }), std::nullopt);
  EXPECT_EQ(testing::FileText(out), "hello" + big + "tail");
  EXPECT_EQ(testing::FileText(dir.path() / "out.starts"), "started\n");
}

TEST(ProgramSetting, AStalledProgramTimesOutAndTheRepetitionSendsOnlyWhatItHadNotTaken) {
  TempDir dir;
  const auto go = dir.path() / "go";
  const auto out = dir.path() / "out";
  const auto script = WriteScript(dir, "stalled", "while [ ! -e \"$1\" ]; do sleep 0.02; done\nexec cat > \"$2\"\n");
  HostPrinterPort port("|" + script.native() + " " + go.string() + " " + out.string(), 300ms);
  auto connection = port.Open();
  connection->Write(Bytes("start"));
  const std::string step = LongStep(300000);
  EXPECT_EQ(CodeOf([&] { connection->Write(Bytes(step)); }), ErrorDeviceTimeout);
  dir.Write("go", "");
  // The trap would repeat the step until the program takes it; a slow start may need more than one.
  std::optional<ErrorCode> code;
  for (int attempt = 0; attempt < 20; ++attempt) {
    code = CodeOf([&] { connection->Write(Bytes(step)); });
    if (code != ErrorDeviceTimeout) break;
  }
  EXPECT_EQ(code, std::nullopt);
  EXPECT_EQ(CodeOf([&] { connection->Close(); }), std::nullopt);
  EXPECT_EQ(testing::FileText(out), "start" + step);
}

TEST(ProgramSetting, CloseGivesUpOnAProgramThatNeverTakesItsInput) {
  HostPrinterPort port("|sleep 60", 300ms);
  auto connection = port.Open();
  connection->Write(Bytes("job"));
  EXPECT_EQ(CodeOf([&] { connection->Close(); }), ErrorDeviceUnavailable);
  // The repetition starts it again with the job, and it fails the same way.
  EXPECT_EQ(CodeOf([&] { connection->Close(); }), ErrorDeviceUnavailable);
}

// What a failed close says, or "" when it succeeded.
std::string CloseMessage(PrinterConnection& connection) {
  try {
    connection.Close();
  } catch (const DeviceError& error) {
    return error.what();
  }
  return "";
}

TEST(ProgramSetting, TheLimitIsOnReadingNothingAndItsMessageSaysSo) {
  TempDir dir;
  // Takes the whole job at once, then works on it for far longer than the limit.
  const auto slow = WriteScript(dir, "slow", "cat > \"$1\"\nsleep 2.4\n");
  HostPrinterPort working("|" + slow.native() + " " + (dir.path() / "got").native(), 300ms);
  auto job = working.Open();
  job->Write(Bytes("job"));
  EXPECT_EQ(CloseMessage(*job), "");
  EXPECT_EQ(testing::FileText(dir.path() / "got"), "job");

  HostPrinterPort idle("|sleep 60", 300ms);
  auto stalled = idle.Open();
  stalled->Write(Bytes("job"));
  EXPECT_EQ(CloseMessage(*stalled),
            "printer: sleep read nothing for 0.3 s and was stopped by tagsmith's no-progress limit");
}

TEST(ProgramSetting, AFailureEndsWithTheLastLinesOfTheProgramsStandardError) {
  TempDir dir;
  const auto lp = WriteScript(dir, "lp",
                              "cat >/dev/null\necho 'lp: first line' >&2\nprintf 'a\\033[2Jb\\n\\n' >&2\n"
                              "echo 'lp: Error - No default destination' >&2\nexit 1\n");
  HostPrinterPort port("|" + lp.native());
  auto job = port.Open();
  job->Write(Bytes("job"));
  // Nothing of it may act on the terminal the message lands on.
  EXPECT_EQ(CloseMessage(*job), "printer: " + lp.native() +
                                    " ended with status 1 (lp: first line / a?[2Jb / lp: Error - No default destination)");
}

TEST(ProgramSetting, AfterASuccessfulCloseClosingAgainDoesNothingAndWritingFails) {
  HostPrinterPort port("|cat");
  auto connection = port.Open();
  connection->Write(Bytes("job"));
  EXPECT_EQ(CodeOf([&] { connection->Close(); }), std::nullopt);
  EXPECT_EQ(CodeOf([&] { connection->Close(); }), std::nullopt);
  EXPECT_EQ(CodeOf([&] { connection->Write(Bytes("late")); }), ErrorDeviceUnavailable);
}

TEST(FileSetting, OnAFullDiskAFailedStepLeavesNothingOfItselfInTheFile) {
  SmallDisk disk("64k");
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs (needs root): " << disk.Error();
  const auto filler = disk.path() / "filler";
  std::ofstream(filler, std::ios::binary) << std::string(48 * 1024, 'f');
  const auto file = disk.path() / "printer.prn";
  HostPrinterPort port(file.string());
  auto connection = port.Open();
  // Steps of 1000 bytes do not end on a page: the one that meets the end of the disk is
  // written in part before the disk says it is full.
  std::string written;
  std::optional<ErrorCode> code;
  std::size_t failed = 0;
  for (; failed < 100; ++failed) {
    code = CodeOf([&] { connection->Write(Bytes(NumberedStep(failed, 1000))); });
    if (code) break;
    written += NumberedStep(failed, 1000);
  }
  ASSERT_EQ(code, ErrorOutOfPaper);
  EXPECT_EQ(testing::FileText(file), written);
  std::filesystem::remove(filler);
  EXPECT_EQ(CodeOf([&] { connection->Write(Bytes(NumberedStep(failed, 1000))); }), std::nullopt);
  EXPECT_EQ(CodeOf([&] { connection->Write(Bytes(NumberedStep(failed + 1, 1000))); }), std::nullopt);
  EXPECT_EQ(testing::FileText(file), written + NumberedStep(failed, 1000) + NumberedStep(failed + 1, 1000));
}

TEST(FileSetting, AFileSizeLimitIsOutOfPaperAndAFailedStepLeavesNothingOfItself) {
  TempDir dir;
  const auto file = dir.path() / "printer.prn";
  HostPrinterPort port(file.string());
  auto connection = port.Open();
  FileSizeLimit limit(5000);
  // 3 x 1500 bytes fit; the fourth gets 500 bytes in, then EFBIG.
  for (std::size_t k = 0; k < 3; ++k) connection->Write(Bytes(NumberedStep(k, 1500)));
  EXPECT_EQ(CodeOf([&] { connection->Write(Bytes(NumberedStep(3, 1500))); }), ErrorOutOfPaper);
  const std::string three = NumberedStep(0, 1500) + NumberedStep(1, 1500) + NumberedStep(2, 1500);
  EXPECT_EQ(testing::FileText(file), three);
  EXPECT_EQ(CodeOf([&] { connection->Write(Bytes(NumberedStep(3, 1500))); }), ErrorOutOfPaper);
  limit.Lift();
  EXPECT_EQ(CodeOf([&] { connection->Write(Bytes(NumberedStep(3, 1500))); }), std::nullopt);
  EXPECT_EQ(testing::FileText(file), three + NumberedStep(3, 1500));
}

TEST(DefaultDevices, ASettingOfBlanksOnlyCountsAsUnset) {
  TempDir dir;
  const auto usb = dir.Write("usblp0", "");
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  for (const char* blanks : {" ", "   ", " \t "}) {
    HostPrinterPort port(blanks, 5s, {(dir.path() / "lp0").string(), usb.string()});
    EXPECT_TRUE(port.Target().isDefault) << '"' << blanks << '"';
    EXPECT_EQ(RunJob(port, {"U"}), std::nullopt) << '"' << blanks << '"';
  }
  std::filesystem::current_path(before);
  EXPECT_EQ(testing::FileText(usb), "UUU");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no file named by blanks
}

TEST(DescribePrinterTarget, NamesTheKindAndWhatItUses) {
  const std::map<std::string, PathKind> host{{"/dev/usb/lp0", PathKind::CharacterDevice},
                                             {"/dev/null", PathKind::CharacterDevice},
                                             {"/start/labels.prn", PathKind::Regular},
                                             {"/srv", PathKind::Directory}};
  const PrinterHostFacts facts{"/start", {"/dev/lp0", "/dev/usb/lp0"}, [&](const std::string& path) {
                                 auto found = host.find(path);
                                 return found == host.end() ? PathKind::Missing : found->second;
                               }};
  using K = PrinterTargetKind;
  auto device = [](std::string path, bool isDefault = false) {
    PrinterTarget t;
    t.kind = K::Device;
    t.path = std::move(path);
    t.isDefault = isDefault;
    return t;
  };
  auto file = [](std::string path) {
    PrinterTarget t;
    t.kind = K::File;
    t.path = std::move(path);
    return t;
  };
  auto program = [](std::vector<std::string> argv, std::string problem = "") {
    PrinterTarget t;
    t.kind = K::Program;
    t.argv = std::move(argv);
    t.problem = std::move(problem);
    return t;
  };
  auto socket = [](std::string host, std::uint16_t port) {
    PrinterTarget t;
    t.kind = K::Socket;
    t.host = std::move(host);
    t.port = port;
    return t;
  };
  const struct {
    std::string setting;
    PrinterTarget target;
  } cases[] = {
      {"", device("/dev/usb/lp0", true)},  // the first default that exists
      {" \t  ", device("/dev/usb/lp0", true)},
      {"/dev/null", device("/dev/null")},
      {"labels.prn", file("/start/labels.prn")},
      {"/tmp/new.prn", file("/tmp/new.prn")},
      {"/srv", file("/srv")},  // opening it fails with 68, as for any path that cannot be a printer
      {" labels.prn", file("/start/ labels.prn")},  // only a setting of blanks alone is unset
      {"|lp -d labels  -o raw", program({"lp", "-d", "labels", "-o", "raw"})},
      {"|  ", program({}, "no program named after '|'")},
      {"socket://printer.local:9100", socket("printer.local", 9100)},
      {"socket://10.0.0.7", socket("10.0.0.7", 9100)},
      {"SOCKET://10.0.0.7:9101/", socket("10.0.0.7", 9101)},
      {"socket://[::1]:9100", socket("::1", 9100)},
      {"socket://[fe80::1]", socket("fe80::1", 9100)},
      {"socket://h:65535", socket("h", 65535)},
  };
  for (const auto& c : cases) EXPECT_EQ(DescribePrinterTarget(c.setting, facts), c.target) << '"' << c.setting << '"';

  for (const std::string bad : {"socket://", "socket://:9100", "socket://host:", "socket://host:0", "socket://host:65536",
                                "socket://host:91x", "socket://host:-1", "socket://::1:9100", "socket://[::1",
                                "socket://[::1]9100", "socket://host:9100/queue", "socket://a b:9100",
                                "socket://user@host", "socket://host?waiteof=false"}) {
    const PrinterTarget target = DescribePrinterTarget(bad, facts);
    EXPECT_EQ(target.kind, K::Socket) << bad;
    EXPECT_EQ(target.problem, "'" + bad + "' is not socket://HOST:PORT") << bad;
  }

  const PrinterHostFacts nothing{"/start", {"/dev/lp0", "/dev/usb/lp0"}, [](const std::string&) { return PathKind::Missing; }};
  EXPECT_EQ(DescribePrinterTarget("", nothing), device("/dev/lp0", true));
}

TEST(DescribePrinterTarget, APagePrinterNeedsAHostAndAPortThatCanBeAndHidesItsPassword) {
  const PrinterHostFacts facts{"/start", {}, [](const std::string&) { return PathKind::Missing; }};
  const struct {
    std::string setting;
    std::string problem;  // empty: taken
  } cases[] = {
      {"ipp://printer.local/ipp/print", ""},
      {"ipp://printer.local:631/ipp/print", ""},
      {"ipps://h:65535/ipp/print", ""},
      {"ipp://[::1]:8000/ipp/print", ""},
      {"ipp://user:s3cret@printer.local:631/ipp/print", ""},
      {"cups:", ""},
      {"cups:LabelWriter-450", ""},
      {"ipp://", "'ipp://' names no printer host"},
      {"ipp:///ipp/print", "'ipp:///ipp/print' names no printer host"},
      {"ipp://:631/ipp/print", "'ipp://:631/ipp/print' names no printer host"},
      {"ipp://[::1/ipp/print", "'ipp://[::1/ipp/print' names no printer host"},
      {"ipp://user:s3cret@/ipp/print", "'ipp://user:***@/ipp/print' names no printer host"},
      {"ipp://user:s3cret@:631/x", "'ipp://user:***@:631/x' names no printer host"},
      {"ipp://h:0/x", "'ipp://h:0/x' has a port outside 1-65535"},
      {"ipp://h:65536/x", "'ipp://h:65536/x' has a port outside 1-65535"},
      {"ipp://h:99999999999999999999/x", "'ipp://h:99999999999999999999/x' has a port outside 1-65535"},
      {"ipp://h:-1/x", "'ipp://h:-1/x' has a port outside 1-65535"},
      {"ipp://h:63x/x", "'ipp://h:63x/x' has a port outside 1-65535"},
      {"ipp://u:p@h:0/x", "'ipp://u:***@h:0/x' has a port outside 1-65535"},
      {"ipp://[::1]631/x", "'ipp://[::1]631/x' has a port outside 1-65535"},
      {"cups:a b", "'cups:a b' is no CUPS queue name"},
  };
  for (const auto& c : cases) {
    const PrinterTarget target = DescribePrinterTarget(c.setting, facts);
    EXPECT_EQ(target.kind, PrinterTargetKind::Page) << c.setting;
    EXPECT_EQ(target.problem, c.problem) << c.setting;
  }
}

TEST(PrinterTargetRefusal, RefusesAFileThatHoldsAnythingButPrinterOutput) {
  TempDir dir;
  const struct {
    const char* name;
    std::optional<std::string> content;  // nullopt: no such file
    bool refused;
  } cases[] = {
      {"missing", std::nullopt, false},
      {"empty", "", false},
      {"earlier printer output", "\x1b@\x1b" "A\x08", false},
      {"only a reset", "\x1b@", false},
      {"a password file", "root:x:0:0:root:/root:/bin/bash\n", true},
      {"half a reset", "\x1b", true},
      {"the reset the wrong way round", "@\x1b", true},
      {"a reset later on", " \x1b@", true},
  };
  for (const auto& c : cases) {
    const auto file = dir.path() / (std::string(c.name) + ".prn");
    if (c.content) dir.Write(file.filename().string(), *c.content);
    const auto refusal = PrinterTargetRefusal(DescribePrinterTarget(file.string()));
    EXPECT_EQ(refusal.has_value(), c.refused) << c.name;
    if (refusal) {
      EXPECT_EQ(refusal->rfind(file.string() + ": refusing to print into this file", 0), 0u) << *refusal;
    }
    if (c.content) {
      EXPECT_EQ(testing::FileText(file), *c.content) << c.name;  // nothing written
    }
  }
  // Devices, programs and sockets are not looked into; a malformed setting is refused.
  for (const std::string fine : {"/dev/null", "|cat", "socket://127.0.0.1:9100", ""})
    EXPECT_EQ(PrinterTargetRefusal(DescribePrinterTarget(fine)), std::nullopt) << fine;
  EXPECT_EQ(PrinterTargetRefusal(DescribePrinterTarget("|")), "TAGSMITH_PRINTER: no program named after '|'");
  EXPECT_EQ(PrinterTargetRefusal(DescribePrinterTarget("socket://x:0")),
            "TAGSMITH_PRINTER: 'socket://x:0' is not socket://HOST:PORT");
}

// A spooler that fails jobs while a flag file exists: it takes the whole job and then
// exits 1, so that only the close can tell. Otherwise it keeps its input.
std::filesystem::path RefusingSpooler(const TempDir& dir) {
  return WriteScript(dir, "spool",
                     "echo started >> \"$1.starts\"\n"
                     "if [ -e \"$1.refuse\" ]; then cat > /dev/null; exit 1; fi\n"
                     "exec cat >> \"$1\"\n");
}

TEST(ProgramSetting, ARefusedJobIsHandedOverAtTheCloseAndAfterAFailedCloseTheWholeJobGoesToANewStart) {
  TempDir dir;
  const auto out = dir.path() / "out";
  dir.Write("out.refuse", "");
  HostPrinterPort port("|" + RefusingSpooler(dir).string() + " " + out.string());
  auto connection = port.Open();
  connection->Write(Bytes("\x1b@"));
  connection->Write(Bytes(EveryByteValue()));
  EXPECT_EQ(CodeOf([&] { connection->Close(); }), ErrorDeviceUnavailable);
  EXPECT_EQ(CodeOf([&] { connection->Close(); }), ErrorDeviceUnavailable);  // started again, refused again
  std::filesystem::remove(dir.path() / "out.refuse");
  EXPECT_EQ(CodeOf([&] { connection->Close(); }), std::nullopt);
  EXPECT_EQ(testing::FileText(out), "\x1b@" + EveryByteValue());
  EXPECT_EQ(testing::FileText(dir.path() / "out.starts"), "started\nstarted\nstarted\n");
}

// Steps made from their index, as the label stream makes them; counts what it is asked.
class IndexedJob final : public JobReplay {
 public:
  std::string Step(std::size_t index) const { return NumberedStep(index, 10000); }
  void Replay(std::size_t steps, const std::function<bool(std::span<const std::uint8_t>)>& send) const override {
    asked.push_back(steps);
    for (std::size_t k = 0; k < steps; ++k) {
      const std::string bytes = Step(k);
      if (!send(Bytes(bytes))) return;
    }
  }
  mutable std::vector<std::size_t> asked;
};

TEST(ProgramSetting, ARestartedProgramIsGivenTheJobMadeAgainByTheReplay) {
  TempDir dir;
  const auto out = dir.path() / "out";
  // The first start reads 30,000 bytes and fails; the next keeps everything.
  const auto script = WriteScript(dir, "dies",
                                  "if [ ! -e \"$1.tried\" ]; then touch \"$1.tried\"; "
                                  "head -c 30000 > /dev/null; exit 1; fi\n"
                                  "exec cat >> \"$1\"\n");
  HostPrinterPort port("|" + script.string() + " " + out.string());
  IndexedJob job;
  auto connection = port.Open();
  connection->SetReplay(&job);
  std::size_t k = 0;
  auto writeStep = [&] { return CodeOf([&] { connection->Write(Bytes(job.Step(k))); }); };
  std::optional<ErrorCode> code;
  for (; k < 40 && !(code = writeStep()); ++k) {
  }
  ASSERT_EQ(code, ErrorDeviceUnavailable);
  ASSERT_GE(k, 3u);  // the pipe took more than the program read
  const std::size_t failedAt = k;
  for (; k < 45; ++k) EXPECT_EQ(writeStep(), std::nullopt) << k;  // step failedAt first: the repetition
  EXPECT_EQ(CodeOf([&] { connection->Close(); }), std::nullopt);
  EXPECT_EQ(job.asked, std::vector<std::size_t>{failedAt});
  std::string whole;
  for (std::size_t step = 0; step < 45; ++step) whole += job.Step(step);
  EXPECT_EQ(testing::FileText(out), whole);
}

TEST(ProgramSetting, TheWaitCheckRunsWhileTheCloseWaitsForTheProgramAndMayEndTheWait) {
  TempDir dir;
  const auto out = dir.path() / "out";
  const auto script = WriteScript(dir, "slow", "cat > \"$1\"\necho $$ > \"$1.pid\"\nexec sleep 60\n");
  HostPrinterPort port("|" + script.string() + " " + out.string());
  struct QuitPressed {};
  int checks = 0;
  port.SetWaitCheck([&] {
    ++checks;
    if (std::filesystem::exists(dir.path() / "out.pid")) throw QuitPressed{};
  });
  auto connection = port.Open();
  connection->Write(Bytes("job"));
  // Without the check the close would wait 30 s for the program and then fail.
  EXPECT_THROW(connection->Close(), QuitPressed);
  EXPECT_GT(checks, 0);
  EXPECT_EQ(testing::FileText(out), "job");
  const pid_t left = std::stoi(testing::FileText(dir.path() / "out.pid"));
  connection.reset();  // abandoned: the program is left with its whole job
  EXPECT_EQ(::kill(left, 0), 0);
  ::kill(left, SIGKILL);
  ::waitpid(left, nullptr, 0);
}

// The whole program over the real printer port: a printer file in a folder that is not there.
TEST(HostPrinterInWizard, QuitWithoutAPrinterShowsThePopupUntilF10AndAKey) {
  TempDir dir;
  testing::FakeClock clock;
  testing::MemoryTerminal terminal{clock};
  auto disk = testing::MakeTestDisk({{'C', dir.path()}}, 'C');
  HostPrinterPort port((dir.path() / "missing" / "printer.prn").string());
  Session session(terminal, clock, *disk, port);

  // The rows the pop-up covers, as the information screen draws them with a working printer.
  testing::Harness reference;
  reference.terminal.Type(KeyF10);
  ASSERT_TRUE(reference.Run());
  std::vector<std::string> infoRows;
  for (int row = 8; row <= 12; ++row) infoRows.push_back(reference.Row(row));

  auto text = [&](int row, int column, int length) {
    std::string cells;
    for (int k = 0; k < length; ++k) cells.push_back(static_cast<char>(session.console.CharAt(row, column + k)));
    return cells;
  };
  int popupsSeen = 0;
  auto expectPopup = [&] {
    ++popupsSeen;
    EXPECT_EQ(text(10, 14, 53), Unavailable);
    EXPECT_EQ(text(8, 13, 11), "[ PROBLEM ]");
    EXPECT_EQ(session.console.AttributeAt(10, 14), 112);
    EXPECT_EQ(terminal.beepTicks.size(), 3u * static_cast<std::size_t>(popupsSeen));
  };
  terminal.Type(KeyF10);
  terminal.Then(expectPopup);
  terminal.Type("a");
  terminal.Then(expectPopup);  // the open is tried again and fails again
  terminal.Type("b");
  terminal.Then(expectPopup);
  terminal.Type({KeyF10, "c"});  // F10 alone does not close it; the key after it ends the program
  bool ended = false;
  try {
    RunWizard(session);
    ended = true;
  } catch (const testing::ScriptExhausted&) {
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(popupsSeen, 3);
  EXPECT_EQ(terminal.beepTicks.size(), 9u);
  for (int row = 8; row <= 12; ++row) {
    EXPECT_EQ(text(row, 1, 80), infoRows[static_cast<std::size_t>(row - 8)]) << "row " << row;
    std::vector<int> attributes;
    for (int column = 1; column <= 80; ++column) attributes.push_back(session.console.AttributeAt(row, column));
    EXPECT_EQ(attributes, std::vector<int>(80, 31)) << "row " << row;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

}  // namespace
}  // namespace tagsmith
