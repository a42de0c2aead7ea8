/*
 * Diagnoses, without starting the wizard, whether a print could work from the current folder.
 * RunDoctorCommand builds the drive setup and a disk over it, then runs the checks of terminal,
 * drives, printer and libraries in that order, and they write to one shared Report. Report prints
 * as it goes and keeps the problems, so Finish must come last: it repeats them and turns their
 * presence into the exit status. Where they can, the checks use the same target description,
 * search and error classification as a real run, so that the pop-up they quote is the one the
 * wizard would show.
 */
#include "commands/DoctorCommand.h"

#include <fcntl.h>
#include <grp.h>
#include <langinfo.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "commands/Command.h"
#include "commands/CommandOptions.h"
#include "commands/PrintLibrary.h"
#include "core/LibraryFormat.h"
#include "core/LibrarySearch.h"
#include "core/ProblemMessage.h"
#include "core/SearchRules.h"
#include "core/StringTools.h"
#include "host/HostDisk.h"
#include "host/HostPrinterPort.h"
#include "host/PagePrinterModule.h"
#include "host/PrinterLog.h"
#include "host/InstalledFiles.h"
#include "host/NcursesTerminal.h"
#include "host/ProgramPath.h"
#include "host/SheetSettings.h"
#include "host/SocketPrinter.h"
#include "host/TerminalStyle.h"
#include "host/UniqueFd.h"
#include "libtool/LibraryFiles.h"

namespace tagsmith {
namespace {

namespace fs = std::filesystem;
using Millis = std::chrono::milliseconds;

constexpr int ExitCouldPrint = ExitSuccess;
constexpr int ExitCannotPrint = ExitFailure;

constexpr const char* PrinterSettingName = "TAGSMITH_PRINTER";
// Serves twice: as the connection limit of the socket check and as the no-progress limit of the
// question put to a page printer.
constexpr Millis SocketConnectLimit{2000};
// The least width of a label with its colon. A longer one still gets a blank after it: "last
// failure:" has 13 characters and is padded to 14.
constexpr std::size_t LabelWidth = 12;
// The longest 8.3 name has 8 + 1 + 3 = 12 characters, which leaves two blanks before the text.
constexpr std::size_t FileColumnWidth = 14;
constexpr std::size_t DriveFolderWidth = 24;
constexpr std::string_view ShortNameRule =
    "the name is not of the 8.3 form (up to 8 characters, optionally a dot and up to 3, "
    "no blanks or signs such as + , ; = [ ]), so the search cannot see it";
// Library files by their endings, to pick out long names that were meant as such.
const std::set<std::string> LibraryEndings{"DAT", "NAM", "SHP", "SDR"};
// Terminals that name themselves in COLORTERM and keep F10 for their menu bar.
const std::set<std::string> F10MenuTerminals{"gnome-terminal", "xfce4-terminal", "mate-terminal"};

// The pop-up's words, quoted, without the blanks that centre them.
std::string TrimmedMessage(ErrorCode code) {
  // The message must hold something other than blanks; otherwise `first` is npos and substr
  // throws. For two blanks, AB and a blank, first is 2 and last is 3, so the length taken is 3 - 2
  // + 1 = 2.
  const std::string& message = ProblemMessage(code);
  const std::size_t first = message.find_first_not_of(' ');
  const std::size_t last = message.find_last_not_of(' ');
  return "\"" + message.substr(first, last - first + 1) + "\"";
}


// Everything the diagnosis says, and the problems that stand between the user and a print.
class Report {
 public:
  // Keeps a reference to the stream, which must outlive the report.
  explicit Report(std::ostream& out) : out_(out) {}

  void Section(const std::string& title) { out_ << "\n" << title << "\n"; }
  void Line(std::string_view label, const std::string& text) {
    std::string padded = std::string(label) + ":";
    padded.resize(std::max(LabelWidth, padded.size() + 1), ' ');
    out_ << "  " << padded << text << "\n";
  }
  void Text(const std::string& text) { out_ << "  " << text << "\n"; }
  // Printed at once, in the section it belongs to, and kept for the list in Finish. One call is
  // enough to make doctor exit with failure, so use Warning for what a print can live with.
  void Problem(const std::string& text) {
    out_ << "  PROBLEM: " << text << "\n";
    problems_.push_back(text);
  }
  // Not kept: a note is not repeated at the end and leaves the exit status alone.
  void Warning(const std::string& text) { out_ << "  note: " << text << "\n"; }

  // The verdict rests on problems_ alone, so a check that has not run by now cannot change it. The
  // flush brings a write error into the stream's state, which RunDoctorCommand tests afterwards.
  int Finish() {
    out_ << "\n";
    if (problems_.empty()) {
      out_ << "No problems found: a print could work from here.\n";
      out_.flush();
      return ExitCouldPrint;
    }
    out_ << problems_.size() << (problems_.size() == 1 ? " problem stands" : " problems stand")
         << " between you and a print:\n";
    for (const auto& problem : problems_) out_ << "  - " << problem << "\n";
    out_.flush();
    return ExitCannotPrint;
  }

