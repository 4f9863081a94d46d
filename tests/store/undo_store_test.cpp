// /undo puts back what a turn's writes replaced, through the same door the
// writes went through, and never overwrites what changed since.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "store/undo_store.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;
using outcome = restoredFile::outcome;

class Undo : public ::testing::Test {
 protected:
  test::TempDir home;
  test::TempDir work;
  fs::path dir = home.path() / "sessions" / "20261217-015000-3fa9.undo";
  std::vector<std::string> notices;
  undoStore store{dir, [this](const std::string& sentence) { notices.push_back(sentence); }};

  // A write as the write tool makes it: kept first, then written.
  void write(undoStore& into, const std::string& relative, const std::string& content) {
    into.beforeWrite(work.path(), relative, content);
    const auto failed =
        platform::writeContained({work.path(), relative, content, fs::perms::owner_read | fs::perms::owner_write, {}});
    ASSERT_FALSE(failed) << failed->reason;
  }
  void write(const std::string& relative, const std::string& content) { write(store, relative, content); }

  std::vector<std::pair<std::string, outcome>> undoLast(undoStore& from) {
    const auto turn = from.lastTurn();
    EXPECT_TRUE(turn);
    std::vector<std::pair<std::string, outcome>> out;
    if (!turn) return out;
    for (const restoredFile& file : from.undo(turn->number)) out.emplace_back(file.relative, file.what);
    return out;
  }
  std::vector<std::pair<std::string, outcome>> undoLast() { return undoLast(store); }
};

TEST_F(Undo, ACreatedFileIsRemoved) {
  store.beginTurn();
  write("new/made.txt", "hello\n");
  EXPECT_EQ(undoLast(), (std::vector<std::pair<std::string, outcome>>{{"new/made.txt", outcome::removed}}));
  EXPECT_FALSE(fs::exists(work.path() / "new" / "made.txt"));
  EXPECT_TRUE(notices.empty());
}

TEST_F(Undo, AReplacedFileGetsItsContentAndModeBack) {
  const fs::path file = work.write("script.sh", "#!/bin/sh\necho old\n");
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  // The mode as the platform keeps it (Windows keeps only whether it is read-only).
  const fs::perms mode = fs::status(file).permissions();
  store.beginTurn();
  write("script.sh", "echo new\n");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);  // the write's mode
  // A later change of mode alone is no change of the file.
  EXPECT_EQ(undoLast(), (std::vector<std::pair<std::string, outcome>>{{"script.sh", outcome::restored}}));
  EXPECT_EQ(test::readFile(file), "#!/bin/sh\necho old\n");
  EXPECT_EQ(fs::status(file).permissions(), mode);
}

TEST_F(Undo, SeveralWritesOfOneTurnAreUndoneNewestFirst) {
  work.write("a.txt", "a0");
  store.beginTurn();
  write("a.txt", "a1");
  write("b.txt", "b1");
  write("a.txt", "a2");
  EXPECT_EQ(undoLast(), (std::vector<std::pair<std::string, outcome>>{
                            {"a.txt", outcome::restored}, {"b.txt", outcome::removed}, {"a.txt", outcome::restored}}));
  EXPECT_EQ(work.read("a.txt"), "a0");
  EXPECT_FALSE(fs::exists(work.path() / "b.txt"));
}

TEST_F(Undo, AFileChangedSinceTheWriteIsLeftAloneAndTheRestRestored) {
  work.write("mine.txt", "original");
  work.write("gone.txt", "original");
  store.beginTurn();
  write("mine.txt", "written");
  write("gone.txt", "written");
  write("kept.txt", "written");
  work.write("mine.txt", "the user's own edit");
  fs::remove(work.path() / "gone.txt");
  const auto turn = store.lastTurn();
  ASSERT_TRUE(turn);
  const auto restored = store.undo(turn->number);
  ASSERT_EQ(restored.size(), 3u);
  EXPECT_EQ(restored[0].what, outcome::removed);
  EXPECT_EQ(restored[1].what, outcome::changedSince);
  EXPECT_EQ(restored[1].reason, "it was removed after the write");
  EXPECT_EQ(restored[2].relative, "mine.txt");
  EXPECT_EQ(restored[2].what, outcome::changedSince);
  EXPECT_EQ(restored[2].reason, "it was changed after the write");
  EXPECT_EQ(work.read("mine.txt"), "the user's own edit");
  EXPECT_FALSE(fs::exists(work.path() / "kept.txt"));
}

