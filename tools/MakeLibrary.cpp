// tagsmith-mklib: builds a graphics library (name file and graphic file) from
// 88 x 52 PBM images, in the Print Shop layout (.DAT) or the Print Master one (.SHP).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "Pbm.h"
#include "core/LibraryFormat.h"
#include "core/StringTools.h"

namespace fs = std::filesystem;

namespace tagsmith::tools {
namespace {

constexpr std::string_view ProgramName = "tagsmith-mklib";
constexpr std::string_view Usage =
    "usage: tagsmith-mklib [--names LIST] [--nul-fill] LIBRARY.DAT|LIBRARY.SHP IMAGE.pbm...\n"
    "  Builds a graphics library from 88 x 52 PBM images (P1 or P4), one graphic per image.\n"
    "  LIBRARY.DAT gives a Print Shop library (name file LIBRARY.NAM), LIBRARY.SHP a Print\n"
    "  Master library (name file LIBRARY.SDR). Each graphic is named after its image file\n"
    "  (without folder and extension, in upper case) unless --names gives a file with one\n"
    "  name per line, in the order of the images. Names have at most 16 characters and are\n"
    "  filled out with blanks, or with NUL bytes after --nul-fill.\n";

// Thrown by Fail and caught in main; it is no std::exception, so it needs a handler of its own
// there.
struct Failure {
  std::string message;
};

[[noreturn]] void Fail(const std::string& subject, const std::string& message) {
  throw Failure{subject.empty() ? message : subject + ": " + message};
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(path.string(), "cannot be read");
  std::ostringstream bytes;
  // An empty file sets the fail bit of bytes, not of in, and so comes back as an empty string.
  bytes << in.rdbuf();
  if (in.bad()) Fail(path.string(), "cannot be read");
  return bytes.str();
}

// Length is counted in bytes, and a name of exactly NameRecordBytes still fits. The 16 in the
// message and in the usage text is written out, so it has to change along with that constant. The
// source tells the user which image or list line is meant.
void CheckName(const std::string& name, const std::string& source) {
  if (name.size() > NameRecordBytes)
    Fail(source, "name \"" + name + "\" is longer than 16 characters");
  if (NameKeyOf(name).empty()) Fail(source, "name is empty");
  if (static_cast<std::uint8_t>(name[0]) == HiddenNameMark) Fail(source, "name starts with byte 26 and would be hidden");
  if (name.find('\0') != std::string::npos) Fail(source, "name holds a NUL byte");
}

// Takes lists with LF or CR LF endings. An empty line in the middle counts as a name, so the names
// after it keep their line numbers and CheckName refuses it; a newline at the very end adds none.
std::vector<std::string> ReadNameList(const fs::path& list) {
  std::vector<std::string> names;
  std::istringstream lines(ReadWhole(list));
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    names.push_back(line);
  }
  return names;
}

// Writes to a fresh file beside the target; the caller renames it into place.
fs::path WriteTemporary(const fs::path& target, const std::string& bytes) {
  // In the target's own folder, so the later rename stays within one file system. The process id
  // keeps runs side by side apart: LIB.DAT in process 42 gives .LIB.DAT.tmp42.
  const fs::path temporary = target.parent_path() / ("." + target.filename().string() + ".tmp" +
                                                     std::to_string(static_cast<long>(getpid())));
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing writes out what is still buffered, so a full disk shows in the stream's state before
  // the test below.
  out.close();
  if (!out) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    Fail(target.string(), "cannot be written");
  }
  return temporary;
}

