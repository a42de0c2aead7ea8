/*
 * Parses one lib subcommand into a shared Arguments and runs the Tool method that belongs to it.
 * Subcommands that only read hold a shared lock while they work; add, remove and rename hold an
 * exclusive one from the read to the replacement, since the new contents depend on the old. make
 * and convert prepare the new contents first and lock the target just for the writing. Results go
 * to io.out, warnings and failures to io.err. Failures travel as exceptions up to RunLibCommand,
 * which turns them into an exit status.
 */
#include "commands/LibCommand.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "commands/Command.h"
#include "commands/CommandOptions.h"
#include "commands/PrintLibrary.h"
#include "core/StringTools.h"
#include "libtool/Catalogue.h"
#include "libtool/DotConversion.h"
#include "libtool/Extract.h"
#include "libtool/Findability.h"
#include "libtool/LibraryCheck.h"
#include "libtool/LibraryEdit.h"
#include "libtool/LibraryFiles.h"
#include "libtool/LibraryNames.h"
#include "libtool/PictureImport.h"
#include "render/TerminalDrawing.h"

namespace fs = std::filesystem;

namespace tagsmith {
namespace {

using namespace libtool;

constexpr std::string_view Prefix = "tagsmith lib: ";
constexpr std::string_view WarningPrefix = "tagsmith lib: warning: ";
constexpr int DrawingColumns = 88;  // one column a dot: no finer drawing exists
constexpr int MinDpi = 36;
constexpr int MaxDpi = 1200;
// The width List fills names out to, so that the hidden flags stand in one column.
constexpr std::size_t NameColumns = 16;
constexpr std::string_view HiddenFlag = "hidden";
// The most edits, case aside, between a wanted name and the closest one for Find to suggest it.
constexpr std::size_t SuggestedDistance = 2;
constexpr std::string_view SafeChangeText =
    "Every change locks the library (flock on .LIB.lock beside its graphic file; readers lock it shared),\n"
    "writes the new files beside the old ones, then a journal (.LIB.journal) naming both, and only then\n"
    "puts them in place. A change cut off by a crash is finished, or undone, by the next lib or print\n"
    "command before it reads; check says so, and tagsmith doctor reports a journal left behind.";
constexpr std::string_view NamesText =
    "Names come from the picture file names, in upper case: accented letters become plain ones,\n"
    "control characters and other signs without a plain form become _; a name longer than 16\n"
    "characters is cut and numbered, unique in the library (IMG_20240512_1~1), and a line says so.\n"
    "A name in the --names file must have at most 16 characters.";  // letters to change, without regard to case

// The keys are also the choices that --dither accepts (AddImportOptions lists them from here), so
// a method added here reaches the command line without another change.
const std::map<std::string, DotMethod> DitherNames = {
    {"auto", DotMethod::Auto},
    {"none", DotMethod::Threshold},
    {"floyd-steinberg", DotMethod::FloydSteinberg},
    {"atkinson", DotMethod::Atkinson},
    {"ordered", DotMethod::Ordered},
};
// These keys and those of FormatNames are repeated in the IsMember checks of RunLibCommand. A
// choice allowed there but absent here would make at() throw.
const std::map<std::string, Paper> PaperNames = {{"letter", Paper::Letter}, {"a4", Paper::A4}};
const std::map<std::string, PictureFileFormat> FormatNames = {{"png", PictureFileFormat::Png},
                                                             {"pbm", PictureFileFormat::Pbm}};

// A failure of the command line that parsing could not see (a catalogue's ending, say).
struct UsageError {
  std::string message;
};

// Every value any subcommand takes.
struct Arguments {
  std::string library;
  std::string graphic;
  std::string newName;
  std::string folder;
  std::string target;
  std::string output;
  std::string namesList;
  std::vector<std::string> pictures;
  // The defaults of format, paper and dpi are read again for the help texts, so they are set here
  // and nowhere else. They must pass the same checks as typed values, as the maps are searched
  // with at().
  std::string format = "png";
  // Empty when --dither is not given; Import then leaves the method that ImportOptions starts
  // with.
  std::string dither;
  std::string paper = "letter";
  // 0 means not given. The option's range begins at 1, so the two cannot be confused.
  int width = 0;
  int dpi = 150;
  bool json = false;
  bool asPrinted = false;
  bool force = false;
  bool nulFill = false;
  bool invert = false;
  bool preview = false;
};

std::string Graphics(std::size_t count) { return CountOf(count, "graphic", "graphics"); }

// One method for each subcommand, each returning the exit status. The methods are const because
// they change files and streams, not the arguments; Tool keeps references, so the Arguments and
// CommandIo must outlive it.
class Tool {
 public:
  Tool(const Arguments& args, CommandIo& io) : args_(args), io_(io) {}