// A change to content of the same size is a change all the same, whether
// it matches the size written or the size before.
TEST_F(Undo, AFileChangedToContentOfTheSameSizeIsLeftAlone) {
  work.write("after.txt", "before!");
  work.write("back.txt", "before!");
  store.beginTurn();
  write("after.txt", "written");
  write("back.txt", "written");
  work.write("after.txt", "WRITTEN");  // the size of what was written
  work.write("back.txt", "BEFORE!");   // the size of what was there before
  const auto turn = store.lastTurn();
  ASSERT_TRUE(turn);
  const auto restored = store.undo(turn->number);
  ASSERT_EQ(restored.size(), 2u);
  for (const restoredFile& file : restored) {
    EXPECT_EQ(file.what, outcome::changedSince) << file.relative;
    EXPECT_EQ(file.reason, "it was changed after the write") << file.relative;
  }
  EXPECT_EQ(work.read("after.txt"), "WRITTEN");
  EXPECT_EQ(work.read("back.txt"), "BEFORE!");
}

// Making room for a copy takes older turns' copies, never those of the
// turn still running, even when that turn alone outgrows the limit.
TEST_F(Undo, MakingRoomNeverForgetsTheRunningTurnsCopies) {
  undoStore small(dir, [](const std::string&) {}, {100, 150});
  for (const char* name : {"old.txt", "1.txt", "2.txt"}) work.write(name, std::string(100, 'o'));
  small.beginTurn();
  write(small, "old.txt", "new");
  small.beginTurn();
  write(small, "1.txt", "new");  // the earlier turn gives way
  write(small, "2.txt", "new");  // nothing older is left to give way
  const auto turn = small.lastTurn();
  ASSERT_TRUE(turn);
  EXPECT_EQ(turn->writes.size(), 2u);
  EXPECT_EQ(undoLast(small),
            (std::vector<std::pair<std::string, outcome>>{{"2.txt", outcome::restored}, {"1.txt", outcome::restored}}));
  EXPECT_EQ(work.read("1.txt"), std::string(100, 'o'));
  EXPECT_EQ(work.read("2.txt"), std::string(100, 'o'));
  EXPECT_FALSE(small.lastTurn());  // the first turn's copy is gone
  EXPECT_EQ(work.read("old.txt"), "new");
}

// The limits are exact: a file of the limit is kept, and copies that add up
// to the limit all stay.
TEST_F(Undo, CopiesUpToExactlyTheLimitsAreKept) {
  undoStore small(dir, [](const std::string&) {}, {100, 200});
  work.write("a.txt", std::string(100, 'a'));
  work.write("b.txt", std::string(100, 'b'));
  small.beginTurn();
  write(small, "a.txt", "new");
  small.beginTurn();
  write(small, "b.txt", "new");  // 200 bytes of copies: both turns stay
  undoLast(small);
  const auto first = small.lastTurn();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->writes.size(), 1u);
  EXPECT_EQ(first->writes[0].relative, "a.txt");
  undoLast(small);
  EXPECT_EQ(work.read("a.txt"), std::string(100, 'a'));
  EXPECT_EQ(work.read("b.txt"), std::string(100, 'b'));
}

TEST_F(Undo, AWriteThatNeverHappenedLeavesTheFileAsItWas) {
  work.write("a.txt", "as it was");
  store.beginTurn();
  store.beforeWrite(work.path(), "a.txt", "never written");
  store.beforeWrite(work.path(), "b.txt", "never written");
  EXPECT_EQ(undoLast(), (std::vector<std::pair<std::string, outcome>>{{"b.txt", outcome::alreadyBefore},
                                                                      {"a.txt", outcome::alreadyBefore}}));
  EXPECT_EQ(work.read("a.txt"), "as it was");
}

