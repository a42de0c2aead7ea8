// How a library changes on the disk: make refuses to replace one without --force, a
// replace ended at any system call leaves the old library or the new one, whole, edits
// at the same time all land, and what killed edits leave behind goes again.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "LibRun.h"
#include "LibraryFixture.h"
#include "ProgramRun.h"
#include "TempDir.h"
#include "core/LibraryFormat.h"
#include "libtool/LibraryFiles.h"

namespace tagsmith::testing {
namespace {

namespace fs = std::filesystem;

std::string P(const TempDir& dir, const std::string& name) { return (dir.path() / name).string(); }

// A row is 88 dots, 11 bytes, and there are 52 of them, so the 572 bytes of a bitmap follow the
// header as they are.
std::string RawPbmOf(const GraphicBitmap& bitmap) { return "P4\n88 52\n" + std::string(bitmap.begin(), bitmap.end()); }

// Takes the bytes of both files before the first command, so that a refusal which still wrote
// something shows as a difference. The forced run comes last because it destroys what the refusals
// are compared with.
TEST(MakeCommand, RefusesToReplaceALibraryWithoutForce) {
  TempDir dir;
  LibraryFixture({"GRMINE.DAT", NumberedNames("OLD", 17)}).WriteTo(dir.path());
  dir.Write("anim.pbm", RawPbmOf(PatternBitmap(99)));
  const std::string graphics = FileText(dir.path() / "GRMINE.DAT");
  const std::string names = FileText(dir.path() / "GRMINE.NAM");

  const LibRun refused = RunLib({"make", P(dir, "GRMINE.DAT"), P(dir, "anim.pbm")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "tagsmith lib: " + P(dir, "GRMINE.DAT") +
                             ": is a library of 17 graphics already (--force replaces it)\n");
  EXPECT_EQ(FileText(dir.path() / "GRMINE.DAT"), graphics);
  EXPECT_EQ(FileText(dir.path() / "GRMINE.NAM"), names);

  // A name file alone is a library's too.
  WriteBytes(dir.path(), "GRLONE.NAM", NameRecords({"ONE"}));
  const LibRun lone = RunLib({"make", P(dir, "GRLONE.DAT"), P(dir, "anim.pbm")});
  EXPECT_EQ(lone.status, 1);
  EXPECT_NE(lone.err.find("GRLONE.NAM: exists already (--force replaces it)"), std::string::npos) << lone.err;

  const LibRun forced = RunLib({"make", "--force", P(dir, "GRMINE.DAT"), P(dir, "anim.pbm")});
  ASSERT_EQ(forced.status, 0) << forced.err;
  // One graphic stands where 17 were: a forced make replaces and does not append. The name ANIM
  // comes from the picture's file name, anim.pbm.
  EXPECT_EQ(FileText(dir.path() / "GRMINE.DAT"), PrintShopGraphics({PatternBitmap(99)}));
  EXPECT_EQ(FileText(dir.path() / "GRMINE.NAM"), NameRecords({"ANIM"}));
  EXPECT_EQ(EntriesOf(dir.path()), (std::set<std::string>{"GRMINE.DAT", "GRMINE.NAM", "GRLONE.NAM", "anim.pbm"}));
}

TEST(ConvertCommand, RefusesToReplaceALibraryWithoutForce) {
  TempDir dir;
  LibraryFixture({"GRSRC.DAT", {"ONE", "TWO", "THREE"}}).WriteTo(dir.path());
  LibraryFixture({"OLD.SHP", NumberedNames("OLD", 17)}).WriteTo(dir.path());
  const std::string graphics = FileText(dir.path() / "OLD.SHP");
  const std::string names = FileText(dir.path() / "OLD.SDR");

  const LibRun refused = RunLib({"convert", P(dir, "GRSRC.DAT"), P(dir, "OLD.SHP")});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "tagsmith lib: " + P(dir, "OLD.SHP") + ": is a library of 17 graphics already (--force replaces it)\n");
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(FileText(dir.path() / "OLD.SHP"), graphics);
  EXPECT_EQ(FileText(dir.path() / "OLD.SDR"), names);

  const LibRun forced = RunLib({"convert", "--force", P(dir, "GRSRC.DAT"), P(dir, "OLD.SHP")});
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(FileText(dir.path() / "OLD.SHP"), PrintMasterGraphics({PatternBitmap(0), PatternBitmap(1), PatternBitmap(2)}));
  EXPECT_EQ(FileText(dir.path() / "OLD.SDR"), NameRecords({"ONE", "TWO", "THREE"}));
  EXPECT_EQ(EntriesOf(dir.path()), (std::set<std::string>{"GRSRC.DAT", "GRSRC.NAM", "OLD.SHP", "OLD.SDR"}));
}

// The library before and after one change: graphic #3 taken out.
struct Change {
  LibraryFixture before{"GRS.DAT", NumberedNames("G", 6)};
  std::string oldGraphics, oldNames, newGraphics, newNames;