  int List() const {
    const LibraryPaths paths = libtool::LocateLibrary(args_.library);
    // Taken before the read and held until the method returns, so the graphics and the names come
    // from the same state of the library.
    const LibraryLock lock = Lock(paths, LibraryLock::Mode::Shared);
    const LibraryContents contents = ReadLibrary(paths);
    const std::vector<std::string> records = SplitNameRecords(contents.names);
    if (args_.json) {
      nlohmann::ordered_json graphics = nlohmann::ordered_json::array();
      for (std::size_t k = 0; k < records.size(); ++k)
        graphics.push_back({{"number", k + 1}, {"name", ShownName(records[k])}, {"hidden", IsHiddenRecord(records[k])}});
      const nlohmann::ordered_json listing = {
          {"library", paths.graphicFile.filename().string()},
          {"graphic_file", paths.graphicFile.string()},
          {"name_file", paths.nameFile.string()},
          {"layout", paths.kind == LibraryKind::PrintShop ? "PrintShop" : "PrintMaster"},
          {"free_library", paths.freeLibrary},
          {"graphics", graphics}};
      io_.out << listing.dump(2) << "\n";
      return ExitSuccess;
    }
    io_.out << Heading(paths, contents, records.size()) << "\n";
    // Numbers are aligned to the right by the width of the largest: among 120 graphics, 7 is
    // written with two blanks before it.
    const std::size_t digits = std::to_string(records.size()).size();
    for (std::size_t k = 0; k < records.size(); ++k) {
      std::string number = std::to_string(k + 1);
      number.insert(0, digits - number.size(), ' ');
      std::string line = number + "  " + ShownName(records[k]);
      // The flag starts two blanks after the name column: a name 4 columns wide gets 12 blanks and
      // then those two. The min keeps the unsigned subtraction from wrapping round when a shown
      // name is wider than 16 columns.
      if (IsHiddenRecord(records[k])) line += std::string(NameColumns - std::min(NameColumns, Columns(records[k])), ' ') + "  " + std::string(HiddenFlag);
      io_.out << line << "\n";
    }
    return ExitSuccess;
  }

  int Show() const {
    const LibraryPaths paths = libtool::LocateLibrary(args_.library);
    const LibraryLock lock = Lock(paths, LibraryLock::Mode::Shared);
    const LibraryContents contents = ReadLibrary(paths);
    const std::vector<std::string> records = SplitNameRecords(contents.names);
    const std::size_t k = Find(paths, records, args_.graphic);
    io_.out << "#" << k + 1 << " " << ShownName(records[k]) << (IsHiddenRecord(records[k]) ? " (hidden)" : "") << "  ("
            << paths.graphicFile.filename().string() << ")\n";
    io_.out << DrawHalfBlocks(GridFromBitmap(BitmapAt(contents.graphics, paths.kind, k).data()), DrawingWidth());
    return ExitSuccess;
  }