 private:
  std::ostream& out_;
  std::vector<std::string> problems_;
};

// ---- the terminal ----

// Why F10 is likely to be kept by the terminal for its menu, or nothing when no sign says so.
std::optional<std::string> F10TakenBy(const Environment& environment) {
  // VTE_VERSION is asked first, so when both variables are set the VTE one is the reason given.
  // Both are mere signs, which is why the report says "likely".
  const std::string vte = environment.Value("VTE_VERSION");
  if (!vte.empty()) return "a VTE-based terminal (VTE_VERSION=" + vte + ")";
  const std::string colorTerm = environment.Value("COLORTERM");
  if (F10MenuTerminals.contains(colorTerm)) return colorTerm + " (COLORTERM)";
  return std::nullopt;
}

void CheckTerminal(Report& report, const CommandIo& io) {
  const Environment& environment = io.environment;
  report.Section("Terminal");
  const TerminalOptions options = TerminalOptionsFrom(environment);
  const std::string type = environment.Value("TERM");
  // Keeps its default values when TERM is empty; the colour lines further down read it in that
  // case too.
  TerminalTypeInfo info;
  if (type.empty()) {
    report.Line("TERM", "not set");
    report.Problem("TERM is not set, so the wizard cannot draw its screen: set it to the type your terminal "
                   "emulates (e.g. TERM=xterm-256color)");
  } else {
    // The type must both be known to terminfo and be able to place the cursor. The two failures
    // are told apart because the first is cured by a better TERM, while the second is a limit of
    // the type itself.
    info = ProbeTerminalType(type, STDOUT_FILENO);
    if (!info.known) {
      report.Line("TERM", type + " (no terminfo entry)");
      report.Problem("unknown terminal type '" + type + "': set TERM to one that terminfo knows (e.g. xterm-256color)");
    } else if (!info.addressable) {
      report.Line("TERM", type + " (cannot move the cursor)");
      report.Problem("terminal type '" + type + "' cannot move the cursor, and the wizard needs a full screen");
    } else {
      report.Line("TERM", type + " (known, can place the cursor)");
    }
  }

  // This is the user's window, not the width of standard output, so it can be described even when
  // the report goes to a file or a pipe.
  if (const auto size = io.terminal.window) {
    const std::string text = std::to_string(size->columns) + " x " + std::to_string(size->rows);
    if (!TerminalFits(size->columns, size->rows)) {
      report.Line("window", text);
      // A note and not a problem, because the wizard waits for the window to grow instead of
      // failing.
      report.Warning("too small: the wizard needs at least " + std::to_string(MinimumColumns) + " x " +
                     std::to_string(MinimumRows) + " and waits until the window is enlarged");
    } else {
      report.Line("window", text + (VisibleRows(size->rows) > MinimumRows ? " (large enough)"
                                                                             : " (large enough; row 25 is not shown)"));
    }
  } else {
    // A plain line, so running doctor without a terminal does not by itself change the exit
    // status.
    report.Line("window", "no terminal here (the wizard itself needs one)");
  }

  // The branches below give one reason for a monochrome screen, tried in order: NO_COLOR set by
  // the user, a known type with too few colours, and last an unknown type.
  const ColorDepth depth = ChooseColorDepth(options.noColor, info.colors);
  if (depth != ColorDepth::Monochrome) {
    report.Line("screen", "colour (the terminal type has " + std::to_string(info.colors) + " colours)");
  } else if (options.noColor) {
    report.Line("screen", "monochrome, because NO_COLOR is set");
  } else if (info.known) {
    report.Line("screen", "monochrome, because terminal type '" + type + "' has " +
                              (info.colors > 0 ? "only " + std::to_string(info.colors) + " colours" : "no colours") +
                              " (8 are needed)");
  } else {
    report.Line("screen", "monochrome (the terminal type is not known)");
  }

  // Answers for the locale now in force, so it depends on the setlocale call at the start of
  // RunDoctorCommand; without that call the codeset would be that of the "C" locale.
  const char* codeset = nl_langinfo(CODESET);
  const std::string codesetName = codeset != nullptr ? codeset : "";
  if (options.utf8) {
    report.Line("characters", "UTF-8: the PC characters are drawn as Unicode");
  } else {
    report.Line("characters", "not UTF-8 (" + codesetName +
                                  "): lines come from the terminal's line-drawing set, other PC symbols show as \"?\"");
    report.Warning("a UTF-8 locale (e.g. LC_ALL=C.UTF-8) shows every character");
  }

  // Shared by both forms of the F10 line below. It is worded to follow a comma or a colon, hence
  // the small first letter.
  const std::string escape = "press ESC then 0 within " + std::to_string(options.escDelay.count()) +
                             " ms (the ESC delay), or Alt+0 in a terminal that sends ESC for Alt (xterm: metaSendsEscape)";
  if (const auto taker = F10TakenBy(environment)) {
    report.Line("F10", "likely taken by " + *taker + " for its menu: to quit, " + escape);
  } else {
    report.Line("F10", "quits; where the terminal keeps F10 for itself, " + escape);
  }
  // The variable is named as the source only when it is present; otherwise the number stands alone
  // as the value in use.
  std::string delay = std::to_string(options.escDelay.count()) + " ms" + (environment.Has("ESCDELAY") ? " (ESCDELAY)" : "");
  if (environment.Has("TMUX")) delay += "; tmux adds its own escape-time";
  report.Line("ESC delay", delay);
}

// ---- the drives ----

std::string PromptLetterRange() {
  // Takes the first and last letter as the ends of a range, so DrivePromptLetters must be in order
  // and without gaps.
  return std::string(1, DrivePromptLetters.front()) + " to " + std::string(1, DrivePromptLetters.back());
}

// The wording is a contract with CheckDrives, which looks for "present" at the start of the text
// to tell a drive that answered from one that did not. Both results of DirectoryExists begin with
// that word, and the texts for a DeviceError must not.
std::string DriveState(Disk& disk, char letter) {
  try {
    return disk.DirectoryExists(letter, {}) ? "present" : "present, but may not be read";
  } catch (const DeviceError& error) {
    if (error.code == ErrorDriveNotReady) return "missing: the wizard shows " + TrimmedMessage(error.code);
    return std::string("cannot be reached: ") + error.what();
  }
}

// Goes through A to Z so that a drive set up beyond the prompt's letters is reported too. The
// settings are passed beside the finished setup because an empty setting leaves a letter without a
// folder, and the report can then name the variable responsible.
void CheckDrives(Report& report, const std::map<char, std::string>& settings, const DriveSetup& setup, Disk& disk) {
  report.Section("Drives (the drive prompt takes " + PromptLetterRange() + ")");
  const std::map<char, fs::path>& drives = setup.drives;
  const char startDrive = setup.startDrive;
  if (!setup.refusal.empty()) report.Problem(setup.refusal);
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const bool reachable = DrivePromptLetters.find(letter) != std::string_view::npos;
    const std::string label(1, letter);
    const auto drive = drives.find(letter);
    const auto setting = settings.find(letter);
    const std::string settingName = std::string(DriveSettingPrefix) + letter;
    if (drive == drives.end()) {
      // A start drive without a folder is a problem, while another letter of the prompt is listed
      // as "none". Letters that are neither are skipped in silence, which keeps the list short.
      if (letter == startDrive) {
        report.Line(label, "no folder (" + settingName + " is empty)");
        report.Problem("the start drive " + label + ": has no folder, so the wizard starts on no drive");
      } else if (reachable) {
        report.Line(label, setting != settings.end() ? "none (" + settingName + " is empty)" : "none");
      }
      continue;
    }
    const std::string state = DriveState(disk, letter);
    std::string folder = drive->second.string();
    // Pads to the common column, or by a single blank after a path that is longer, so the state
    // never touches the path.
    folder.resize(std::max(DriveFolderWidth, folder.size() + 1), ' ');
    report.Line(label, folder + state + (letter == startDrive ? " (the start drive)" : ""));
    // rfind with position 0 tests the beginning of the text only. The other drives may be missing
    // without harm to a start, so this is counted for the start drive alone.
    if (letter == startDrive && state.rfind("present", 0) != 0)
      report.Problem("the start drive " + label + ": (" + drive->second.string() + ") is " + state);
    if (!reachable)
      report.Warning(settingName + " cannot be reached: the drive prompt takes only " + PromptLetterRange() +
                     "; give the folder one of those letters");
  }
}

// ---- the printer ----

struct DeviceProbe {
  // The errno of a failed open, or 0 when the open succeeded; DescribeDevice and
  // CheckDefaultDevices branch on it.
  int openError = 0;
  // Empty after a failed open, and also when an opened device gives no status, so openError has to
  // be looked at first.
  std::optional<std::uint8_t> status;
};

// Opens the device as a print run would (without waiting for it) and reads its status.
DeviceProbe ProbeDevice(const std::string& path) {
  DeviceProbe probe;
  // O_NONBLOCK keeps the open from waiting for the device, and O_NOCTTY keeps a terminal line
  // named as the printer from becoming the controlling terminal.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) {
    // Saved at once, before a later call can overwrite errno.
    probe.openError = errno;
    return probe;
  }
  probe.status = ReadPrinterStatus(fd.get());
  return probe;
}