// Returns 2 with the usage text for a bad command line and 0 for success or help; other errors
// leave as exceptions, which main turns into 1. Images and names are all read and checked before
// the first file is written, so bad input leaves an existing library as it was.
int Run(const std::vector<std::string>& args) {
  std::string namesList;
  bool nulFill = false;
  std::vector<std::string> positional;
  for (std::size_t k = 0; k < args.size(); ++k) {
    if (args[k] == "--names") {
      if (k + 1 == args.size()) {
        std::cerr << ProgramName << ": --names needs the name of a list file\n" << Usage;
        return 2;
      }
      // Takes the next word whatever it looks like, even one that starts with dashes.
      namesList = args[++k];
    } else if (args[k] == "--nul-fill") {
      nulFill = true;
    } else if (args[k] == "--help" || args[k] == "-h") {
      std::cout << Usage;
      return 0;
    } else if (args[k].starts_with("--")) {
      // Only words with two leading dashes are refused; any other unknown word, such as -x, counts
      // as a file name.
      std::cerr << ProgramName << ": unknown option " << args[k] << "\n" << Usage;
      return 2;
    } else {
      positional.push_back(args[k]);
    }
  }
  if (positional.size() < 2) {
    std::cerr << Usage;
    return 2;
  }

  const fs::path graphicPath = positional[0];
  const std::string graphicName = graphicPath.filename().string();
  const std::string ending = Upper(graphicPath.extension().string());
  if (ending != ".DAT" && ending != ".SHP")
    Fail(graphicPath.string(), "a library's graphic file must end in .DAT (Print Shop) or .SHP (Print Master)");
  const bool printShop = ending == ".DAT";
  // The last letter decides the case of the name file's ending: glifs.dat goes with glifs.nam,
  // GLIFS.DAT with GLIFS.NAM.
  const bool lowerCase = std::islower(static_cast<unsigned char>(graphicName.back())) != 0;
  std::string nameEnding(printShop ? PrintShopNameEnding : PrintMasterNameEnding);
  if (lowerCase) nameEnding = std::string(nameEnding == "NAM" ? "nam" : "sdr");
  // Cuts off the three letters of the ending but keeps the dot; the check above has made sure that
  // they are there.
  const fs::path namePath =
      graphicPath.parent_path() / (graphicName.substr(0, graphicName.size() - 3) + nameEnding);

  // Found out now, before anything is written: a rename onto a folder fails only after
  // the other file of the pair has been put in place.
  for (const fs::path& target : {graphicPath, namePath}) {
    std::error_code ignored;
    const fs::file_status status = fs::status(target, ignored);
    // A target that does not exist yet passes, and an existing regular file will be replaced.
    if (fs::exists(status) && !fs::is_regular_file(status)) Fail(target.string(), "exists and is not a file");
  }

  const std::vector<std::string> images(positional.begin() + 1, positional.end());
  std::vector<std::string> names;
  if (!namesList.empty()) {
    names = ReadNameList(namesList);
    // Names and images are paired by position, so the counts have to agree.
    if (names.size() != images.size())
      Fail(namesList, "has " + std::to_string(names.size()) + " names for " + std::to_string(images.size()) +
                          " images");
    for (std::size_t k = 0; k < names.size(); ++k) CheckName(names[k], namesList + " line " + std::to_string(k + 1));
  } else {
    for (const auto& image : images) {
      // stem drops the folder and the last extension: art/sun.pbm becomes SUN.
      names.push_back(Upper(fs::path(image).stem().string()));
      CheckName(names.back(), image);
    }
  }

  std::string graphicBytes;
  std::string nameBytes;
  for (std::size_t k = 0; k < images.size(); ++k) {
    auto parsed = ParsePbm(ReadWhole(images[k]));
    if (auto* error = std::get_if<PbmError>(&parsed)) Fail(images[k], error->message);
    const GraphicBitmap& bitmap = std::get<GraphicBitmap>(parsed);
    // A Print Master record has lead bytes before the bitmap and one tail byte after it; a Print
    // Shop record is the bitmap alone. Record k of the graphic file belongs to record k of the
    // name file, so both grow in the same round.
    if (!printShop) graphicBytes.append(std::begin(PrintMasterRecordLead), std::end(PrintMasterRecordLead));
    graphicBytes.append(bitmap.begin(), bitmap.end());
    if (!printShop) graphicBytes.push_back(static_cast<char>(PrintMasterRecordTail));
    std::string record = names[k];
    // This can only lengthen the name, as CheckName has refused longer ones.
    record.resize(NameRecordBytes, nulFill ? '\0' : ' ');
    nameBytes += record;
  }

  // Both files appear only once both are complete.
  const fs::path graphicTemporary = WriteTemporary(graphicPath, graphicBytes);
  fs::path nameTemporary;
  // If the name file cannot be written, the graphic file's temporary is removed before the error
  // goes on to main.
  try {
    nameTemporary = WriteTemporary(namePath, nameBytes);
  } catch (...) {
    std::error_code ignored;
    fs::remove(graphicTemporary, ignored);
    throw;
  }
  std::error_code error;
  fs::rename(graphicTemporary, graphicPath, error);
  // Tried only when the first rename worked, so error keeps the first failure for the message.
  if (!error) fs::rename(nameTemporary, namePath, error);
  if (error) {
    std::error_code ignored;
    // A temporary that was already renamed is no longer there under this name, and removing it
    // does nothing.
    fs::remove(graphicTemporary, ignored);
    fs::remove(nameTemporary, ignored);
    Fail(graphicPath.string(), "cannot be put in place: " + error.message());
  }
  std::cout << graphicPath.string() << ", " << namePath.string() << ": " << images.size() << " graphics\n";
  return 0;
}

}  // namespace
}  // namespace tagsmith::tools

int main(int argc, char** argv) {
  try {
    return tagsmith::tools::Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const tagsmith::tools::Failure& failure) {
    std::cerr << tagsmith::tools::ProgramName << ": " << failure.message << "\n";
    return 1;
  } catch (const std::exception& error) {
    // Errors thrown by the standard library, such as a failed allocation, end with a message and
    // status 1 too.
    std::cerr << tagsmith::tools::ProgramName << ": " << error.what() << "\n";
    return 1;
  }
}
