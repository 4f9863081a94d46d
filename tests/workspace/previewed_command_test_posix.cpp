// A command in the preview mode: it runs in a real overlay view of the
// project, its changes are asked about once, and only a yes lands them.
#include "workspace/previewed_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "store/undo_store.h"
#include "support/overlay_run.h"
#include "support/temp_dir.h"
#include "support/tool_bench.h"
#include "workspace/command_changes.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every entry below `root` with its kind and content.
std::map<std::string, std::string> treeWithContent(const fs::path& root) {
  // Keyed by path in a sorted map, so two snapshots compare equal whatever order the directory was
  // read in.
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Links are asked about first because is_directory follows them; a link to a directory would
    // otherwise be recorded as a directory.
    std::string what = entry.is_symlink()     ? "link " + fs::read_symlink(entry.path()).string()
                       : entry.is_directory() ? "dir"
                                              : "file " + test::readFile(entry.path());
    // Paths are kept relative to root, so that expected trees can be written down without the
    // temporary directory's name.
    entries[entry.path().lexically_relative(root).string()] = what;
  }
  return entries;
}

// Each test sets command and the answers, calls run, and then looks at the project, the result and
// what the bench recorded. The views, kept files and undo copies go to settings, beside the
// project, so they never appear in a snapshot of it.
class PreviewedCommand : public testing::Test {
 protected:
  void SetUp() override {
    ::umask(022);
    // Each file under src holds 7 bytes and README holds 8; the sizes and undo limits expected
    // further down are worked out from these.
    dir.write("project/src/a.c", "int a;\n");
    dir.write("project/src/b.c", "int b;\n");
    dir.write("project/src/sub/c.h", "int c;\n");
    dir.write("project/README", "read me\n");
    // Taken last, once the files above exist, as the state that a refusal or an undo must bring
    // back.
    original = treeWithContent(project);
  }

  // The view runs the command as the sandbox would, in a real overlay.
  commandView view() {
    // The lambda holds this and reads command when it runs, so a test may change command at any
    // time before run. If the overlay cannot be set up, the reason goes to unsupported and the
    // exit code is left as it was, which is why tests check unsupported after run and skip.
    return {[this](platform::processRequest& request, const sandbox::overlayDirs& dirs) {
              confinedRun result;
              std::string output;
              const auto ran = test::runInOverlayView(project, dirs, command, &output);
              if (!ran) unsupported = ran.error().message;
              else result.process.exitCode = *ran;
              request.onOutput(output);
              return result;
            },
            dir.path() / "settings" / "views", dir.path() / "settings" / "kept"};
  }

  // The context is taken by value, but the undo store it points to is shared with the test, which
  // reads it afterwards.
  toolResult run(toolContext context) { return runPreviewedCommand(command, 30s, context, view()); }

  test::TempDir dir;
  // Built from dir, so it must stay declared below it.
  fs::path project = dir.path() / "project";
  std::map<std::string, std::string> original;
  // Covers a deleted tree, a new file and a new directory with a file in it. That is eight
  // entries: src, a.c, b.c, sub and c.h go, while build, x.o and created.txt come.
  std::string command = "rm -rf src && echo new > created.txt && mkdir -p build && echo o > build/x.o";
  std::string unsupported;
  test::ToolBench bench;
};