// The bits differ in sense: not busy, selected and no error are good when set, but paper out is
// bad when set. The hex text needs at most five bytes with its end, as in "0xFF", so the buffer
// has room.
std::string StatusText(std::uint8_t status) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", status);
  std::string text = std::string(hex) + ":";
  text += (status & PrinterStatusNotBusy) ? " not busy," : " busy,";
  text += (status & PrinterStatusPaperOut) ? " OUT OF PAPER," : " paper present,";
  text += (status & PrinterStatusSelected) ? " on line," : " OFF LINE,";
  text += (status & PrinterStatusNoError) ? " no fault" : " FAULT";
  return text;
}

bool InGroup(gid_t group) {
  // Compared separately because POSIX leaves open whether getgroups includes the effective group.
  if (::getegid() == group) return true;
  // The first call, with size 0, asks for the number of groups; max turns a failure of -1 into an
  // empty list. The second call fills the list, and the search covers just the `count` entries it
  // returned.
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
  const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
  return count > 0 && std::find(groups.begin(), groups.begin() + count, group) != groups.begin() + count;
}

// What to do about a device the user may not write to.
std::string PermissionHint(const std::string& path) {
  // Tells three cases apart, in this order: the process already has the group, so the mode bits
  // must be at fault; the group database lists the user but this process lacks the group, so the
  // login is older than the change; or the user has yet to be added. Gives "" when the device
  // cannot be examined or its group has no entry.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "";
  const group* owner = ::getgrgid(info.st_gid);
  if (owner == nullptr) return "";
  const std::string groupName = owner->gr_name;
  const passwd* user = ::getpwuid(::geteuid());
  // Without a passwd entry the advice says $USER, which the shell fills in when the command is
  // pasted.
  const std::string userName = user != nullptr ? user->pw_name : "$USER";
  if (InGroup(info.st_gid))
    return "you are in the group '" + groupName + "', but the device's permissions do not let the group write";
  bool listed = false;
  for (char** member = owner->gr_mem; member != nullptr && *member != nullptr; ++member)
    listed = listed || userName == *member;
  if (listed) return "you were added to the group '" + groupName + "' after this login began: log in again";
  return "writing to it needs membership of the group '" + groupName + "': sudo adduser " + userName + " " +
         groupName + ", then log in again";
}

// What a failed open of a device means for the user: "" or "; what to do".
std::string OpenFailureHint(const std::string& path, int error) {
  if (error == EACCES || error == EPERM) {
    const std::string hint = PermissionHint(path);
    // When there is no advice the separator is left out as well, so the caller can append the
    // result as it is.
    return hint.empty() ? "" : "; " + hint;
  }
  if (error == ENXIO || error == ENODEV) return "; no printer port or printer is behind it (unplugged, or its driver is not loaded)";
  if (error == EBUSY) return "; another program holds it (CUPS does, while it drives the printer)";
  return "";
}

