// Applying what a command changed in its view, and taking it back with
// /undo, against the same command run on a copy of the project.
#include "sandbox/change_apply.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "store/undo_store.h"
#include "support/overlay_run.h"
#include "support/temp_dir.h"

namespace tolvo::sandbox {
namespace {
namespace fs = std::filesystem;

// Every entry below `root` as what it is: kind, permission bits and content
// or target.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Sorted by relative path, so two trees compare equal whatever order their directories are
  // listed in.
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // lstat describes a link itself. Following it would record the target's mode and kind and miss
    // a retargeted link.
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    // The mode is printed in decimal: keep.txt with mode 0644 becomes "420 file keep" and its
    // newline. Only equality matters, so the base does not.
    std::string what = std::to_string(info.st_mode & 07777) + " ";
    if (S_ISLNK(info.st_mode)) what += "link " + fs::read_symlink(entry.path()).string();
    else if (S_ISDIR(info.st_mode)) what += "dir";
    else what += "file " + test::readFile(entry.path());
    entries[entry.path().lexically_relative(root).string()] = what;
  }
  return entries;
}

// Called for the project and for its twin, so both start from equal snapshots. The tree holds a
// nested directory, a flat one, plain files and a link, which gives the commands below something
// of each kind to change.
void makeProject(const fs::path& at) {
  fs::create_directories(at / "src" / "sub");
  fs::create_directories(at / "d2");
  std::ofstream(at / "src" / "a.c") << "int a;\n";
  std::ofstream(at / "src" / "sub" / "b.h") << "int b;\n";
  std::ofstream(at / "keep.txt") << "keep\n";
  std::ofstream(at / "d2" / "x") << "x\n";
  std::ofstream(at / "run.sh") << "echo run\n";
  // The relative target resolves inside whichever tree holds the link and reads the same in both
  // snapshots.
  fs::create_symlink("keep.txt", at / "old-link");
}

// A start just after everything the project holds was made, whatever the
// clock's tick.
std::int64_t startAfter(const fs::path& root) {
  // Stays 0 for an empty tree; the root directory's own time is not looked at.
  std::int64_t latest = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    // Seconds and nanoseconds are joined into one count: 5 s and 20 ns give 5000000020. The status
    // change time also moves on a chmod, which the modification time does not.
    latest = std::max<std::int64_t>(latest, info.st_ctim.tv_sec * 1'000'000'000LL + info.st_ctim.tv_nsec);
  }
  return latest;
}