TEST_F(PreviewedCommand, TheQuestionShowsEveryChangeWhileTheProjectIsUntouchedAndAYesLandsThem) {
  std::map<std::string, std::string> whileAsked;
  bench.approval.answers = {true};
  // The snapshot is taken while the question is open, the one moment that can show whether changes
  // landed before the answer.
  bench.approval.onQuestion = [&] { whileAsked = treeWithContent(project); };
  undoStore store(dir.path() / "settings" / "undo", [](const std::string&) {});
  // Copies for undo are filed under a turn, which is begun before the command runs so that
  // lastTurn finds one later.
  store.beginTurn();
  toolContext context = bench.context(true, project);
  context.undo = &store;
  const toolResult result = run(context);
  // Whether an overlay is possible is known only after a run, so the skip stands here, before any
  // expectation about its effects.
  if (!unsupported.empty()) GTEST_SKIP() << unsupported;

  ASSERT_EQ(bench.approval.questions, std::vector<std::string>{"Apply what " + command + " changed?"});
  EXPECT_EQ(whileAsked, original);
  // The preview has three parts: a summary in which the deleted directory takes one line, the
  // diffs of the new files, and then each entry on its own line. The four entries in src are a.c,
  // b.c, sub and c.h.
  EXPECT_EQ(bench.approval.previews.front(),
            "  deleted src/ and the 4 entries in it\n"
            "  created build/\n"
            "  created build/x.o (2 B)\n"
            "  created created.txt (4 B)\n"
            "  ── build/x.o\n"
            "  @@ -0,0 +1 @@\n"
            "  +o\n"
            "  ── created.txt\n"
            "  @@ -0,0 +1 @@\n"
            "  +new\n"
            // What went with the deleted directory, each on its own line.
            "  … all of it follows: each entry on a line of its own\n"
            "  ── each entry ──\n"
            "  deleted src/\n"
            "  deleted src/a.c\n"
            "  deleted src/b.c\n"
            "  deleted src/sub/\n"
            "  deleted src/sub/c.h\n"
            "  created build/\n"
            "  created build/x.o (2 B)\n"
            "  created created.txt (4 B)\n");
  EXPECT_TRUE(result.ok) << result.text;
  EXPECT_EQ(result.text, "(no output)\n[the command's changes were applied to the project (8 entries)]");
  EXPECT_EQ(
      treeWithContent(project),
      (std::map<std::string, std::string>{
          {"README", "file read me\n"}, {"build", "dir"}, {"build/x.o", "file o\n"}, {"created.txt", "file new\n"}}));
  // The directory for views may be missing or empty, but nothing of this view may remain once its
  // changes have landed.
  EXPECT_FALSE(fs::exists(dir.path() / "settings" / "views") && !fs::is_empty(dir.path() / "settings" / "views"));

  // /undo brings the tree back as it was before the command.
  undoStore resumed(dir.path() / "settings" / "undo", [](const std::string&) {});
  // A second store opened on the same directory has to find the turn on disk, not in the first
  // store's memory.
  const auto turn = resumed.lastTurn();
  ASSERT_TRUE(turn);
  resumed.undo(turn->number);
  EXPECT_EQ(treeWithContent(project), original);
}

TEST_F(PreviewedCommand, ANoLeavesTheProjectAsItWasAndTellsTheModelWhatWasNotApplied) {
  bench.approval.answers = {false};
  const toolResult result = run(bench.context(true, project));
  if (!unsupported.empty()) GTEST_SKIP() << unsupported;
  EXPECT_EQ(treeWithContent(project), original);
  EXPECT_FALSE(result.ok);
  // The model gets the summary lines without the preview's indentation and without the diffs.
  EXPECT_EQ(result.text,
            "(no output)\n[the command's changes were not applied: the user declined them, and the project is as it "
            "was. They were:\ndeleted src/ and the 4 entries in it\ncreated build/\ncreated build/x.o (2 B)\n"
            "created created.txt (4 B)]");
}

// The model is told up to 200 lines of the changes, and how many more.
TEST_F(PreviewedCommand, TheModelIsToldUpTo200LinesOfTheChanges) {
  // At the limit and one beyond it: the first must not mention a rest, the second must count one.
  for (const std::size_t removed : {std::size_t{200}, std::size_t{201}}) {
    SCOPED_TRACE(removed);
    // A declined run leaves its files in place, so the second round clears them to start from a
    // known number.
    fs::remove_all(project / "many");
    // Numbering from 1000 gives names of equal length, so sorting by name is also sorting by
    // number. The 200th file is f1199, and f1200 is the one left out.
    for (std::size_t i = 0; i < removed; ++i) dir.write("project/many/f" + std::to_string(1000 + i), "x");
    command = "rm -f many/f*";
    bench.approval.answers = {false};
    bench.approval.questions.clear();
    const toolResult result = run(bench.context(true, project));
    if (!unsupported.empty()) GTEST_SKIP() << unsupported;
    std::size_t deletions = 0;
    // Counts the lines by searching on from one past each hit. The directory itself stays, since
    // the command removes just the files in it.
    for (std::size_t at = result.text.find("deleted many/"); at != std::string::npos;
         at = result.text.find("deleted many/", at + 1))
      ++deletions;
    EXPECT_EQ(deletions, 200u);
    EXPECT_TRUE(result.text.ends_with(removed > 200 ? "deleted many/f1199\n… and 1 more]" : "deleted many/f1199]"))
        << result.text.substr(result.text.size() - 100);
  }
}

