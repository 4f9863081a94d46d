// Reading what a command changed, from the upper directory of a real
// overlay mounted in the test's own namespaces.
#include "sandbox/overlay_changes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/overlay_run.h"
#include "support/temp_dir.h"

namespace tolvo::sandbox {
namespace {
namespace fs = std::filesystem;

// With no default case, a compiler that checks enumerations can point out a kind added later. The
// question mark is left for a value outside the enumeration.
std::string kindName(entryKind kind) {
  switch (kind) {
    case entryKind::none: return "none";
    case entryKind::file: return "file";
    case entryKind::directory: return "dir";
    case entryKind::link: return "link";
    case entryKind::other: return "other";
  }
  return "?";
}

std::string shapeText(const entryShape& shape) {
  std::string text = kindName(shape.kind);
  // Permission bits are shown only where a case depends on them; a symbolic link's own bits mean
  // nothing on Linux.
  if (shape.kind == entryKind::file || shape.kind == entryKind::directory) {
    char mode[8];
    // Octal without a leading zero: 0755 reads 755, and a directory without permissions reads 0.
    // Permission bits need four digits at most, which fit with the closing null.
    std::snprintf(mode, sizeof mode, "%o", shape.mode);
    text += " " + std::string(mode);
  }
  if (shape.kind == entryKind::link) text += " -> " + shape.linkTarget;
  return text;
}

// One change as a line: "src/a.c: file 644 => none", marks after it.
std::vector<std::string> describe(const overlayChanges& read) {
  std::vector<std::string> lines;
  // The reader's order is kept, so the expected lists fix that too: by path, with a directory
  // before what is in it. Refused entries follow after all changes.
  for (const overlayChange& change : read.changes) {
    std::string line = change.relative + ": " + shapeText(change.before) + " => " + shapeText(change.after);
    // Set when a file such as run.sh keeps its bytes and gets another mode. The directory d2 gets
    // no such mark in its case; its line only shows both modes.
    if (change.modeOnly) line += " (mode only)";
    if (change.hardLinked) line += " (hard link)";
    // Marks what went away along with its directory. After rm -rf src, src itself has no mark and
    // the three entries below it have one. When d2 is replaced by another directory, d2/x is
    // unmarked, because d2 as such is still there.
    if (change.insideDeleted) line += " (inside)";
    lines.push_back(line);
  }
  for (const refusedEntry& refused : read.refused) lines.push_back(refused.relative + ": refused, " + refused.what);
  return lines;
}

struct readCase {
  const char* name;
  const char* command;
  // Compared as a whole and in order. An empty list means that the command must leave nothing to
  // report.
  std::vector<std::string> expected;
};

class OverlayChangesTest : public testing::TestWithParam<readCase> {
 protected:
  // The umask is set before any file is made, so files come out as 644 and directories as 755
  // whatever the test was started with. The commands inherit it, and the expected modes count on
  // that for new entries too.
  void SetUp() override {
    ::umask(022);
    project = dir.path() / "project";
    dir.write("project/src/a.c", "int a;\n");
    dir.write("project/src/sub/b.h", "int b;\n");
    dir.write("project/keep.txt", "keep\n");
    dir.write("project/d2/x", "x\n");
    dir.write("project/run.sh", "echo run\n");
    fs::create_symlink("keep.txt", project / "old-link");
  }