// Describes one device; the problem that stops a print to it now, if any.
std::optional<std::string> DescribeDevice(Report& report, const std::string& path, const DeviceProbe& probe) {
  // Writes its lines itself but hands the problem back instead of reporting it. CheckDevice
  // reports what it gets, while CheckDefaultDevices does so only for the device that a print run
  // would use.
  if (probe.openError != 0) {
    report.Line("now", path + " cannot be opened: " + std::strerror(probe.openError));
    return path + " cannot be opened (" + std::strerror(probe.openError) + "): the wizard shows " +
           TrimmedMessage(ClassifyPrinterFailure(PrinterPhase::Open, probe.openError, std::nullopt)) +
           OpenFailureHint(path, probe.openError);
  }
  // Having no status is not a fault here: a device that opens but cannot answer is taken as
  // usable.
  if (!probe.status) {
    report.Line("now", path + " opens; it reports no printer status (not a printer driver)");
    return std::nullopt;
  }
  report.Line("status", path + " " + StatusText(*probe.status));
  const std::uint8_t bits = *probe.status;
  // The busy bit is left out on purpose of the test: a printer that is busy, but has paper, is on
  // line and shows no fault, counts as ready, though the status line does say "busy".
  const bool ready = !(bits & PrinterStatusPaperOut) && (bits & PrinterStatusSelected) && (bits & PrinterStatusNoError);
  if (ready) {
    report.Line("now", path + " opens, and the printer is ready");
    return std::nullopt;
  }
  // A write now would fail the way this status says.
  const ErrorCode code = ClassifyPrinterFailure(PrinterPhase::Write, EAGAIN, bits);
  return path + " is not ready (" + StatusText(bits) + "): the wizard would show " + TrimmedMessage(code);
}

void CheckDevice(Report& report, const std::string& path) {
  if (const auto problem = DescribeDevice(report, path, ProbeDevice(path))) report.Problem(*problem);
}

void CheckDefaultDevices(Report& report) {
  const std::vector<std::string> devices = DefaultPrinterDevices();
  std::string list;
  for (const auto& device : devices) list += (list.empty() ? "" : " and ") + device;
  report.Line("setting", std::string(PrinterSettingName) + " is not set: the first of " + list + " that exists");
  // Which device a print run takes is the port's business: it is asked, and its answer
  // is the first device that opens.
  HostPrinterPort port("");
  std::optional<std::string> openFailure;
  try {
    // Closed again at once, with nothing written to it. A failure is kept until the loop below has
    // described the devices and perhaps found a better explanation.
    port.Open()->Close();
  } catch (const DeviceError& error) {
    openFailure = std::string(error.what()) + ": the wizard shows " + TrimmedMessage(error.code);
  }
  std::optional<std::string> chosen;
  std::optional<std::string> hint;
  // Describes every default device, but lets at most one problem come out of it. `chosen` becomes
  // the first that opens and `hint` the reason of the first that does not; a device that does not
  // exist gives neither.
  for (const auto& device : devices) {
    struct stat info {};
    if (::stat(device.c_str(), &info) != 0) {
      report.Line("device", device + " is not there");
      continue;
    }
    report.Line("device", device);
    const DeviceProbe probe = ProbeDevice(device);
    const auto problem = DescribeDevice(report, device, probe);
    if (probe.openError == 0 && !chosen) {
      chosen = device;
      // Skipped when the port itself failed, since that failure is reported after the loop and the
      // same trouble would be counted twice.
      if (!openFailure && problem) report.Problem(*problem);
    } else if (probe.openError != 0 && !hint) {
      hint = device + ": " + std::strerror(probe.openError) + OpenFailureHint(device, probe.openError);
    }
  }
  if (openFailure) {
    // If /dev/lp0 refuses access and /dev/usb/lp0 is not there, this is one problem: the port's
    // message, with the reason for /dev/lp0 and the advice on its group in brackets.
    report.Problem(*openFailure + (hint ? " (" + *hint + ")" : "") + ". Connect a printer, or set " +
                   PrinterSettingName + " to a device, a file, \"|program\" or socket://HOST:PORT");
  } else if (chosen) {
    report.Line("target", "device " + *chosen);
  }
}

// The order of the tests matters. Paths under /dev are judged first, because there a missing name
// is an error, while elsewhere it means a file still to be created. After that the path exists,
// and its type decides what is checked.
void CheckPath(Report& report, const std::string& path) {
  struct stat info {};
  // Lets character devices, FIFOs and sockets through. A regular file, a folder or a block device
  // under /dev ends here, as does a name that is not there.
  if (IsUnderDev(path) && (::stat(path.c_str(), &info) != 0 ||
                           !(S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)))) {
    // The condition above is met by two different faults, so stat is asked again to choose between
    // "not there" and "not a device".
    const bool missing = ::stat(path.c_str(), &info) != 0;
    report.Line("target", path + (missing ? " (not there)" : " (not a device)"));
    report.Problem(path + (missing ? " does not exist" : " is not a device, a FIFO or a socket") +
                   " (a mistyped device name? no file is ever made under /dev): the wizard shows " +
                   TrimmedMessage(ErrorDeviceUnavailable));
    return;
  }
  if (::stat(path.c_str(), &info) != 0) {
    const fs::path folder = fs::path(path).parent_path();
    report.Line("target", "file " + path + " (not there yet)");
    // Creating a file takes both write and search permission on its folder, so both are asked for.
    // Nothing is created by this check.
    if (::access(folder.c_str(), W_OK | X_OK) == 0) {
      report.Line("now", "the first print run creates it; every run appends to it");
    } else {
      report.Problem("the file " + path + " cannot be created in " + folder.string() + " (" + std::strerror(errno) +
                     "): the wizard shows " + TrimmedMessage(ErrorDeviceUnavailable));
    }
    return;
  }
  if (S_ISCHR(info.st_mode)) {
    report.Line("target", "device " + path);
    CheckDevice(report, path);
  } else if (S_ISREG(info.st_mode)) {
    report.Line("target", "file " + path + " (" + CountOf(static_cast<std::uint64_t>(info.st_size), "byte", "bytes") + "; every print run appends)");
    // Asks for permission without opening the file, so its contents and times are left alone.
    if (::access(path.c_str(), W_OK) == 0) {
      report.Line("now", "can be written");
    } else {
      report.Problem("the file " + path + " cannot be written (" + std::strerror(errno) + "): the wizard shows " +
                     TrimmedMessage(ErrorDeviceUnavailable));
    }
  } else if (S_ISFIFO(info.st_mode)) {
    report.Line("target", "named pipe " + path);
    // Opening it would end a reader that waits for its first writer.
    report.Line("now", "not opened; a print run needs a program reading it, or it shows " +
                           TrimmedMessage(ErrorDeviceUnavailable));
  } else if (S_ISDIR(info.st_mode)) {
    report.Line("target", path + " (a folder)");
    report.Problem(path + " is a folder, not a printer or a file: the wizard shows " +
                   TrimmedMessage(ErrorDeviceUnavailable));
  } else {
    report.Line("target", path);
    report.Problem(path + " is neither a printer device nor a file");
  }
}