TEST_F(PreviewedCommand, TheUsersReasonForANoReachesTheModel) {
  bench.approval.answers = {false};
  bench.approval.declineReason = "keep src, it is mine";
  const toolResult result = run(bench.context(true, project));
  if (!unsupported.empty()) GTEST_SKIP() << unsupported;
  // The reason stands in quotes inside the sentence the model gets anyway, so a no without a
  // reason reads the same apart from the brackets.
  EXPECT_NE(result.text.find("the user declined them (\"keep src, it is mine\"), and the project is as it was"),
            std::string::npos)
      << result.text;
}

TEST_F(PreviewedCommand, AFileTheUserEditsWhileAskedIsNotOverwrittenAndTheCommandsVersionIsKept) {
  command = "echo from the command > README";
  bench.approval.answers = {true};
  bench.approval.onQuestion = [&] {
    // The file system's clock past the command's start, then the user's edit.
    const fs::path tick = dir.path() / "tick";
    // File times can be too coarse to tell two quick writes apart. A scratch file is rewritten
    // until its time is later than README's, so the edit that follows is sure to look newer.
    for (auto started = fs::last_write_time(dir.path() / "project" / "README");;) {
      // The temporary stream closes at the end of the statement, so the text is written out before
      // the time is read.
      std::ofstream(tick) << "tick";
      if (fs::last_write_time(tick) > started) break;
    }
    std::ofstream(project / "README") << "the user's edit\n";
  };
  const toolResult result = run(bench.context(true, project));
  if (!unsupported.empty()) GTEST_SKIP() << unsupported;
  // The answer was yes, yet the user's edit wins, and the command's version goes to the kept
  // directory instead of being lost.
  EXPECT_EQ(test::readFile(project / "README"), "the user's edit\n");
  const std::string keptIn = (dir.path() / "settings" / "kept").string();
  ASSERT_NE(result.text.find("left as they are, because they changed in the project while the command ran: README "
                             "(the command's versions are kept in " +
                             keptIn),
            std::string::npos)
      << result.text;
  // Exactly one entry is expected, so the next line can take the first as the directory of this
  // command's files.
  ASSERT_EQ(std::distance(fs::directory_iterator(keptIn), fs::directory_iterator()), 1);
  EXPECT_EQ(test::readFile(fs::directory_iterator(keptIn)->path() / "README"), "from the command\n");
}

TEST_F(PreviewedCommand, TheQuestionSaysWhatUndoCannotTakeBack) {
  command = "rm README";
  bench.approval.answers = {false};
  // README has 8 bytes, twice the 4 allowed for one file, while the 64 for the turn are not
  // reached. The note is therefore about the size of a single file.
  undoStore store(dir.path() / "settings" / "undo", [](const std::string&) {}, {.fileBytes = 4, .totalBytes = 64});
  toolContext context = bench.context(true, project);
  context.undo = &store;
  // The result is not needed; the note is given with the question, before the answer no.
  run(context);
  if (!unsupported.empty()) GTEST_SKIP() << unsupported;
  EXPECT_EQ(bench.approval.notes,
            std::vector<std::string>{"/undo cannot take all of this back: larger than it keeps: README"});
}