  int Extract() const {
    const LibraryPaths paths = libtool::LocateLibrary(args_.library);
    const LibraryLock lock = Lock(paths, LibraryLock::Mode::Shared);
    const LibraryContents contents = ReadLibrary(paths);
    ExtractOptions options;
    options.format = FormatNames.at(args_.format);
    options.asPrinted = args_.asPrinted;
    options.replace = args_.force;
    const ExtractResult result = ExtractLibrary(contents, paths.kind, args_.folder, options);
    // The paths of the pictures are the output proper, one a line for other programs to read; the
    // remarks and the total below go to io.err so as not to mix with them.
    for (const fs::path& picture : result.pictures) io_.out << picture.string() << "\n";
    for (std::size_t hidden : result.hidden)
      io_.err << Prefix << paths.nameFile.string() << ": #" << hidden + 1 << " is hidden and was left out\n";
    for (std::size_t k : result.controlsReplaced)
      Warn(paths.nameFile, "#" + std::to_string(k + 1) + "'s name holds control characters, which " +
                               std::string(NameListFile) + " has as _");
    io_.err << Prefix << CountOf(result.pictures.size(), "picture", "pictures") << " and their names (" << std::string(NameListFile)
            << ") written to " << args_.folder << "\n";
    return ExitSuccess;
  }

  int Make() const {
    const LibraryPaths paths = PathsForNewLibrary(args_.library);
    CheckTargets(paths);
    // Asked before the import, so that a library already there is reported before the pictures are
    // read or any question is put.
    RefuseToReplace(paths);
    const std::vector<NewGraphic> graphics = Import();
    // The fill character completes names shorter than their record: NUL with --nul-fill, a blank
    // otherwise. Add and Rename take theirs from the existing names through FillOf.
    const LibraryContents contents = BuildContents(graphics, paths.kind, args_.nulFill ? '\0' : ' ');
    WarnRepeats(paths, SplitNameRecords(contents.names), 0);
    // A no at the preview is the user's choice and not a failure, hence the success status.
    if (!Confirmed(paths)) return ExitSuccess;
    // The pictures are read without the lock: another edit waits only for the writing.
    const LibraryLock lock = Lock(paths, LibraryLock::Mode::Exclusive);
    // Asked again under the lock: another process may have made the library while the pictures
    // were being read or the question was waiting.
    RefuseToReplace(paths);
    ReplaceLibraryFiles(paths, contents.graphics, contents.names);
    io_.out << paths.graphicFile.string() << ", " << paths.nameFile.string() << ": " << Graphics(graphics.size()) << "\n";
    WarnUnlisted(paths);
    return ExitSuccess;
  }

  int Add() const {
    const LibraryPaths paths = libtool::LocateLibrary(args_.library);
    // Exclusive from before the read, and kept during the import and any preview question: the
    // names already taken and the place of the new graphics must still hold when the files are
    // replaced.
    const LibraryLock lock = Lock(paths, LibraryLock::Mode::Exclusive);
    LibraryContents contents = ReadLibrary(paths);
    // The new graphics and names go to the end of both files. With a different number of records
    // in each, a new name would fall to the wrong graphic.
    RequireMatchingFiles(paths, contents);
    // Both the old total and the index of the first new record. With 10 graphics and 3 new
    // pictures it is 10: the new ones are #11 to #13, and the message tells of 13 in all.
    const std::size_t before = SplitNameRecords(contents.names).size();
    const std::vector<NewGraphic> graphics = Import(SplitNameRecords(contents.names));
    AppendGraphics(contents, paths.kind, graphics, FillOf(contents.names));
    WarnRepeats(paths, SplitNameRecords(contents.names), before);
    if (!Confirmed(paths)) return ExitSuccess;
    ReplaceLibraryFiles(paths, contents.graphics, contents.names);
    io_.out << paths.graphicFile.string() << ", " << paths.nameFile.string() << ": " << Graphics(graphics.size())
            << " added, " << before + graphics.size() << " in all\n";
    return ExitSuccess;
  }

  int Remove() const {
    const LibraryPaths paths = libtool::LocateLibrary(args_.library);
    const LibraryLock lock = Lock(paths, LibraryLock::Mode::Exclusive);
    LibraryContents contents = ReadLibrary(paths);
    // One index cuts both files, so they must agree on which name belongs to which graphic.
    RequireMatchingFiles(paths, contents);
    // Split before the removal, so the message below can still give the name of the graphic that
    // is gone; the number left is therefore one less than its size.
    const std::vector<std::string> records = SplitNameRecords(contents.names);
    const std::size_t k = Find(paths, records, args_.graphic);
    RemoveGraphic(contents, paths.kind, k);
    ReplaceLibraryFiles(paths, contents.graphics, contents.names);
    io_.out << paths.graphicFile.string() << ": #" << k + 1 << " \"" << ShownName(records[k]) << "\" removed, "
            << Graphics(records.size() - 1) << " left\n";
    return ExitSuccess;
  }