// The check lp itself makes first: a job needs a destination, named with -d or by
// LPDEST or PRINTER, or the system's default.
void CheckLpDestination(Report& report, const std::vector<std::string>& words, const Environment& environment) {
  // Starts at 1 because words[0] is the program. Testing the beginning covers "-d QUEUE" as well
  // as "-dQUEUE".
  for (std::size_t k = 1; k < words.size(); ++k)
    if (words[k].starts_with("-d")) return;
  if (!environment.Value("LPDEST").empty() || !environment.Value("PRINTER").empty()) return;
  std::string answer;
  // The error output is joined in, so that a complaint from lpstat becomes part of the answer and
  // can be quoted in the problem below.
  if (FILE* lpstat = ::popen("lpstat -d 2>&1", "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, lpstat)) answer += buffer;
    ::pclose(lpstat);
  }
  while (!answer.empty() && (answer.back() == '\n' || answer.back() == ' ')) answer.pop_back();
  // "system default destination: office" passes, and "no system default destination" does not. An
  // empty answer fails the first test and is reported as "no answer".
  if (answer.find("destination:") != std::string::npos && answer.find("no system default") == std::string::npos) {
    report.Line("queue", answer);
    return;
  }
  report.Problem("lp has no destination (lpstat -d: " + (answer.empty() ? std::string("no answer") : answer) +
                 "): every print run fails and the wizard shows " + TrimmedMessage(ErrorDeviceUnavailable) +
                 "; name a queue with -d QUEUE");
}

// `|tagsmith preview -o FILE` writes FILE: its folder must take it.
void CheckOutputFolder(Report& report, const std::vector<std::string>& words) {
  // Understands "-o FILE", "--output FILE", "--output=FILE" and "-oFILE"; a later one replaces an
  // earlier one. The 9 below is the length of "--output=", so "--output=a.pdf" gives a.pdf.
  std::optional<std::string> output;
  for (std::size_t k = 1; k < words.size(); ++k) {
    const std::string& word = words[k];
    if ((word == "-o" || word == "--output") && k + 1 < words.size()) output = words[k + 1];
    else if (word.starts_with("--output=")) output = word.substr(9);
    else if (word.starts_with("-o") && word.size() > 2) output = word.substr(2);
  }
  // With no output named, or with "-", there is no folder to check.
  if (!output || *output == "-") return;
  // A relative name is resolved against the folder doctor was started in, the same folder that the
  // heading of the report names.
  const fs::path file = fs::absolute(*output);
  const fs::path folder = file.parent_path();
  if (::access(folder.c_str(), W_OK | X_OK) == 0) {
    report.Line("output", "each print run writes " + file.string());
    return;
  }
  report.Problem("the printer program writes " + file.string() + ", but " + folder.string() + " cannot be written (" +
                 std::strerror(errno) + "): the wizard shows " + TrimmedMessage(ErrorDeviceUnavailable) +
                 "; write to a folder of your own, e.g. -o ~/labels.pdf");
}

// Describes the command and looks it up, but does not run it. An empty command returns early, as
// the code below reads words[0].
void CheckProgram(Report& report, const std::vector<std::string>& words, const Environment& environment) {
  if (words.empty()) {
    report.Line("target", "a program, but none is named after '|'");
    report.Problem(std::string(PrinterSettingName) + " names no program after '|': the wizard refuses to start");
    return;
  }
  std::string shown;
  for (const auto& word : words) shown += (shown.empty() ? "" : " ") + word;
  report.Line("target", "program: " + shown + " (started without a shell for each print run, fed the bytes on "
                        "its standard input)");
  const auto found = FindProgram(words[0], environment.Find("PATH"));
  if (found) {
    report.Line("now", words[0] + " is " + found->string() + "; it is not started now (that would print a job)");
  } else {
    report.Problem("the program " + words[0] + " was not found" +
                   (words[0].find('/') == std::string::npos ? " on PATH" : "") + ": the wizard shows " +
                   TrimmedMessage(ErrorDeviceUnavailable));
  }
  // Only the last part of the path is compared, so /usr/bin/lp is treated as lp. The question
  // about a destination is asked only if the program was found; the output folder of tagsmith is
  // checked either way.
  const std::string name = fs::path(words[0]).filename().string();
  if (found && name == "lp") CheckLpDestination(report, words, environment);
  if (name == "tagsmith") CheckOutputFolder(report, words);
}

void CheckSocket(Report& report, const PrinterTarget& target) {
  const std::string port = std::to_string(target.port);
  report.Line("target", "network printer: raw TCP (AppSocket) to host " + target.host + ", port " + port +
                            "; one connection per print run");
  try {
    // Connected the way a print run connects; dropped at once, with nothing sent.
    OpenSocketPrinter(target.host, target.port, SocketConnectLimit, nullptr);
    report.Line("now", "a connection was made (and closed at once, with nothing sent)");
  } catch (const DeviceError& error) {
    // The port's message ends in the cause, after the address.
    const std::string message = error.what();
    // The last ": " marks the cause: a message ending in ": Connection refused" gives "Connection
    // refused". A message without that mark is shown whole.
    const std::size_t cause = message.rfind(": ");
    const std::string why = cause == std::string::npos ? message : message.substr(cause + 2);
    report.Problem("no connection to " + target.host + " port " + port + " (" + why + "): the wizard shows " +
                   TrimmedMessage(error.code));
  }
}

// Asked as a print run asks it: attributes only, no job.
void CheckPagePrinter(Report& report, const std::string& target, const Environment& environment) {
  // The prefix "cups:" has five characters, so "cups:office" shows office, and "cups:" alone, of
  // size 5, shows the default.
  report.Line("target", target.starts_with("cups:") ? "CUPS queue " + (target.size() > 5 ? target.substr(5) : "(the default)") +
                                                          "; each label a page, one job per print run"
                                                    : "IPP printer " + WithoutPassword(target) + "; each label a page, one job per print run");
  PagePrinterRequest request;
  request.target = target;
  // An empty variable counts as unset here, and likewise for the stock and the offset below.
  if (const auto media = environment.Find("TAGSMITH_MEDIA"); media && !media->empty()) request.media = *media;
  // The sheet is requested only when a stock is named, so an offset without a stock is not read at
  // all.
  if (const auto stock = environment.Find(StockSetting); stock && !stock->empty()) {
    SheetRequest sheet;
    sheet.stock = *stock;
    if (const auto offset = environment.Find(OffsetSetting); offset && !offset->empty()) {
      std::string why;
      if (const auto moved = ParseSheetOffset(*offset, why)) {
        sheet.offsetX = moved->first;
        sheet.offsetY = moved->second;
      } else {
        // The bad offset is counted as a problem, but the printer is still asked, with the sheet's
        // initial offsets, so that the rest of the report is not lost.
        report.Problem(std::string(OffsetSetting) + ": " + why);
      }
    }
    request.sheet = sheet;
  }
  request.noProgressLimit = SocketConnectLimit;
  const PagePrinterReport answer = DescribePagePrinterModule(request);
  // The lines are shown before the problem is looked at, so whatever the printer did answer is
  // seen even when a print would fail.
  for (const auto& [what, text] : answer.lines) report.Line(what, text);
  if (answer.problem) report.Problem(*answer.problem + ": the wizard shows " + TrimmedMessage(answer.code));
}

// Sorts out the setting step by step: none at all, a program, a target refused at start-up, and
// then the remaining kinds. The refusal test must stay ahead of the socket, page and path checks,
// which take the target to be well formed.
void CheckPrinter(Report& report, const Environment& environment) {
  report.Section("Printer");
  const std::string setting = environment.Value(PrinterSettingName);
  const PrinterTarget target = DescribePrinterTarget(setting);
  if (target.isDefault) {
    CheckDefaultDevices(report);
    return;
  }
  report.Line("setting", std::string(PrinterSettingName) + "=" + WithoutPassword(setting));
  if (target.kind == PrinterTargetKind::Program) {
    // Returns before the refusal test below; CheckProgram itself reports a command with no program
    // in it.
    CheckProgram(report, target.argv, environment);
    // The wizard's pop-up names only the kind of failure; the program's reason is kept.
    if (const auto last = LastPrinterFailure()) report.Line("last failure", *last + " (" + PrinterLogPath() + ")");
    return;
  }
  // The start-up check itself: a malformed setting, or a file that holds something else.
  if (const auto refusal = PrinterTargetRefusal(target)) {
    report.Line("target", WithoutPassword(setting));
    report.Problem(*refusal + ": the wizard refuses to start");
    return;
  }
  if (target.kind == PrinterTargetKind::Socket) {
    CheckSocket(report, target);
  } else if (target.kind == PrinterTargetKind::Page) {
    CheckPagePrinter(report, target.path, environment);
  } else {
    CheckPath(report, target.path);
  }
}

// ---- the libraries ----

class LibraryCheck {
 public:
  // Meant for a single Run, since the lists and sets are added to and not cleared. The disk is
  // borrowed and must outlive the check.
  LibraryCheck(Disk& disk, char drive) : disk_(disk), drive_(drive) {}

  // The wizard's own search, with the matches it passes over and why.
  void Run(const fs::path& hostFolder) {
    // Listed once and kept: the set of file names answers later questions about the other file of
    // a pair, and FindStrays walks the same entries. Folders are left out of the set.
    entries_ = disk_.List(drive_, {});
    for (const DirEntry& entry : entries_)
      if ((entry.attributes & AttrDirectory) == 0) files_.insert(entry.name);
    LibrarySearchOptions options;
    options.tellPastTheTenth = true;
    const LibrarySearch search = SearchLibraries(disk_, drive_, {}, options);
    for (const FoundLibrary& library : search.Listed()) {
      // The name file is marked as explained here, because Found marks only the graphic file;
      // otherwise FindStrays would look at it again.
      accounted_.insert(library.nameFile);
      if (library.freeLibrary) {
        // The free library is listed even without its name file, so that case gets a text of its
        // own instead of a count.
        Found(library.graphicFile, "the free library, " + (Exists(library.nameFile) ? NamesIn(library.nameFile)
                                                                                  : "no " + library.nameFile +
                                                                                        ", so no names to choose from"));
      } else {
        Found(library.graphicFile, KindName(library.kind) + ", " + NamesIn(library.nameFile));
      }
    }
    for (const PassedOver& passed : search.passedOver) {
      if (passed.reason == PassOverReason::NoNameFile) {
        // The name file may exist on the host as something other than a regular file. Asking the
        // host folder lets the report say what is there instead of calling it missing.
        const auto kind = NotRegularFile(hostFolder, passed.nameFile);
        Ignored(passed.graphicFile, kind ? "its name file " + passed.nameFile + " is " + *kind + ", not a regular file"
                                         : "a graphic file without its name file " + passed.nameFile);
      } else {
        // Both files of a pair beyond the limit are explained by one line, so the name file must
        // not turn up again as a stray.
        accounted_.insert(passed.nameFile);
        Ignored(passed.graphicFile, "only the first " + std::to_string(LibrariesPerKind) + " " + KindName(passed.kind) +
                                        " libraries are listed");
      }
    }
    // Must follow the two loops above, since it reports what they have not marked as accounted
    // for.
    FindStrays();
    FindLongNames(hostFolder);
  }

  const std::vector<LibraryFinding>& found() const { return found_; }
  const std::vector<LibraryFinding>& ignored() const { return ignored_; }

 private:
  static std::string KindName(LibraryKind kind) { return kind == LibraryKind::PrintShop ? "Print Shop" : "Print Master"; }

  // Opened only when the listing holds it, so that a folder of many files is read once.
  bool Exists(const std::string& name) { return files_.contains(name) && FileOpens(disk_, drive_, {}, name); }
  // For the files the search passes over, the listing alone tells whether the other file
  // of a pair is there: an open costs a read of the whole folder, once for every stray.
  bool Listed(const std::string& name) const { return files_.contains(name); }

  std::string NamesIn(const std::string& nameFile) {
    const auto file = disk_.OpenRead(drive_, {}, nameFile);
    // The count is worked out from the file's length, without reading the records. A file that
    // does not open counts as 0 names.
    const std::int32_t count = file ? NameRecordCount(file->Length()) : 0;
    return "names in " + nameFile + " (" + std::to_string(count) + (count == 1 ? " name)" : " names)");
  }

  void Found(const std::string& name, const std::string& text) {
    found_.push_back({name, text});
    accounted_.insert(name);
  }
  void Ignored(const std::string& name, const std::string& text) {
    ignored_.push_back({name, text});
    accounted_.insert(name);
  }

  // Files that look like part of a library but that the search passes over.
  void FindStrays() {
    // A folder, a file already explained and a name without a dot are passed over. What remains is
    // reported only if its ending belongs to a library, so ordinary files in the folder stay
    // unmentioned.
    for (const DirEntry& entry : entries_) {
      if ((entry.attributes & AttrDirectory) != 0 || accounted_.contains(entry.name)) continue;
      const std::size_t dot = entry.name.rfind('.');
      if (dot == std::string::npos) continue;
      const std::string base = entry.name.substr(0, dot);
      const std::string ending = entry.name.substr(dot + 1);
      if (ending == PrintShopGraphicEnding) {
        const std::string nameFile = NameFileNameFor(entry.name);
        std::string text = "a Print Shop graphic file is found only as " + std::string(PrintShopPattern);
        if (Listed(nameFile)) {
          // Six characters of the old name are kept, because GR takes two of the eight that a
          // short name allows: FLOWERS becomes GRFLOWER.
          const std::string renamed = "GR" + base.substr(0, 6);
          text += ": rename it and " + nameFile + " to " + renamed + ".DAT and " + renamed + ".NAM";
          // The advice covers both files, so the name file needs no line of its own later in the
          // loop.
          accounted_.insert(nameFile);
        }
        Ignored(entry.name, text);
      } else if (ending == PrintShopNameEnding || ending == PrintMasterNameEnding) {
        const std::string graphic = GraphicFileNameFor(entry.name);
        // When the graphic file is there, nothing is said of the name file, as the pair is dealt
        // with through its graphic file.
        if (!Listed(graphic)) Ignored(entry.name, "a name file without its graphic file " + graphic);
      }
    }
  }

  // Long names never reach the search; say so for those meant as library files.
  void FindLongNames(const fs::path& hostFolder) {
    std::error_code error;
    std::vector<std::string> names;
    // Reads the host folder directly, since these names are not in the disk's listing. The
    // error_code forms are used so that an unreadable folder ends the walk quietly instead of
    // throwing.
    for (fs::directory_iterator it(hostFolder, error), end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (FitsShortName(name)) continue;
      const std::size_t dot = name.rfind('.');
      // The ending is compared in capitals, so "My Flowers.dat" is picked out as meant for a
      // library, while "My Letter.txt" is not.
      if (dot == std::string::npos || !LibraryEndings.contains(Upper(name.substr(dot + 1)))) continue;
      names.push_back(name);
    }
    // Directory order is not specified, so sorting keeps the report the same from run to run.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) Ignored(name, std::string(ShortNameRule));
  }

  Disk& disk_;
  char drive_;
  std::vector<DirEntry> entries_;
  std::unordered_set<std::string> files_;
  // Files already explained in some line of the report. FindStrays skips them, which is what keeps
  // a file from being listed twice.
  std::set<std::string> accounted_;
  std::vector<LibraryFinding> found_;
  std::vector<LibraryFinding> ignored_;
};

std::string Column(const std::string& name) {
  std::string padded = name;
  // A name that fills the column, such as a long host name, still gets one blank before its text.
  padded.resize(std::max(FileColumnWidth, name.size() + 1), ' ');
  return padded;
}

void CheckLibraries(Report& report, const DriveSetup& setup, Disk& disk) {
  const char drive = setup.startDrive;
  const std::map<char, fs::path>& drives = setup.drives;
  const auto folder = drives.find(drive);
  const std::string where = std::string(1, drive) + ":\\" +
                            (folder != drives.end() ? " (" + folder->second.string() + ")" : std::string());
  report.Section("Libraries in " + where + ", where the wizard starts");
  if (folder == drives.end()) {
    // No problem is added here, because CheckDrives has already counted a start drive without a
    // folder.
    report.Text("no folder to search");
    return;
  }
  LibraryFindings findings;
  try {
    findings = FindLibraries(disk, drive, folder->second);
  } catch (const DeviceError& error) {
    // A folder that cannot be searched ends this section, but the exception stops here, so the
    // samples and the final verdict still follow.
    report.Problem("the folder cannot be searched (" + std::string(error.what()) + "): the wizard shows " +
                   TrimmedMessage(error.code));
    return;
  }
  for (const auto& finding : findings.found) {
    report.Text("found    " + Column(finding.name) + finding.text);
    libtool::LibraryPaths paths;
    paths.graphicFile = folder->second / finding.name;
    // Looked for beside each library found, because a journal left behind means that the graphic
    // and name files may be out of step. Its rollBack flag decides whether the advice says that
    // the repair undoes or finishes the change.
    if (const auto pending = libtool::FindPendingChange(paths))
      report.Problem(finding.name + ": a change to it was cut off (" + pending->journal.filename().string() +
                     " is left), so the wizard may pair names with the wrong pictures: `tagsmith lib check " +
                     finding.name + "` " + (pending->rollBack ? "undoes" : "finishes") + " it");
  }
  for (const auto& finding : findings.ignored) report.Text("ignored  " + Column(finding.name) + finding.text);
  // Judged by the found list alone. Ignored files have been listed above by then, so the user can
  // see why a folder with library files still counts as empty.
  if (findings.found.empty()) {
    report.Problem("no library here: the wizard shows NO GRAPHIC LIBRARY FILES FOUND until you name a drive and "
                   "folder that holds one (or start it in such a folder)");
  }
}

void ShowSamples(Report& report) {
  report.Section("Sample libraries");
  if (const auto samples = FindSampleFolder()) {
    report.Text(samples->string());
    report.Text("to try them: cd " + samples->string() + " && tagsmith");
  } else {
    // Missing samples are not a problem, since a print does not depend on them.
    report.Text("not installed beside this program");
  }
}

constexpr const char* DoctorDescription =
    "Tells what the wizard would find, without starting it: the terminal, the drives, the printer\n"
    "and the libraries in the folder it starts in. Exits 0 when a print could work, 1 otherwise.";

}  // namespace

