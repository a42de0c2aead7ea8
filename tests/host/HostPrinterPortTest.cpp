// The host printer: a file, a FIFO standing in for a device, default devices and
// programs fed through a pipe; each failure ends up as the program's own code.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>

#include "Harness.h"
#include "host/HostPrinterPort.h"
#include "wizard/Session.h"

namespace tagsmith {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

const std::string Unavailable = "   DEVICE UNAVAILABLE-CHECK PRINTER & PRESS ANY KEY  ";

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string EveryByteValue() {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  return all;
}

// A step long enough to fill any pipe, with a pattern that shows a repeated or lost piece.
std::string LongStep(std::size_t length) {
  std::string step;
  for (std::size_t k = 0; k < length; ++k) step.push_back(static_cast<char>('a' + (k * 7 + k / 251) % 26));
  return step;
}

template <class Op>
std::optional<ErrorCode> CodeOf(Op&& op) {
  try {
    op();
  } catch (const DeviceError& error) {
    return error.code;
  }
  return std::nullopt;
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
      {"write: file too large", PrinterPhase::Write, EFBIG, std::nullopt, 68},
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
  EXPECT_EQ(ReadAll(file), "before|\x1b@" + EveryByteValue() + "\r\n\x1a");
}

TEST(FileSetting, CreatesAMissingFileWithTheUmasksMode) {
  TempDir dir;
  const auto file = dir.path() / "new.prn";
  const mode_t mask = ::umask(022);
  ::umask(mask);
  HostPrinterPort port(file.string());
  EXPECT_EQ(RunJob(port, {"\x1b@"}), std::nullopt);
  EXPECT_EQ(ReadAll(file), "\x1b@");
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
  EXPECT_EQ(ReadAll(dir.path() / "out.prn"), "AB");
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
  EXPECT_EQ(ReadAll(lp), "L");
  EXPECT_EQ(ReadAll(usb), "U");
}

TEST(DefaultDevices, ANodeWithNothingBehindItGivesWayToTheNext) {
  TempDir dir;
  const auto lp = dir.path() / "lp0";  // a FIFO without reader opens with ENXIO, as a portless lp0
  ASSERT_EQ(::mkfifo(lp.c_str(), 0600), 0);
  const auto usb = dir.Write("usblp0", "");
  HostPrinterPort port("", 5s, {lp.string(), usb.string()});
  EXPECT_EQ(RunJob(port, {"U"}), std::nullopt);
  EXPECT_EQ(ReadAll(usb), "U");
}

TEST(ProgramSetting, EachOpenStartsTheProgramOnceAndItGetsEveryByte) {
  TempDir dir;
  const auto script = WriteScript(dir, "job", "echo started >> \"$1\"\nexec cat >> \"$2\"\n");
  const auto starts = dir.path() / "starts";
  const auto out = dir.path() / "out";
  HostPrinterPort port("|" + script.native() + " " + starts.string() + " " + out.string());
  EXPECT_EQ(RunJob(port, {"\x1b@", EveryByteValue(), LongStep(200000)}), std::nullopt);
  EXPECT_EQ(ReadAll(starts), "started\n");
  EXPECT_EQ(RunJob(port, {"\r\n"}), std::nullopt);
  EXPECT_EQ(ReadAll(starts), "started\nstarted\n");
  EXPECT_EQ(ReadAll(out), "\x1b@" + EveryByteValue() + LongStep(200000) + "\r\n");
}

TEST(ProgramSetting, WordsAreSplitAtRunsOfBlanks) {
  TempDir dir;
  const auto out = dir.path() / "out";
  HostPrinterPort port("|  dd   of=" + out.native() + " \t status=none  ");
  EXPECT_EQ(RunJob(port, {"AB", "CD"}), std::nullopt);
  EXPECT_EQ(ReadAll(out), "ABCD");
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
  EXPECT_EQ(ReadAll(out), "hello" + big + "tail");
  EXPECT_EQ(ReadAll(dir.path() / "out.starts"), "started\n");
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
  EXPECT_EQ(ReadAll(out), "start" + step);
}

TEST(ProgramSetting, CloseGivesUpOnAProgramThatNeverTakesItsInput) {
  HostPrinterPort port("|sleep 60", 300ms);
  auto connection = port.Open();
  connection->Write(Bytes("job"));
  EXPECT_EQ(CodeOf([&] { connection->Close(); }), ErrorDeviceUnavailable);
  EXPECT_EQ(CodeOf([&] { connection->Close(); }), std::nullopt);  // closing twice does nothing
  EXPECT_EQ(CodeOf([&] { connection->Write(Bytes("late")); }), ErrorDeviceUnavailable);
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
    for (int column = 1; column <= 80; ++column) ASSERT_EQ(session.console.AttributeAt(row, column), 31);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

}  // namespace
}  // namespace tagsmith