  int Rename() const {
    const LibraryPaths paths = libtool::LocateLibrary(args_.library);
    const LibraryLock lock = Lock(paths, LibraryLock::Mode::Exclusive);
    LibraryContents contents = ReadLibrary(paths);
    const std::vector<std::string> records = SplitNameRecords(contents.names);
    const std::size_t k = Find(paths, records, args_.graphic);
    CheckNewName(args_.newName, paths.nameFile.string());
    RenameGraphic(contents, k, args_.newName, FillOf(contents.names));
    const std::vector<std::string> renamed = SplitNameRecords(contents.names);
    // Warns just of repeats the renamed graphic takes part in, as the earlier or the later one.
    // Repeats between other graphics were there before and are left to check.
    for (const RepeatedName& repeat : RepeatedNames(renamed))
      if (repeat.later == k || repeat.first == k) Warn(paths.nameFile, RepeatText(renamed, repeat));
    // No graphics are handed over, since a new name leaves the dots as they are.
    ReplaceLibraryFiles(paths, std::nullopt, contents.names);
    io_.out << paths.nameFile.string() << ": #" << k + 1 << " \"" << ShownName(records[k]) << "\" is now \""
            << ShownName(renamed[k]) << "\"\n";
    return ExitSuccess;
  }

  int Convert() const {
    const LibraryPaths source = libtool::LocateLibrary(args_.library);
    // One lock at a time, so two converts the opposite ways never wait for each other.
    const LibraryContents contents = [&] {
      // The lock ends with the lambda, while the contents live on; the rest of the conversion
      // works on that copy in memory.
      const LibraryLock lock = Lock(source, LibraryLock::Mode::Shared);
      return ReadLibrary(source);
    }();
    const LibraryPaths target = PathsForNewLibrary(args_.target);
    // The layout follows from the target's file name, so this catches a DST whose ending belongs
    // to the layout of SRC.
    if (target.kind == source.kind)
      throw LibraryError(target.graphicFile, std::string("is a ") +
                                                 (target.kind == LibraryKind::PrintShop ? "Print Shop" : "Print Master") +
                                                 " library like " +
                                                 source.graphicFile.filename().string() +
                                                 "; convert turns one layout into the other");
    // A remainder means that the file ends within a graphic. It is told here because the converted
    // file no longer shows it.
    if (contents.graphics.size() % source.RecordBytes() != 0)
      Warn(source.graphicFile, "its last graphic is short and is completed with blank dots");
    CheckTargets(target);
    RefuseToReplace(target);
    const std::string graphics = ConvertGraphics(contents.graphics, source.kind, target.kind);
    const LibraryLock lock = Lock(target, LibraryLock::Mode::Exclusive);
    // The second look, now under the target's lock, for a library that appeared since the first.
    // The names are written as they were read; only the dots change layout.
    RefuseToReplace(target);
    ReplaceLibraryFiles(target, graphics, contents.names);
    io_.out << target.graphicFile.string() << ", " << target.nameFile.string() << ": "
            << Graphics(graphics.size() / target.RecordBytes()) << " from " << source.graphicFile.string() << "\n";
    WarnUnlisted(target);
    return ExitSuccess;
  }

  int Sheet() const {
    // The ending is checked before the library is looked for. UsageError makes this a wrong
    // command line, with io.Usage giving the status, where other failures end with ExitFailure.
    if (!IsCatalogueFile(args_.output))
      throw UsageError{args_.output + ": a catalogue is written as .pdf or .png"};
    const LibraryPaths paths = libtool::LocateLibrary(args_.library);
    const LibraryLock lock = Lock(paths, LibraryLock::Mode::Shared);
    const LibraryContents contents = ReadLibrary(paths);
    CatalogueOptions options;
    options.paper = PaperNames.at(args_.paper);
    options.pixelsPerInch = args_.dpi;
    for (const fs::path& file : WriteCatalogue(paths, contents, args_.output, options)) io_.out << file.string() << "\n";
    return ExitSuccess;
  }