TEST_F(PreviewedCommand, TheQuestionSaysWhenTheDeletionsOutgrowWhatUndoKeeps) {
  command = "rm -rf src";
  bench.approval.answers = {true};
  // src holds 21 bytes in three files: 14 fit, the third does not.
  undoStore store(dir.path() / "settings" / "undo", [](const std::string&) {}, {.fileBytes = 100, .totalBytes = 14});
  store.beginTurn();
  toolContext context = bench.context(true, project);
  context.undo = &store;
  // The yes lets the deletion go ahead despite the note, so the store then has to cope with a file
  // it has no room for.
  run(context);
  if (!unsupported.empty()) GTEST_SKIP() << unsupported;
  EXPECT_EQ(bench.approval.notes, std::vector<std::string>{"/undo cannot take all of this back: the copies of the "
                                                           "files it deletes would take 21 B, more than the 14 B it "
                                                           "keeps for a turn"});
  const auto turn = store.lastTurn();
  ASSERT_TRUE(turn);
  // The file that did not fit is recorded in the turn, so an undo knows what it cannot bring back.
  EXPECT_EQ(turn->notKept.size(), 1u);
  store.undo(turn->number);
  // Two of the three files are back; the directories too.
  EXPECT_EQ(treeWithContent(project).size(), original.size() - 1);
}

TEST_F(PreviewedCommand, ACommandThatChangesNothingAsksNothing) {
  // Commands that just read still run in the view, and their output reaches the model as usual,
  // followed by the line saying that nothing changed.
  command = "cat README && ls src";
  const toolResult result = run(bench.context(true, project));
  if (!unsupported.empty()) GTEST_SKIP() << unsupported;
  EXPECT_TRUE(bench.approval.questions.empty());
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.text, "read me\na.c\nb.c\nsub\n[the command changed no files in the project]");
}

TEST_F(PreviewedCommand, WithApprovalsOffTheChangesLandWithoutAQuestion) {
  // No answers are prepared, because with approvals off none should be asked for.
  const toolResult result = run(bench.context(false, project));
  if (!unsupported.empty()) GTEST_SKIP() << unsupported;
  EXPECT_TRUE(result.ok) << result.text;
  EXPECT_TRUE(bench.approval.questions.empty());
  EXPECT_TRUE(fs::exists(project / "created.txt"));
  EXPECT_FALSE(fs::exists(project / "src"));
}