// Waits until the file system's clock has passed `start`, so that what is
// changed next is later than it (at most one tick of the clock).
void passTheStart(const fs::path& scratch, std::int64_t start) {
  for (;;) {
    // The temporary stream closes at the end of the statement, so the write has reached the file
    // before its time is read. The scratch file has to be on the project's file system, or another
    // clock granularity could apply.
    std::ofstream(scratch) << "tick";
    struct stat info {};
    ::lstat(scratch.c_str(), &info);
    if (info.st_ctim.tv_sec * 1'000'000'000LL + info.st_ctim.tv_nsec > start) return;
    std::this_thread::yield();
  }
}

// The name becomes the test's suffix, so it may hold only letters, digits and underscores. The
// command is run by a shell twice, once in the view and once in the copy, so it must use relative
// paths and give the same result each time.
struct applyCase {
  const char* name;
  const char* command;
};

// Holds two equal trees: the command's changes are applied to one, while the command itself runs
// directly in the other. The fixed umask makes new files get the same modes in both, whatever the
// caller's setting.
class ApplyTest : public testing::TestWithParam<applyCase> {
 protected:
  void SetUp() override {
    ::umask(022);
    makeProject(project);
    makeProject(expected);
  }

  // Must stay the first member: the paths below are initialised from it, in order of declaration.
  test::TempDir dir;
  fs::path project = dir.path() / "project";
  fs::path expected = dir.path() / "expected";
  // Outside the project, so that the journal never shows up in a snapshot of it.
  fs::path undoDir = dir.path() / "settings" / "undo";
};

TEST_P(ApplyTest, AYesMakesTheProjectWhatTheCommandSawAndUndoTakesItBack) {
  const auto original = snapshot(project);
  auto dirs = makeOverlayDirs(dir.path() / "views");
  ASSERT_TRUE(dirs);
  // Taken after the project is built and before the command runs, so nothing made by the setup is
  // later than the start.
  const std::int64_t startedAt = startAfter(project);
  const auto ran = test::runInOverlayView(project, *dirs, GetParam().command);
  if (!ran) GTEST_SKIP() << "no unprivileged overlay here: " << ran.error().message;
  ASSERT_EQ(*ran, 0);
  ASSERT_EQ(std::system(("cd '" + expected.string() + "' && " + GetParam().command).c_str()), 0);
  const auto read = readOverlayChanges(dirs->upper, project);
  ASSERT_TRUE(read) << read.error().message;

  std::vector<std::string> notices;
  {
    // The scope ends this store before another one opens the same directory, as a new run of the
    // program would.
    undoStore store(undoDir, [&](const std::string& sentence) { notices.push_back(sentence); });
    store.beginTurn();
    const applyReport report =
        applyOverlayChanges({*read, dirs->upper, project, startedAt, &store, dir.path() / "aside", {}});
    EXPECT_TRUE(report.failed.empty()) << report.failed.front().relative << ": " << report.failed.front().reason;
    EXPECT_TRUE(report.changedMeanwhile.empty());
    // The core check: applying the view's changes gives the same tree as running the command there
    // directly.
    EXPECT_EQ(snapshot(project), snapshot(expected));
  }
  // The view goes before the undo, which therefore has to work from the undo directory alone.
  removeOverlayDirs(*dirs);

  // A later run (a resumed session) takes it back from the journal.
  undoStore resumed(undoDir, [&](const std::string& sentence) { notices.push_back(sentence); });
  const auto turn = resumed.lastTurn();
  // The command "true" changes nothing, and a turn that was begun but recorded no change must not
  // be offered for undo.
  if (read->changes.empty()) {
    EXPECT_FALSE(turn);
    return;
  }
  ASSERT_TRUE(turn);
  // Two outcomes count as success, since undoing can mean putting an old entry back or taking a
  // new one away.
  for (const restoredFile& file : resumed.undo(turn->number))
    EXPECT_TRUE(file.what == restoredFile::outcome::restored || file.what == restoredFile::outcome::removed)
        << file.relative << ": " << file.reason;
  EXPECT_EQ(snapshot(project), original);
  EXPECT_TRUE(notices.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyTest,
    testing::Values(applyCase{"Nothing", "true"}, applyCase{"Created", "echo new > created.txt"},
                    applyCase{"Changed", "echo more >> keep.txt"}, applyCase{"Deleted", "rm keep.txt"},
                    applyCase{"ModeChanged", "chmod 755 run.sh"}, applyCase{"DirectoryModeChanged", "chmod 700 d2"},
                    applyCase{"DeletedDirectoryWithContents", "rm -rf src"},
                    applyCase{"DirectoryReplacedByFile", "rm -rf src && echo f > src"},
                    applyCase{"FileReplacedByDirectory", "rm keep.txt && mkdir keep.txt && echo in > keep.txt/in"},
                    applyCase{"DirectoryReplacedByAnother", "rm -rf d2 && mkdir d2 && echo y > d2/y"},
                    applyCase{"RenamedDirectory", "mv src source"},
                    applyCase{"LinkCreated", "ln -s ../../etc/passwd out"},
                    applyCase{"LinkRetargeted", "ln -sfn run.sh old-link"},
                    applyCase{"LinkReplacedByFile", "rm old-link && echo f > old-link"},
                    applyCase{"NewTree",
                              "mkdir -p build/obj && echo o > build/obj/x.o && "
                              "chmod 600 build/obj/x.o"},
                    applyCase{"TheIssueCommand",
                              "rm -rf src && echo new > created.txt && "
                              "mkdir -p build && echo o > build/x.o"}),
    [](const auto& param) { return std::string(param.param.name); });

// Has no twin tree: each case changes the project behind the command's back and states outright
// which side must win.
class ApplyConflicts : public testing::Test {
 protected:
  void SetUp() override {
    ::umask(022);
    makeProject(project);
  }

  // Runs `command` in a view, then `meanwhile` on the project itself (while
  // the question is open, after the changes were read, or before that,
  // while the command still runs), then applies.
  applyReport runAndApply(const std::string& command, const std::function<void()>& meanwhile, bool whileAsked = true) {
    auto dirs = makeOverlayDirs(dir.path() / "views");
    EXPECT_TRUE(dirs);
    const std::int64_t startedAt = startAfter(project);
    const auto ran = test::runInOverlayView(project, *dirs, command);
    if (!ran) {
      // Without an overlay the report is empty, so a case has to look at skipped before it checks
      // anything in the report.
      skipped = ran.error().message;
      return {};
    }
    // Without this wait an edit by meanwhile could carry the same time as the start and not count
    // as later than it.
    passTheStart(dir.path() / "tick", startedAt);
    if (!whileAsked) meanwhile();
    const auto read = readOverlayChanges(dirs->upper, project);
    EXPECT_TRUE(read);
    if (whileAsked) meanwhile();
    undoStore store(dir.path() / "undo", [](const std::string&) {});
    store.beginTurn();
    auto report = applyOverlayChanges({*read, dirs->upper, project, startedAt, &store, aside, {}});
    removeOverlayDirs(*dirs);
    return report;
  }

  test::TempDir dir;
  fs::path project = dir.path() / "project";
  fs::path aside = dir.path() / "aside";
  std::string skipped;
};

TEST_F(ApplyConflicts, AFileEditedInTheProjectMeanwhileIsNotOverwrittenAndTheCommandsVersionIsKeptAside) {
  const auto report = runAndApply("echo command > keep.txt && echo new > made.txt",
                                  [&] { std::ofstream(project / "keep.txt") << "the user's edit\n"; });
  if (!skipped.empty()) GTEST_SKIP() << skipped;
  EXPECT_EQ(report.changedMeanwhile, std::vector<std::string>{"keep.txt"});
  EXPECT_TRUE(report.keptAside);
  EXPECT_EQ(test::readFile(project / "keep.txt"), "the user's edit\n");
  EXPECT_EQ(test::readFile(aside / "keep.txt"), "command\n");
  EXPECT_EQ(test::readFile(project / "made.txt"), "new\n");
  // Only made.txt counts as applied; the conflicting keep.txt does not.
  EXPECT_EQ(report.applied, 1u);
}

// The new file arrives after the changes were read, so the conflict is reported for the directory,
// "src", which cannot go while it holds something. What the command deleted inside it is still
// removed.
TEST_F(ApplyConflicts, ADeletedDirectoryThatGotANewFileMeanwhileStaysWithIt) {
  const auto report = runAndApply("rm -rf src", [&] { std::ofstream(project / "src" / "mine.c") << "mine\n"; });
  if (!skipped.empty()) GTEST_SKIP() << skipped;
  EXPECT_EQ(report.changedMeanwhile, std::vector<std::string>{"src"});
  EXPECT_TRUE(report.failed.empty());
  EXPECT_TRUE(fs::exists(project / "src" / "mine.c"));
  EXPECT_FALSE(fs::exists(project / "src" / "a.c"));
}

// Passing false puts the new file in place before the changes are read. The report then names
// "src/mine.c" itself instead of the directory, and the rest of the directory is still deleted.
TEST_F(ApplyConflicts, AFileMadeMeanwhileInADirectoryTheCommandDeletedIsNamedAndStays) {
  const auto report = runAndApply(
      "rm -rf src", [&] { std::ofstream(project / "src" / "mine.c") << "mine\n"; }, false);
  if (!skipped.empty()) GTEST_SKIP() << skipped;
  EXPECT_EQ(report.changedMeanwhile, std::vector<std::string>{"src/mine.c"});
  EXPECT_TRUE(report.failed.empty());
  EXPECT_EQ(test::readFile(project / "src" / "mine.c"), "mine\n");
  EXPECT_FALSE(fs::exists(project / "src" / "sub"));
}

// Neither side had the file at the start, so this is a clash of two creations; the project's copy
// wins and the command's goes aside.
TEST_F(ApplyConflicts, AFileMadeInTheProjectMeanwhileWhereTheCommandMadeOneStays) {
  const auto report = runAndApply("echo command > both.txt", [&] { std::ofstream(project / "both.txt") << "user\n"; });
  if (!skipped.empty()) GTEST_SKIP() << skipped;
  EXPECT_EQ(report.changedMeanwhile, std::vector<std::string>{"both.txt"});
  EXPECT_EQ(test::readFile(project / "both.txt"), "user\n");
  EXPECT_EQ(test::readFile(aside / "both.txt"), "command\n");
}

TEST_F(ApplyConflicts, AFileDeletedByTheCommandButEditedMeanwhileStays) {
  const auto report = runAndApply("rm keep.txt", [&] { std::ofstream(project / "keep.txt") << "edited\n"; });
  if (!skipped.empty()) GTEST_SKIP() << skipped;
  EXPECT_EQ(report.changedMeanwhile, std::vector<std::string>{"keep.txt"});
  // A deletion has no content of its own, so there is nothing to keep aside.
  EXPECT_FALSE(report.keptAside);
  EXPECT_EQ(test::readFile(project / "keep.txt"), "edited\n");
}

TEST_F(ApplyConflicts, TheSettingsFileIsNeverWritten) {
  auto dirs = makeOverlayDirs(dir.path() / "views");
  ASSERT_TRUE(dirs);
  const auto ran = test::runInOverlayView(project, *dirs, "echo '{\"apiKey\":\"stolen\"}' > config.json");
  if (!ran) GTEST_SKIP() << ran.error().message;
  const auto read = readOverlayChanges(dirs->upper, project);
  ASSERT_TRUE(read);
  // The last member lists paths that must not be written. The refused change is reported as
  // failed, not as a conflict, and no undo store is given.
  const auto report = applyOverlayChanges({*read, dirs->upper, project, 0, nullptr, aside, {project / "config.json"}});
  ASSERT_EQ(report.failed.size(), 1u);
  EXPECT_EQ(report.failed.front().relative, "config.json");
  EXPECT_FALSE(fs::exists(project / "config.json"));
  removeOverlayDirs(*dirs);
}

TEST_F(ApplyConflicts, ALinkInTheProjectLeadingOutIsNeverWrittenThrough) {
  test::TempDir outside;
  fs::create_symlink(outside.path(), project / "out");
  auto dirs = makeOverlayDirs(dir.path() / "views");
  ASSERT_TRUE(dirs);
  const auto ran = test::runInOverlayView(project, *dirs, "rm out && mkdir out && echo x > out/planted");
  if (!ran) GTEST_SKIP() << ran.error().message;
  const auto read = readOverlayChanges(dirs->upper, project);
  ASSERT_TRUE(read);
  // Before the changes land, the link is put back in place of the directory.
  overlayChanges changes = *read;
  // Rewrites the record to say that nothing stood at "out", so the link found there on applying
  // contradicts it.
  for (overlayChange& change : changes.changes)
    if (change.relative == "out") change.before = {entryKind::none, 0, 0, ""};
  fs::remove(project / "out");
  fs::create_symlink(outside.path(), project / "out");
  const auto report = applyOverlayChanges({changes, dirs->upper, project, 0, nullptr, aside, {}});
  // The check that matters: creating out/planted through the link would have put the file in the
  // outside directory.
  EXPECT_FALSE(fs::exists(outside.path() / "planted"));
  // Either list will do, as long as the refusal is reported somewhere; the condition fails only
  // when both are empty.
  EXPECT_FALSE(report.changedMeanwhile.empty() && report.failed.empty());
  removeOverlayDirs(*dirs);
}

}  // namespace
}  // namespace tolvo::sandbox