  int Check() const {
    const LibraryPaths paths = libtool::LocateLibrary(args_.library);
    // The warning is turned off because the lock's note is printed below as part of the report.
    const LibraryLock lock = Lock(paths, LibraryLock::Mode::Shared, false);
    const LibraryContents contents = ReadLibrary(paths, true);
    const std::vector<std::string> faults = CheckLibrary(paths, contents);
    io_.out << Heading(paths, contents, SplitNameRecords(contents.names).size()) << "\n";
    // The note is not counted as a fault: a library with a note and no faults still ends with "no
    // faults found" and success.
    if (!lock.Note().empty()) io_.out << "  " << lock.Note() << "\n";
    for (const std::string& fault : faults) io_.out << "  " << fault << "\n";
    if (faults.empty()) {
      io_.out << "no faults found\n";
      return ExitSuccess;
    }
    io_.out << faults.size() << (faults.size() == 1 ? " fault" : " faults") << " found\n";
    // Here the failure status is the answer itself, for scripts: the check ran to its end and
    // found faults.
    return ExitFailure;
  }

 private:
  // The lock of the library, with a word about a change that a crash left unfinished.
  LibraryLock Lock(const LibraryPaths& paths, LibraryLock::Mode mode, bool warn = true) const {
    // The lock goes back to the caller, whose variable must stay in scope for as long as the files
    // are used. A call that drops the result would let go of it at once.
    LibraryLock lock(paths, mode);
    if (warn && !lock.Note().empty()) Warn(paths.graphicFile, lock.Note());
    return lock;
  }

  // make and convert write a new library; one that is there goes only with --force.
  void RefuseToReplace(const LibraryPaths& paths) const {
    if (args_.force) return;
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as a
    // file that is there and is not replaced without --force.
    const bool graphics = fs::exists(fs::symlink_status(paths.graphicFile, error));
    const bool names = fs::exists(fs::symlink_status(paths.nameFile, error));
    if (!graphics && !names) return;
    if (!graphics) throw LibraryError(paths.nameFile, "exists already (--force replaces it)");
    const std::uintmax_t bytes = fs::file_size(paths.graphicFile, error);
    // Rounds up, so that a short last graphic counts: with records of 1000 bytes, 2500 bytes give
    // 3499 / 1000 = 3. A size that cannot be read gives 0.
    const std::size_t count = error ? 0 : static_cast<std::size_t>((bytes + paths.RecordBytes() - 1) / paths.RecordBytes());
    throw LibraryError(paths.graphicFile, "is a library of " + Graphics(count) + " already (--force replaces it)");
  }

  // Width in characters and not in bytes: in UTF-8 every byte after the first of a character has
  // the form 10xxxxxx and is passed over. "É" is two bytes and counts as 1.
  static std::size_t Columns(const std::string& record) {
    std::size_t columns = 0;
    for (unsigned char c : ShownName(record)) columns += (c & 0xC0) != 0x80;
    return columns;
  }

  static std::string Heading(const LibraryPaths& paths, const LibraryContents& contents, std::size_t count) {
    std::string layout = paths.freeLibrary ? "the free library (Print Shop layout)" : "a " + LayoutName(paths) + " library";
    std::string heading = paths.graphicFile.string() + ": " + layout + " of " + Graphics(count);
    heading += contents.namesMissing ? ", without its name file " + paths.nameFile.filename().string()
                                     : ", names in " + paths.nameFile.filename().string();
    return heading;
  }

  int DrawingWidth() const {
    // --width wins over the terminal. Without it, a terminal of 120 columns gives 88 and one of 60
    // gives 60; a width of 0 or less, as when there is no terminal to measure, gives 88.
    if (args_.width > 0) return args_.width;
    return io_.terminal.outputColumns > 0 ? std::min(DrawingColumns, io_.terminal.outputColumns) : DrawingColumns;
  }

