/*
 * Keeps the latest printer failures in a small text file, one line each, newest last.
 * RecordPrinterFailure reads the old entries, adds the new one and writes the last ones back
 * through a temporary file; LastPrinterFailure returns the final line. Both ask PrinterLogPath for
 * the place and give up quietly when there is none.
 */
#include "host/PrinterLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tagsmith {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t KeptEntries = 20;
constexpr const char* LogFolder = "tagsmith";
constexpr const char* LogName = "printer.log";

// A missing or unreadable file gives an empty list, the same as an empty log.
std::vector<std::string> ReadEntries(const std::string& path) {
  std::vector<std::string> entries;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) entries.push_back(line);
  return entries;
}

std::string Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

std::string PrinterLogPath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  fs::path folder;
  // A relative value is passed over in favour of HOME, where /home/x gives
  // /home/x/.local/state/tagsmith/printer.log.
  if (state && *state == '/') {
    folder = state;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    folder = fs::path(home) / ".local" / "state";
  } else {
    return "";
  }
  return (folder / LogFolder / LogName).string();
}

void RecordPrinterFailure(const std::vector<std::string>& program, const std::string& why) {
  const std::string path = PrinterLogPath();
  if (path.empty()) return;
  std::error_code ignored;
  fs::create_directories(fs::path(path).parent_path(), ignored);
  std::string shown = "|";
  // The words "lp" and "-s" become "|lp -s".
  for (std::size_t k = 0; k < program.size(); ++k) shown += (k ? " " : "") + program[k];
  std::string entry = Now() + " " + shown + ": " + why;
  // ReadEntries splits at line ends, so a line break inside `why` would turn one failure into
  // several entries.
  for (char& c : entry)
    if (c == '\n' || c == '\r') c = ' ';
  std::vector<std::string> entries = ReadEntries(path);
  entries.push_back(entry);
  // With 21 entries `first` is 1, which drops the oldest.
  const std::size_t first = entries.size() > KeptEntries ? entries.size() - KeptEntries : 0;
  std::string text;
  for (std::size_t k = first; k < entries.size(); ++k) text += entries[k] + "\n";
  // Written beside the log and put in place whole, so that a reader never sees half of it.
  const std::string temporary = path + ".new-" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << text;
    if (!out) {
      fs::remove(temporary, ignored);
      return;
    }
  }
  fs::rename(temporary, path, ignored);
  // The rename sets or clears `ignored` itself, so an earlier error from create_directories does
  // not count here.
  if (ignored) fs::remove(temporary, ignored);
}

std::optional<std::string> LastPrinterFailure() {
  const std::string path = PrinterLogPath();
  if (path.empty()) return std::nullopt;
  const auto entries = ReadEntries(path);
  if (entries.empty()) return std::nullopt;
  return entries.back();
}

}  // namespace tagsmith