  test::TempDir dir;
  fs::path project;
};

TEST_P(OverlayChangesTest, ReadsWhatTheCommandChanged) {
  // The view lies in the same temporary directory as the project but outside it, so its own files
  // cannot turn up among the project's entries.
  auto dirs = makeOverlayDirs(dir.path() / "views");
  ASSERT_TRUE(dirs) << dirs.error().message;
  const auto ran = test::runInOverlayView(project, *dirs, GetParam().command);
  // A kernel that allows no unprivileged overlay says nothing about the reader, so the case is
  // skipped. A command that ran and failed is an error.
  if (!ran) GTEST_SKIP() << "no unprivileged overlay here: " << ran.error().message;
  ASSERT_EQ(*ran, 0);
  // Taken after the command has run, so the comparison below shows that reading the changes leaves
  // the project alone.
  const auto before = test::treeOf(project);

  const auto read = readOverlayChanges(dirs->upper, project);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(describe(*read), GetParam().expected);
  EXPECT_EQ(test::treeOf(project), before);
  removeOverlayDirs(*dirs);
  // The upper directory's parent is the view's own directory, so nothing of the view may be left.
  EXPECT_FALSE(fs::exists(dirs->upper.parent_path()));
}

// CopiedUpUnchanged makes the overlay put a copy of keep.txt in the upper directory; with the same
// bytes and mode it is no change. Changed reads 644 on both sides because a line shows modes, not
// content. In DirectoryReplacedByAnother the new d2 has the old one's kind and mode, so only its
// contents are listed. A rename appears as a deletion and a creation, and for a directory that
// holds for each entry in it.
INSTANTIATE_TEST_SUITE_P(
    Cases, OverlayChangesTest,
    testing::Values(
        readCase{"Nothing", "cat keep.txt >/dev/null && ls -R >/dev/null", {}},
        readCase{"CopiedUpUnchanged", "touch keep.txt && chmod 644 keep.txt", {}},
        readCase{"Created", "echo new > created.txt", {"created.txt: none => file 644"}},
        readCase{"Changed", "echo more >> keep.txt", {"keep.txt: file 644 => file 644"}},
        readCase{"Deleted", "rm keep.txt", {"keep.txt: file 644 => none"}},
        readCase{"ModeChanged", "chmod 755 run.sh", {"run.sh: file 644 => file 755 (mode only)"}},
        readCase{"DirectoryModeChanged", "chmod 700 d2", {"d2: dir 755 => dir 700"}},
        readCase{"DeletedDirectoryWithContents",
                 "rm -rf src",
                 {"src: dir 755 => none", "src/a.c: file 644 => none (inside)", "src/sub: dir 755 => none (inside)",
                  "src/sub/b.h: file 644 => none (inside)"}},
        readCase{"DirectoryReplacedByFile",
                 "rm -rf src && echo now-a-file > src",
                 {"src: dir 755 => file 644", "src/a.c: file 644 => none (inside)", "src/sub: dir 755 => none (inside)",
                  "src/sub/b.h: file 644 => none (inside)"}},
        readCase{"FileReplacedByDirectory",
                 "rm keep.txt && mkdir keep.txt && echo in > keep.txt/in",
                 {"keep.txt: file 644 => dir 755", "keep.txt/in: none => file 644"}},
        readCase{"DirectoryReplacedByAnother",
                 "rm -rf d2 && mkdir d2 && echo y > d2/y",
                 {"d2/x: file 644 => none", "d2/y: none => file 644"}},
        readCase{"Renamed", "mv keep.txt kept.txt", {"keep.txt: file 644 => none", "kept.txt: none => file 644"}},
        readCase{"RenamedDirectory",
                 "mv src source",
                 {"source: none => dir 755", "source/a.c: none => file 644", "source/sub: none => dir 755",
                  "source/sub/b.h: none => file 644", "src: dir 755 => none", "src/a.c: file 644 => none (inside)",
                  "src/sub: dir 755 => none (inside)", "src/sub/b.h: file 644 => none (inside)"}},
        readCase{"LinkCreated", "ln -s ../../etc/passwd out", {"out: none => link -> ../../etc/passwd"}},
        readCase{"LinkRetargeted", "ln -sfn run.sh old-link", {"old-link: link -> keep.txt => link -> run.sh"}},
        readCase{
            "FileReplacedByLink", "rm keep.txt && ln -s run.sh keep.txt", {"keep.txt: file 644 => link -> run.sh"}},
        readCase{"ControlCharacterName",
                 "printf 'x' > \"$(printf 'evil\\033[2J\\nname')\"",
                 {"evil\x1b[2J\nname: none => file 644"}},
        readCase{"HardLink",
                 "echo new > made.txt && ln made.txt twin.txt",
                 {"made.txt: none => file 644 (hard link)", "twin.txt: none => file 644 (hard link)"}},
        readCase{"NamedPipe", "mkfifo pipe", {"pipe: refused, a named pipe"}},
        readCase{"CreatedAndRemovedAgain", "echo x > gone.txt && rm gone.txt", {}},
        // The view is removed afterwards all the same.
        readCase{"LockedDirectory",
                 "mkdir -p locked/in && echo x > locked/in/f && chmod 000 locked/in",
                 {"locked: none => dir 755", "locked/in: none => dir 0", "locked/in/f: none => file 644"}}),
    [](const auto& param) { return std::string(param.param.name); });

// An upper directory made by hand: five new files, three directories deep
// at most.
struct handMadeView {
  // Comes first because the two paths below are built from it, and members are initialised in the
  // order they are declared.
  test::TempDir dir;
  fs::path upper = dir.path() / "upper";
  fs::path lower = dir.path() / "lower";
  handMadeView() {
    // An empty lower directory makes each entry of the upper one new. Plain directories are enough
    // for this, so these tests need no overlay and run where mounting is refused.
    fs::create_directories(lower);
    dir.write("upper/one", "1");
    dir.write("upper/a/two", "2");
    dir.write("upper/a/b/three", "3");
  }
};

TEST(OverlayChanges, TheEntryLimitHoldsAtItsExactValue) {
  handMadeView view;  // a, a/b and three files: five entries
  // The limit is the highest number still allowed: five entries pass with 5 and with 6, and fail
  // with 4.
  EXPECT_TRUE(readOverlayChanges(view.upper, view.lower, {.entries = 5, .depth = 256}));
  EXPECT_TRUE(readOverlayChanges(view.upper, view.lower, {.entries = 6, .depth = 256}));
  const auto over = readOverlayChanges(view.upper, view.lower, {.entries = 4, .depth = 256});
  ASSERT_FALSE(over);
  // Names the limit and not the number found.
  EXPECT_EQ(over.error().message, "the command changed more than 4 entries");
}

TEST(OverlayChanges, TheDepthLimitHoldsAtItsExactValue) {
  handMadeView view;  // a/b is walked two directories below the top
  // With a at depth one and a/b at two, the limits 2 and 3 pass and 1 fails at a/b. The entry
  // limit of 100 is far above the five entries, so only the depth can be refused here.
  EXPECT_TRUE(readOverlayChanges(view.upper, view.lower, {.entries = 100, .depth = 2}));
  EXPECT_TRUE(readOverlayChanges(view.upper, view.lower, {.entries = 100, .depth = 3}));
  const auto over = readOverlayChanges(view.upper, view.lower, {.entries = 100, .depth = 1});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "the command's directories are nested too deep at a/b/");
}

TEST(OverlayChanges, MissingUpperDirectoryIsAnError) {
  test::TempDir dir;
  const auto read = readOverlayChanges(dir.path() / "missing", dir.path());
  ASSERT_FALSE(read);
  // Only the fixed part is looked for, so the rest of the message may vary.
  EXPECT_NE(read.error().message.find("could not read the command's changes"), std::string::npos);
}

TEST(OverlayChanges, KindsAsThePreviewNamesThem) {
  // Fills in just the two kinds and the mark; the other fields keep their defaults, so the results
  // below rest on these three values.
  const auto change = [](entryKind before, entryKind after, bool modeOnly = false) {
    overlayChange c;
    c.before.kind = before;
    c.after.kind = after;
    c.modeOnly = modeOnly;
    return kindOf(c);
  };
  EXPECT_EQ(change(entryKind::none, entryKind::file), changeKind::created);
  EXPECT_EQ(change(entryKind::file, entryKind::none), changeKind::deleted);
  EXPECT_EQ(change(entryKind::file, entryKind::file), changeKind::changed);
  EXPECT_EQ(change(entryKind::file, entryKind::file, true), changeKind::modeChanged);
  // A directory that stays a directory counts as a mode change even without the mark, whereas a
  // link that stays a link counts as changed. Replaced is for two different kinds, neither of them
  // none.
  EXPECT_EQ(change(entryKind::directory, entryKind::directory), changeKind::modeChanged);
  EXPECT_EQ(change(entryKind::link, entryKind::link), changeKind::changed);
  EXPECT_EQ(change(entryKind::directory, entryKind::file), changeKind::replaced);
}

}  // namespace
}  // namespace tolvo::sandbox