  // Gives the index counted from 0, where the user's #N counts from 1. It throws when nothing
  // matches, so callers use the result without a check.
  std::size_t Find(const LibraryPaths& paths, const std::vector<std::string>& records, const std::string& wanted) const {
    if (const auto k = FindGraphic(records, wanted)) return *k;
    // A wanted text with # in front that found nothing is answered with the number of graphics, as
    // a similar name would be no help.
    if (wanted.starts_with("#"))
      throw LibraryError(paths.graphicFile, "has no graphic " + wanted + " (it holds " + std::to_string(records.size()) + ")");
    std::string text = "has no graphic named \"" + Escaped(wanted) + "\"";
    // The print command's suggestion, when it is near: the case, or a letter or two.
    std::vector<NameChoice> names;
    // A hidden record keeps its key but gets an empty shown name, so its own name is not offered
    // as text.
    for (const std::string& record : records)
      names.push_back({NameKeyOf(record), IsHiddenRecord(record) ? std::string() : ShownName(record)});
    const std::vector<std::string> closest = ClosestNames(names, wanted, 1);
    // Compared in upper case, so case costs nothing: "lstar" is one edit from STAR and is answered
    // with it, while a name three edits away gets no suggestion.
    if (!closest.empty() &&
        EditDistance(Upper(NameKeyOf(wanted)), Upper(NameKeyOf(closest.front()))) <= SuggestedDistance)
      text += "; did you mean " + closest.front() + "?";
    throw LibraryError(paths.graphicFile, text);
  }

  // `taken`: the names already in the library the pictures go into.
  std::vector<NewGraphic> Import(const std::vector<std::string>& taken = {}) const {
    std::vector<fs::path> pictures(args_.pictures.begin(), args_.pictures.end());
    // Names are settled before the pictures are read, so a fault in the names shows first. From
    // here on pictures, names and imports share one index and must stay in the same order.
    const std::vector<NamedPicture> names = NamesForPictures(pictures, args_.namesList, taken);
    ImportOptions options;
    if (!args_.dither.empty()) options.method = DitherNames.at(args_.dither);
    options.invert = args_.invert;
    const std::vector<PictureImport> imports = ImportPictures(pictures, options);
    std::vector<NewGraphic> graphics;
    for (std::size_t k = 0; k < imports.size(); ++k) {
      // The first picture that failed stops the whole command. This loop ends before anything is
      // printed or written, so the library is made with all the pictures or not at all.
      if (!imports[k].graphic) throw LibraryError(pictures[k], imports[k].error);
      graphics.push_back({names[k].name, imports[k].graphic->bitmap});
    }
    // A second loop, run once every picture is known to be good; the accounts and drawings thus
    // never precede a failure of a later picture.
    for (std::size_t k = 0; k < imports.size(); ++k) {
      const std::string shown = Escaped(pictures[k].string());
      if (!names[k].note.empty()) io_.out << shown << ": " << names[k].note << "\n";
      io_.out << shown << ": " << imports[k].graphic->account << "\n";
      if (args_.preview) {
        io_.out << "\"" << ShownName(names[k].name) << "\"\n"
                << DrawHalfBlocks(GridFromBitmap(graphics[k].bitmap.data()), DrawingWidth());
      }
    }
    return graphics;
  }