LibraryFindings FindLibraries(Disk& disk, char drive, const fs::path& hostFolder) {
  LibraryCheck check(disk, drive);
  check.Run(hostFolder);
  // The lists are copied into the result, as the check that owns them ends with this function.
  return {check.found(), check.ignored()};
}

int RunDoctorCommand(CommandIo& io) {
  // Takes the locale from the environment for the whole process. It has to come before
  // CheckTerminal, which asks for the codeset.
  std::setlocale(LC_ALL, "");
  CLI::App app(DoctorDescription, "tagsmith doctor");
  app.footer(ExamplesText({
      "tagsmith doctor",
      "TAGSMITH_PRINTER=socket://192.168.1.20 tagsmith doctor",
      "cd \"$(tagsmith doctor --samples)\" && tagsmith",
  }));
  bool samplesOnly = false;
  app.add_flag("--samples", samplesOnly, "print only the folder of the sample libraries");
  if (const auto status = ParseOptions(app, io)) return *status;
  // Leaves before a report is begun, so that standard output holds the path and nothing else and
  // can be used in a `cd "$(...)"`; the failure goes to standard error.
  if (samplesOnly) {
    const auto samples = FindSampleFolder();
    if (!samples) {
      io.err << io.Prefix() << "the sample libraries are not installed beside this program\n";
      return ExitCannotPrint;
    }
    return WriteOut(io, samples->string() + "\n");
  }

  std::error_code error;
  // The error_code form does not throw when the current folder cannot be determined; the path is
  // then empty.
  const fs::path start = fs::current_path(error);
  Report report(io.out);
  int status = ExitCannotPrint;
  try {
    io.out << "tagsmith doctor: what the wizard would find, started in " << start.string() << "\n";
    CheckTerminal(report, io);
    const std::map<char, std::string> driveSettings = DriveSettingsFrom(io.environment);
    // Kept in a variable of its own, because the pointer passed on the next line leads into this
    // string.
    const std::optional<std::string> home = io.environment.Find("HOME");
    const DriveSetup drives = DriveSetupFrom(start, home ? home->c_str() : nullptr, driveSettings);
    HostDisk disk(drives.drives, drives.startDrive);
    CheckDrives(report, driveSettings, drives, disk);
    CheckPrinter(report, io.environment);
    CheckLibraries(report, drives, disk);
    ShowSamples(report);
    status = report.Finish();
  } catch (const std::exception& failure) {
    // Sends the part of the report written so far ahead of the error message, so the two appear in
    // the order they arose.
    io.out.flush();
    io.err << io.Prefix() << failure.what() << "\n";
    return ExitCannotPrint;
  }
  // Tested after Finish has flushed. A report that could not be written is a failure even if no
  // problem was found, so this overrides the status.
  if (!io.out) {
    io.err << io.Prefix() << "cannot write to standard output\n";
    return ExitCannotPrint;
  }
  return status;
}

}  // namespace tagsmith