  Change() {
    std::vector<GraphicBitmap> bitmaps;
    std::vector<std::string> names;
    for (std::size_t k = 0; k < before.names.size(); ++k) {
      bitmaps.push_back(before.BitmapOf(k));
      names.push_back(before.names[k]);
    }
    oldGraphics = PrintShopGraphics(bitmaps);
    oldNames = NameRecords(names);
    // Index 2 is graphic #3. Both lists lose the same index so that each later name keeps its
    // picture: the files shrink from 6 x 572 = 3432 and 6 x 16 = 96 bytes to 2860 and 80.
    bitmaps.erase(bitmaps.begin() + 2);
    names.erase(names.begin() + 2);
    newGraphics = PrintShopGraphics(bitmaps);
    newNames = NameRecords(names);
  }

  // "old", "new", or what is wrong.
  std::string StateIn(const fs::path& dir) const {
    const std::string graphics = FileText(dir / "GRS.DAT"), names = FileText(dir / "GRS.NAM");
    // Both files must match the same side. New graphics beside old names fit neither test and come
    // out as "mixed: 2860 graphic bytes, 96 name bytes", which callers find by its first word.
    if (graphics == oldGraphics && names == oldNames) return "old";
    if (graphics == newGraphics && names == newNames) return "new";
    return "mixed: " + std::to_string(graphics.size()) + " graphic bytes, " + std::to_string(names.size()) +
           " name bytes";
  }
};

// Runs the replace in a child process that `signal` ends just before system call `k`
// (counted from 1); 0 never ends it. The child's end as waitpid gives it.
int ReplaceEndedAt(const Change& change, const fs::path& dir, int k, int signal) {
  const libtool::LibraryPaths paths = libtool::LocateLibrary(dir / "GRS.DAT");
  const pid_t child = ::fork();
  if (child == 0) {
    int calls = 0;
    const auto hook = [&] {
      // The test is for equality so that a signal which is held back or handled, and lets raise
      // return, is sent once and not again at each later call.
      if (++calls == k) ::raise(signal);
    };
    // The child must leave by _exit on both paths, or it would go on running the test as a second
    // process. Status 3 marks a throw; neither 3 nor 0 passes as a death by signal.
    try {
      libtool::ReplaceLibraryFiles(paths, change.newGraphics, change.newNames, {}, hook);
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

// Runs the same replace to its end in this process to learn how many places there are to stop it.
// The count holds only for a library in the same starting state, so callers write `before` afresh
// for each run.
int CallsOfOneReplace(const Change& change) {
  TempDir dir;
  change.before.WriteTo(dir.path());
  int calls = 0;
  libtool::ReplaceLibraryFiles(libtool::LocateLibrary(dir.path() / "GRS.DAT"), change.newGraphics, change.newNames,
                               {}, [&] { ++calls; });
  EXPECT_EQ(change.StateIn(dir.path()), "new");
  return calls;
}

TEST(LibraryChange, KilledAtAnySystemCallTheLibraryIsTheOldOrTheNewOneWhole) {
  const Change change;
  const int calls = CallsOfOneReplace(change);
  ASSERT_GT(calls, 20);  // writes, syncs, the journal, the renames: every one is a place to die
  // Both outcomes must turn up over the whole loop. Without this, a replace that never took effect
  // would pass every single step.
  bool sawOld = false, sawNew = false;
  for (int k = 1; k <= calls; ++k) {
    SCOPED_TRACE("killed before call " + std::to_string(k) + " of " + std::to_string(calls));
    TempDir dir;
    change.before.WriteTo(dir.path());
    const int status = ReplaceEndedAt(change, dir.path(), k, SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    // The next command finishes or undoes what the journal says, then reads.
    const bool journal = fs::exists(dir.path() / ".GRS.DAT.journal");
    // Whether there is a journal has to be looked up before this run, which acts on it. The files
    // may be mixed until then, so the state is read only afterwards.
    const LibRun list = RunLib({"list", P(dir, "GRS.DAT")});
    EXPECT_EQ(list.status, 0) << list.err;
    const std::string state = change.StateIn(dir.path());
    EXPECT_TRUE(state == "old" || state == "new") << state;
    sawOld |= state == "old";
    sawNew |= state == "new";
    // The message must be there exactly when a journal was: a silent repair fails, and so does a
    // claim of one with nothing to finish.
    EXPECT_EQ(list.err.find("an unfinished change to the library (.GRS.DAT.journal) was finished") != std::string::npos,
              journal)
        << list.err;
    EXPECT_EQ(RunLib({"check", P(dir, "GRS.DAT")}).status, 0);

    // The next edit takes away what the dead process left.
    ASSERT_EQ(RunLib({"rename", P(dir, "GRS.DAT"), "#1", "FIRST"}).status, 0);
    EXPECT_EQ(EntriesOf(dir.path()), (std::set<std::string>{"GRS.DAT", "GRS.NAM"}));
  }
  EXPECT_TRUE(sawOld && sawNew);
}

TEST(LibraryChange, EndedByASignalItLeavesNoTemporaryAndNoHalfChange) {
  const Change change;
  const int calls = CallsOfOneReplace(change);
  // Unlike SIGKILL these can be caught, so the process has a chance to tidy up before it dies. It
  // must still die by the signal, which the status below shows, and not turn it into an exit code.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    for (int k = 1; k <= calls; ++k) {
      SCOPED_TRACE("signal " + std::to_string(signal) + " before call " + std::to_string(k));
      TempDir dir;
      change.before.WriteTo(dir.path());
      const int status = ReplaceEndedAt(change, dir.path(), k, signal);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
      // Nothing run since: the signal itself cleaned up, or waited until the change was whole.
      EXPECT_EQ(EntriesOf(dir.path()), (std::set<std::string>{"GRS.DAT", "GRS.NAM"}));
      const std::string state = change.StateIn(dir.path());
      EXPECT_TRUE(state == "old" || state == "new") << state;
    }
  }
}

TEST(LibraryChange, APendingChangeIsReportedByCheckAndFinishedBeforePrintReads) {
  const Change change;
  const int calls = CallsOfOneReplace(change);
  // The last call is the folder sync after the journal went; a few before it the
  // journal is in place and the renames are under way.
  TempDir dir;
  change.before.WriteTo(dir.path());
  // Searches from the last call backwards, each try in a folder of its own, for a `k` that leaves
  // a journal and one file of the two replaced. If none does, `k` ends at 0 and the assertion
  // below stops the test.
  int k = calls;
  for (; k > 0; --k) {
    TempDir probe;
    change.before.WriteTo(probe.path());
    ReplaceEndedAt(change, probe.path(), k, SIGKILL);
    if (fs::exists(probe.path() / ".GRS.DAT.journal") && change.StateIn(probe.path()).starts_with("mixed")) break;
  }
  ASSERT_GT(k, 0) << "no call leaves a journal and a half-replaced pair";
  ReplaceEndedAt(change, dir.path(), k, SIGKILL);
  ASSERT_TRUE(change.StateIn(dir.path()).starts_with("mixed"));

  const libtool::LibraryPaths paths = libtool::LocateLibrary(dir.path() / "GRS.DAT");
  const auto pending = libtool::FindPendingChange(paths);
  ASSERT_TRUE(pending.has_value());
  EXPECT_FALSE(pending->rollBack);
  EXPECT_EQ(pending->targets.size(), 2u);

  // The doctor, which changes nothing, tells it; the wizard would read the pair as it is.
  Environment settings = InheritedEnvironment();
  settings["TAGSMITH_PRINTER"] = "out.prn";
  const ProgramRun doctor = RunTagsmith({"doctor"}, testing::RunOptions().In(dir.path()).With(settings).ErrorsIntoOut());
  EXPECT_EQ(doctor.status, 1);
  EXPECT_NE(doctor.out.find("PROBLEM: GRS.DAT: a change to it was cut off (.GRS.DAT.journal is left), so the wizard may "
                      "pair names with the wrong pictures: `tagsmith lib check GRS.DAT` finishes it"),
            std::string::npos)
      << doctor.out;
  EXPECT_TRUE(change.StateIn(dir.path()).starts_with("mixed"));

  // print reads the library the change made: #3 of it is G004.
  const ProgramRun print =
      RunTagsmith(Words("print --library GRS.DAT --graphic G004 --printer ibm --preview out.pbm"), testing::RunOptions().In(dir.path()));
  // G004 is in the old library too, as #4, so a good exit alone does not show that the change was
  // finished first; the state and the missing journal do.
  EXPECT_EQ(print.status, 0) << print.errors;
  EXPECT_EQ(change.StateIn(dir.path()), "new");
  EXPECT_FALSE(fs::exists(dir.path() / ".GRS.DAT.journal"));

  // check says what it found and did.
  TempDir again;
  change.before.WriteTo(again.path());
  ReplaceEndedAt(change, again.path(), k, SIGKILL);
  const LibRun check = RunLib({"check", P(again, "GRS.DAT")});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.out.find("an unfinished change to the library (.GRS.DAT.journal) was finished"), std::string::npos)
      << check.out;
  EXPECT_EQ(change.StateIn(again.path()), "new");
}

TEST(LibraryChange, TwentyAddsAtOnceAllLandEachNameWithItsPicture) {
  TempDir dir;
  LibraryFixture({"GRBUSY.DAT", {"FIRST"}}).WriteTo(dir.path());
  constexpr int Adders = 20;
  for (int k = 1; k <= Adders; ++k) dir.Write("P" + std::to_string(k) + ".pbm", RawPbmOf(PatternBitmap(100 + k)));
  const char* build = std::getenv("TAGSMITH_BUILD_DIR");
  const std::string program = (fs::path(build ? build : ".") / "tagsmith").string();
  std::vector<pid_t> children;
  for (int k = 1; k <= Adders; ++k) {
    // Paths are built before the fork, which leaves the child nothing to do but point its output
    // away and start the program. Errors still show, and 127 tells that the program could not be
    // started.
    const std::string picture = P(dir, "P" + std::to_string(k) + ".pbm");
    const std::string library = P(dir, "GRBUSY.DAT");
    const pid_t child = ::fork();
    if (child == 0) {
      const int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, STDOUT_FILENO);
      ::execl(program.c_str(), program.c_str(), "lib", "add", library.c_str(), picture.c_str(), nullptr);
      ::_exit(127);
    }
    children.push_back(child);
  }
  // Waiting begins only when all have been started; waiting in the loop above would run them one
  // after another and never let two edits meet.
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const std::string names = FileText(dir.path() / "GRBUSY.NAM");
  const std::string graphics = FileText(dir.path() / "GRBUSY.DAT");
  // The first graphic and 20 more make 21 records: 336 and 12012 bytes. An edit lost to another
  // would leave the files shorter, and the cuts below rely on the full length.
  ASSERT_EQ(names.size(), 16u * (Adders + 1));
  ASSERT_EQ(graphics.size(), 572u * (Adders + 1));
  std::set<std::string> seen;
  for (std::size_t n = 1; n <= Adders; ++n) {
    // Record 0 is FIRST and is skipped. The order in which the adds land is open, so each slot is
    // asked for its name, and the picture at the same number must be that name's: P7 goes with
    // pattern 107.
    const std::string name = NameKeyOf(names.substr(16 * n, 16));
    ASSERT_TRUE(name.starts_with("P")) << name;
    seen.insert(name);
    const int k = std::stoi(name.substr(1));
    EXPECT_EQ(graphics.substr(572 * n, 572), PrintShopGraphics({PatternBitmap(100 + k)})) << name;
  }
  // 20 slots with 20 different names mean that no picture was added twice in place of another.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(Adders));
  EXPECT_EQ(fs::exists(dir.path() / ".GRBUSY.DAT.lock"), false);
}

}  // namespace
}  // namespace tagsmith::testing