  // With --preview, only a yes writes the library.
  bool Confirmed(const LibraryPaths& paths) const {
    if (!args_.preview) return true;
    // Flushed, since the question has no line end and must be visible before the program waits for
    // the answer.
    io_.out << "Write " << paths.graphicFile.string() << " and " << paths.nameFile.string() << "? [y/N] " << std::flush;
    std::string answer;
    // At the end of input the answer stays empty and counts as no, so a run without anyone to ask
    // writes nothing.
    std::getline(io_.in, answer);
    if (answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" || answer == "Yes") return true;
    io_.out << "nothing written\n";
    return false;
  }

  // The indexes in RepeatedName count from 0, hence the 1 added for the #N that users see.
  static std::string RepeatText(const std::vector<std::string>& records, const RepeatedName& repeat) {
    return DescribeRepeat(records, repeat) + "; the wizard loads only #" + std::to_string(repeat.first + 1);
  }

  // Passes over repeats that were there before. With firstNew 10, a new #11 named like #3 has the
  // later index 10 and is told; an old #5 named like #2 has 4 and is not. Make gives 0, so there
  // each repeat is told.
  void WarnRepeats(const LibraryPaths& paths, const std::vector<std::string>& records, std::size_t firstNew) const {
    for (const RepeatedName& repeat : RepeatedNames(records))
      if (repeat.later >= firstNew) Warn(paths.nameFile, RepeatText(records, repeat));
  }

  // Called after the files are in place. The library stays written even when the wizard would not
  // find it; the user gets the reason as a warning and the status remains success.
  void WarnUnlisted(const LibraryPaths& paths) const {
    const WizardView view = HowTheWizardSees(paths, true);
    if (!view.Found()) Warn(paths.graphicFile, DescribeView(view));
  }

  void Warn(const fs::path& subject, const std::string& text) const {
    io_.err << WarningPrefix << Escaped(subject.string()) << ": " << text << "\n";
  }

  const Arguments& args_;
  CommandIo& io_;
};

CLI::Option* LibraryOption(CLI::App* command, Arguments& args) {
  return command->add_option("LIB", args.library, "the library's graphic file (.DAT, .SHP) or its name file (.NAM, .SDR)")
      ->required();
}

void AddImportOptions(CLI::App* command, Arguments& args) {
  command->add_option("IMAGES", args.pictures, "pictures: PNG, GIF, JPEG, BMP or PBM, of any size")->required();
  command->add_option("--names", args.namesList, "a text file with one name per line, in the order of the pictures");
  std::vector<std::string> methods;
  // Taken from the map that Import searches, so a method that passes the check is sure to be found
  // there.
  for (const auto& [name, method] : DitherNames) methods.push_back(name);
  command->add_option("--dither", args.dither,
                      WithDefault("how grey becomes dots: auto (Otsu's threshold for drawings and logos, "
                                  "Floyd-Steinberg for photos), none (the threshold), floyd-steinberg, atkinson "
                                  "or ordered",
                                  "auto"))
      ->check(CLI::IsMember(methods));
  command->add_flag("--invert", args.invert, "swap black and white");
  command->add_flag("--preview", args.preview, "draw the graphics first, then ask before writing");
}

// The names must be spelled as in add_subcommand in RunLibCommand. A subcommand added there
// without an entry here would parse well and then end with ExitUsage.
int Dispatch(CLI::App& app, const Tool& tool) {
  const std::map<std::string, int (Tool::*)() const> commands = {
      {"list", &Tool::List},       {"show", &Tool::Show},     {"extract", &Tool::Extract}, {"make", &Tool::Make},
      {"add", &Tool::Add},         {"remove", &Tool::Remove}, {"rename", &Tool::Rename},   {"convert", &Tool::Convert},
      {"sheet", &Tool::Sheet},     {"check", &Tool::Check}};
  for (const auto& [name, run] : commands)
    if (app.got_subcommand(name)) return (tool.*run)();
  return ExitUsage;
}

}  // namespace

int RunLibCommand(CommandIo& io) {
  // Declared before the app because the options write into it by reference while parsing, and Tool
  // reads it afterwards. Several subcommands share a field, which works because exactly one of
  // them runs.
  Arguments args;
  CLI::App app("Lists, shows, makes, changes, converts, checks and catalogues graphics libraries.", "tagsmith lib");
  app.require_subcommand(1);
  app.footer(std::string(SafeChangeText) + "\n\n" +
             ExamplesText({
                 "tagsmith lib list GRSTAR.DAT",
                 "tagsmith lib show GRSTAR.DAT STAR",
                 "tagsmith lib make GRMINE.DAT cat.png dog.jpg",
             }));

  CLI::App* list = app.add_subcommand("list", "Lists the graphics: number, name, and the flag of hidden records");
  LibraryOption(list, args);
  list->add_flag("--json", args.json, "the same as JSON");

  CLI::App* show = app.add_subcommand("show", "Draws a graphic in the terminal, in its printed aspect");
  LibraryOption(show, args);
  show->add_option("GRAPHIC", args.graphic, "its name, or #N for the Nth graphic")->required();
  show->add_option("--width", args.width,
                   WithDefault("columns of the drawing (at most one a dot)",
                               "the terminal's width, at most " + std::to_string(DrawingColumns)))->check(CLI::Range(1, DrawingColumns));

  CLI::App* extract = app.add_subcommand("extract", "Writes each graphic as a picture named after it, and names.txt");
  LibraryOption(extract, args);
  extract->add_option("DIR", args.folder, "the folder to write to (made when missing)")->required();
  extract->add_option("--format", args.format, WithDefault("png or pbm", args.format))->check(CLI::IsMember({"png", "pbm"}));
  extract->add_flag("--as-printed", args.asPrinted, "264 x 260 pixels of 1/360 in, the graphic's shape on paper");
  extract->add_flag("--force", args.force, "replace files already there");

  CLI::App* make = app.add_subcommand("make", "Makes a library from pictures (LIB ending in .DAT or .SHP)");
  // Not LibraryOption, whose help speaks of an existing library's files: this name is for a
  // library to be made, and its ending chooses the layout.
  make->add_option("LIB", args.library, "GRNAME.DAT (Print Shop) or NAME.SHP (Print Master)")->required();
  AddImportOptions(make, args);
  make->add_flag("--nul-fill", args.nulFill, "fill names out with NUL bytes instead of blanks");
  make->add_flag("--force", args.force, "replace a library that is there already (without it, make refuses)");
  make->footer(std::string(NamesText));

  CLI::App* add = app.add_subcommand("add", "Adds pictures to the end of a library");
  LibraryOption(add, args);
  AddImportOptions(add, args);
  add->footer(std::string(NamesText));

  CLI::App* remove = app.add_subcommand("remove", "Removes a graphic from a library");
  LibraryOption(remove, args);
  remove->add_option("GRAPHIC", args.graphic, "its name, or #N for the Nth graphic")->required();

  CLI::App* rename = app.add_subcommand("rename", "Renames a graphic");
  LibraryOption(rename, args);
  rename->add_option("OLD", args.graphic, "its name, or #N for the Nth graphic")->required();
  rename->add_option("NEW", args.newName, "the new name, at most 16 characters")->required();

  CLI::App* convert = app.add_subcommand("convert", "Turns a Print Shop library into Print Master, or back");
  // SRC goes into the same field as LIB elsewhere, so Convert locates its source as the other
  // methods do.
  convert->add_option("SRC", args.library, "the library to convert")->required();
  convert->add_option("DST", args.target, "the new library's graphic file (.SHP or .DAT)")->required();
  convert->add_flag("--force", args.force, "replace a library that is there already (without it, convert refuses)");

  CLI::App* sheet = app.add_subcommand("sheet", "Writes a catalogue of every graphic, for any printer");
  LibraryOption(sheet, args);
  sheet->add_option("-o,--output", args.output, "catalogue.pdf, or catalogue.png (one file a page)")->required();
  sheet->add_option("--paper", args.paper, WithDefault("letter or a4", args.paper))->check(CLI::IsMember({"letter", "a4"}));
  sheet->add_option("--dpi", args.dpi, WithDefault("pixels an inch of PNG pages", std::to_string(args.dpi)))->check(CLI::Range(MinDpi, MaxDpi));

  CLI::App* check = app.add_subcommand("check", "Reports what is wrong with a library; exit 1 when anything is");
  LibraryOption(check, args);

  // A status here means that the run ends with parsing, before any library is touched.
  if (const auto status = ParseOptions(app, io)) return *status;

  int status = ExitFailure;
  try {
    status = Dispatch(app, Tool(args, io));
  } catch (const UsageError& error) {
    return io.Usage(error.message);
  } catch (const std::bad_alloc&) {
    io.err << Prefix << "out of memory\n";
    return ExitFailure;
  } catch (const std::exception& error) {
    io.err << Prefix << error.what() << "\n";
    return ExitFailure;
  }
  // Buffered output may fail only when it is flushed, so the stream is tested after that. Without
  // this a listing cut off by a full disk would still end with success.
  io.out.flush();
  if (!io.out) {
    io.err << Prefix << "cannot write to standard output\n";
    return ExitFailure;
  }
  return status;
}

}  // namespace tagsmith