TEST_F(PreviewedCommand, ManyFilesAreSummedUpByDirectoryFirstAndEveryOneFollows) {
  // Makes 401 changed files, the 400 new ones and README, plus the directory build. README grows
  // from 8 to 16 bytes as "changed" and its newline are added.
  command = "mkdir -p build && for i in $(seq 1 400); do echo $i > build/f$i.o; done && echo changed >> README";
  bench.approval.answers = {false};
  const toolResult result = run(bench.context(true, project));
  if (!unsupported.empty()) GTEST_SKIP() << unsupported;
  ASSERT_EQ(bench.approval.previews.size(), 1u);
  const std::string& shown = bench.approval.previews.front();
  // The text before the first diff heading is the summary alone. Its last line counts build
  // itself, apart from the files in it.
  EXPECT_EQ(shown.substr(0, shown.find("  ──")),
            "  changed README (8 B → 16 B)\n"
            "  400 files created under build/\n"
            "  1 directory or link created under build/\n");
  EXPECT_NE(shown.find("  ── README\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("+changed"), std::string::npos) << shown;
  // The summary and the first diffs make the first screenful.
  const std::size_t rest =
      shown.find("  … all of it follows: each entry on a line of its own, then 389 files in full\n");
  // Of the 401 files 389 are left for later, so 12 diffs stand in the part before this line.
  ASSERT_NE(rest, std::string::npos) << shown;
  // Line breaks are counted up to that statement, which keeps the summary and the first diffs
  // within 80 lines.
  EXPECT_LE(std::count(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(rest), '\n'), 80);
  for (int i = 1; i <= 400; ++i) {
    const std::string name = "build/f" + std::to_string(i) + ".o";
    // The entry lines are searched for from the statement on, but the diffs from the start, since
    // the first few of them stand before it.
    EXPECT_NE(shown.find("  created " + name + " (", rest), std::string::npos) << name;
    EXPECT_NE(shown.find("  ── " + name + "\n  @@ -0,0 +1 @@\n  +" + std::to_string(i) + "\n"), std::string::npos)
        << name;
  }
}

TEST_F(PreviewedCommand, ChangesTooManyToPageThroughAreSaidSoAndAskedAboutAsUnseen) {
  // The files alone reach the limit and the new directory makes one entry more, so this is the
  // smallest case beyond it. ": >" creates empty files, which leaves 0 B of text to compare.
  command = "mkdir many && for i in $(seq 1 " + std::to_string(maxPagedEntries) + "); do : > many/f$i; done";
  bench.approval.answers = {false};
  const toolResult result = run(bench.context(true, project));
  if (!unsupported.empty()) GTEST_SKIP() << unsupported;
  // The question itself must say that not all was shown, so that a yes is not given in the belief
  // of having seen everything.
  ASSERT_EQ(bench.approval.questions,
            std::vector<std::string>{"Apply what " + command + " changed, although not all of it was shown?"});
  const std::string& shown = bench.approval.previews.front();
  EXPECT_TRUE(shown.starts_with("  2000 files created under many/\n  1 directory or link created under many/\n"))
      << shown;
  // The first screenful, then the statement in place of the rest.
  const std::size_t leftOut = shown.find("  … 1,976 more files changed, not shown here\n");
  ASSERT_NE(leftOut, std::string::npos) << shown;
  // Searching from the statement on makes sure that the list of single entries was dropped, not
  // just moved behind it.
  EXPECT_EQ(shown.find("created many/f", leftOut), std::string::npos) << "no entry one by one";
  EXPECT_NE(
      shown.find("  These changes are too many to show in full: 2001 entries and 0 B of text to compare,", leftOut),
      std::string::npos)
      << shown.substr(leftOut);
  EXPECT_TRUE(shown.ends_with("discards them.\n")) << shown.substr(leftOut);
  EXPECT_FALSE(fs::exists(project / "many"));
  EXPECT_FALSE(result.ok);
}

TEST_F(PreviewedCommand, ANameOfControlCharactersIsShownByTheDisplayRule) {
  // The doubled backslash reaches the shell's printf as \033, so the file's name holds a real
  // escape character, followed by "[2J".
  command = "printf x > \"$(printf 'evil\\033[2Jname')\"";
  bench.approval.answers = {false};
  run(bench.context(true, project));
  if (!unsupported.empty()) GTEST_SKIP() << unsupported;
  ASSERT_EQ(bench.approval.previews.size(), 1u);
  EXPECT_NE(bench.approval.previews.front().find("created evil␛[2Jname (1 B)"), std::string::npos)
      << bench.approval.previews.front();
  EXPECT_EQ(bench.approval.previews.front().find('\x1b'), std::string::npos);
}

TEST_F(PreviewedCommand, WhatCanNeverBeAppliedIsNamedWithoutAQuestion) {
  // A pipe is the command's sole change and cannot be carried over, so nothing is left to ask
  // about and the model is simply told.
  command = "mkfifo pipe";
  const toolResult result = run(bench.context(true, project));
  if (!unsupported.empty()) GTEST_SKIP() << unsupported;
  EXPECT_TRUE(bench.approval.questions.empty());
  EXPECT_EQ(result.text, "(no output)\n[nothing the command made can be applied:\nnot applied: pipe (a named pipe)]");
  EXPECT_FALSE(fs::exists(project / "pipe"));
}

TEST_F(PreviewedCommand, WithoutAViewTheCommandDoesNotRun) {
  fs::create_directories(dir.path() / "settings");
  // A plain file where the directory for views belongs makes setting up the view fail, whoever
  // runs the test.
  std::ofstream(dir.path() / "settings" / "views") << "a file in the way";
  bool ran = false;
  commandView blocked = view();
  // The working runner is replaced by one that only notes that it was called. Since no overlay is
  // reached, this test has no need to skip.
  blocked.run = [&](platform::processRequest&, const sandbox::overlayDirs&) {
    ran = true;
    return confinedRun{};
  };
  // Called directly, because the fixture's run would build a fresh view with the usual runner.
  const toolResult result = runPreviewedCommand(command, 30s, bench.context(true, project), blocked);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text.rfind("could not make the command's view of the project, so it did not run: ", 0), 0u)
      << result.text;
}

}  // namespace
}  // namespace tolvo
