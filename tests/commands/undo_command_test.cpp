// /undo says what it will put back before asking, and what it did after.
#include "commands/undo_command.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "support/temp_dir.h"
#include "terminal/palette.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;

class UndoCommand : public ::testing::Test {
 protected:
  // Read before the constructor's body turns colour off, since member initialisers run first; the
  // destructor gives this value back to the tests that follow.
  bool saved = colourEnabled();
  test::TempDir home;
  test::TempDir work;
  // The limits are small so that a test can pass them: a file of 200 bytes is over the 100 and no
  // copy of it is kept.
  undoStore store{home.path() / "copies", [](const std::string&) {}, {100, 1000}};
  std::vector<std::string> questions;
  bool answer = true;
  // Reads the answer when it is asked, so a test can change its mind between two undos.
  approvalPrompt ask = [this](const approvalQuestion& question) {
    questions.push_back(question.text());
    return answer;
  };

  UndoCommand() { setColourEnabled(false); }
  ~UndoCommand() override { setColourEnabled(saved); }

  // The store has to see the file before the write replaces it. For a path that does not exist yet
  // there is nothing to copy, and undoing the write means removing the file.
  void write(const std::string& relative, const std::string& content) {
    store.beforeWrite(work.path(), relative, content);
    ASSERT_FALSE(platform::writeContained({work.path(), relative, content, fs::perms::owner_all, {}}));
  }
  std::string undo() {
    stringSink out;
    undoLastTurn(&store, ask, out);
    return out.text();
  }
};

TEST_F(UndoCommand, ShowsThePlanNewestFirstAsksAndReportsEachFile) {
  work.write("old.txt", "old");
  work.write("big.txt", std::string(200, 'b'));
  store.beginTurn();
  write("old.txt", "new");
  write("big.txt", "small");
  write("made.txt", "made");
  store.effectNotUndone("run_command");
  // Written past the store, so the file no longer holds what the turn wrote. The plan still lists
  // its removal; the change is found only when the undo is carried out, and the file is then left
  // alone.
  work.write("made.txt", "changed by hand");

  answer = false;
  const std::string plan =
      "  /undo puts back what the last turn wrote, newest first:\n"
      "    remove made.txt\n"
      "    restore old.txt\n"
      "  not kept, so not undone: big.txt\n"
      "  commands that turn ran are not undone (run_command)\n";
  // Newest first: made.txt was written last and old.txt first. big.txt stands apart because it has
  // no copy to go back to.
  EXPECT_EQ(undo(), plan);
  EXPECT_EQ(questions, std::vector<std::string>{"Undo the writes above?"});
  EXPECT_EQ(work.read("old.txt"), "new") << "a no leaves everything";

  answer = true;
  // The same plan appears again, as a no does not use up the turn.
  EXPECT_EQ(undo(), plan +
                        "  left made.txt as it is: it was changed after the write\n"
                        "  restored old.txt\n");
  EXPECT_EQ(work.read("old.txt"), "old");
  // An undo that was carried out does use it up, even though one file was left as it was.
  EXPECT_EQ(undo(), "  nothing to undo\n");
}

// A turn without writes has nothing to confirm, so no question is put. It is still used up: the
// second undo reaches the turn before it and removes a.txt.
TEST_F(UndoCommand, ATurnThatOnlyRanCommandsIsPassedWithASentence) {
  store.beginTurn();
  write("a.txt", "a");
  store.beginTurn();
  store.effectNotUndone("run_command");
  EXPECT_EQ(undo(),
            "  the last turn wrote no files\n"
            "  commands that turn ran are not undone (run_command)\n");
  EXPECT_TRUE(questions.empty());
  undo();
  EXPECT_FALSE(fs::exists(work.path() / "a.txt"));
}

TEST_F(UndoCommand, WithoutAStoreThereIsNothingToUndo) {
  stringSink out;
  undoLastTurn(nullptr, ask, out);
  EXPECT_EQ(out.text(), "  nothing to undo\n");
}

}  // namespace
}  // namespace tolvo

namespace tolvo {
namespace {

// The note groups the files by what became of them and gives the reason for those left alone.
// same.c, which already was as before, is not mentioned, and with no files there is no note.
TEST(UndoNote, SaysWhatBecameOfEachFile) {
  using outcome = restoredFile::outcome;
  EXPECT_EQ(undoNote({}), "");
  EXPECT_EQ(undoNote({{"a.c", outcome::restored, ""}}),
            "The user ran /undo on the last turn's writes, so those changes no longer stand. Put back as they were "
            "before it: a.c. Read a file again before relying on what it holds.");
  EXPECT_EQ(undoNote({{"a.c", outcome::restored, ""},
                      {"b.c", outcome::restored, ""},
                      {"new.c", outcome::removed, ""},
                      {"same.c", outcome::alreadyBefore, ""},
                      {"moved.c", outcome::changedSince, "it changed after the write"},
                      {"locked.c", outcome::failed, "permission denied"}}),
            "The user ran /undo on the last turn's writes, so those changes no longer stand. Put back as they were "
            "before it: a.c, b.c. Removed, as they did not exist before it: new.c. Left as they are: moved.c (it "
            "changed after the write), locked.c (permission denied). Read a file again before relying on what it "
            "holds.");
}

}  // namespace
}  // namespace tolvo