TEST_F(Undo, RepeatedUndoWalksBackTurnByTurnAlsoInALaterRun) {
  work.write("a.txt", "turn 0");
  for (const char* content : {"turn 1", "turn 2", "turn 3"}) {
    store.beginTurn();
    write("a.txt", content);
  }
  store.beginTurn();
  store.effectNotUndone("run_command");
  undoLast();  // the turn that only ran a command
  undoLast();
  EXPECT_EQ(work.read("a.txt"), "turn 2");

  undoStore resumed(dir, [this](const std::string& sentence) { notices.push_back(sentence); });
  const auto turn = resumed.lastTurn();
  ASSERT_TRUE(turn);
  EXPECT_EQ(turn->writes.size(), 1u);
  undoLast(resumed);
  EXPECT_EQ(work.read("a.txt"), "turn 1");
  undoLast(resumed);
  EXPECT_EQ(work.read("a.txt"), "turn 0");
  EXPECT_FALSE(resumed.lastTurn());
  EXPECT_TRUE(notices.empty());

  resumed.beginTurn();
  write(resumed, "a.txt", "turn 4");
  const auto next = resumed.lastTurn();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->number, 5);
}

TEST_F(Undo, TheToolsWhoseEffectsStayAreNamedOnceAndRemembered) {
  store.beginTurn();
  write("a.txt", "x");
  store.effectNotUndone("run_command");
  store.effectNotUndone("run_command");
  undoStore resumed(dir, [](const std::string&) {});
  const auto turn = resumed.lastTurn();
  ASSERT_TRUE(turn);
  EXPECT_EQ(turn->notUndone, std::vector<std::string>{"run_command"});
}

TEST_F(Undo, AFileOverTheLimitCannotBeUndoneAndIsNamed) {
  undoStore small(dir, [this](const std::string& sentence) { notices.push_back(sentence); }, {100, 1000});
  work.write("big.txt", std::string(101, 'b'));
  work.write("fits.txt", std::string(100, 'f'));
  EXPECT_FALSE(small.canUndoWrite(work.path(), "big.txt"));
  EXPECT_TRUE(small.canUndoWrite(work.path(), "fits.txt"));
  EXPECT_TRUE(small.canUndoWrite(work.path(), "missing.txt"));
  small.beginTurn();
  write(small, "big.txt", "small now");
  write(small, "fits.txt", "small now");
  const auto turn = small.lastTurn();
  ASSERT_TRUE(turn);
  EXPECT_EQ(turn->notKept, std::vector<std::string>{"big.txt"});
  ASSERT_EQ(turn->writes.size(), 1u);
  small.undo(turn->number);
  EXPECT_EQ(work.read("big.txt"), "small now");
  EXPECT_EQ(work.read("fits.txt"), std::string(100, 'f'));
  EXPECT_TRUE(notices.empty());  // the question said so already
}

TEST_F(Undo, TheOldestTurnsGiveWayWhenTheCopiesOutgrowTheirLimit) {
  undoStore small(dir, [](const std::string&) {}, {100, 250});
  for (const char* name : {"1.txt", "2.txt", "3.txt"}) work.write(name, std::string(100, 'o'));
  for (const char* name : {"1.txt", "2.txt", "3.txt"}) {
    small.beginTurn();
    write(small, name, "new");
  }
  undoLast(small);
  undoLast(small);
  EXPECT_FALSE(small.lastTurn());  // the first turn's copy made room for the third's
  EXPECT_EQ(work.read("3.txt"), std::string(100, 'o'));
  EXPECT_EQ(work.read("2.txt"), std::string(100, 'o'));
  EXPECT_EQ(work.read("1.txt"), "new");
}

TEST_F(Undo, ACopyThatCannotBeKeptIsSaidOnceAndTheWriteGoesAhead) {
  fs::create_directories(dir.parent_path());
  std::ofstream(dir) << "a file where the folder should be";
  work.write("a.txt", "before");
  store.beginTurn();
  write("a.txt", "after");
  ASSERT_GE(notices.size(), 1u);
  EXPECT_TRUE(notices[0].starts_with("could not keep a.txt for /undo: ")) << notices[0];
  EXPECT_EQ(work.read("a.txt"), "after");
}

}  // namespace
}  // namespace tolvo
