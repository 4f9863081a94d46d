// edit_file as the model meets it: the file on disk, the approval question
// with its diff, and what is (or is not) written.
#include "workspace/edit_file_tool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/json_tree.h"
#include "support/temp_dir.h"
#include "support/tool_bench.h"
#include "util/json_value.h"
#include "util/paths.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;

// The three strings pass through quotedJson, so quotes and line feeds in them stay inside their
// JSON strings. The replace_all key is left out unless all is true, so a default call also tests
// the tool with the key missing: editArgs("a.txt", "x", "y") gives
// {"path":"a.txt","old_text":"x","new_text":"y"}.
std::string editArgs(const std::string& path, const std::string& oldText, const std::string& newText,
                     bool all = false) {
  return "{\"path\":" + test::quotedJson(path) + ",\"old_text\":" + test::quotedJson(oldText) +
         ",\"new_text\":" + test::quotedJson(newText) + (all ? ",\"replace_all\":true}" : "}");
}

// The directory reaches the tool through its context and is not made the process's working
// directory, so relative paths in the arguments are resolved against dir.
class EditFile : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::ToolBench bench;

  // approve says whether the tool has to ask, not what the answer is. The answer comes from
  // bench.approval.always, so a test that leaves approve at true sets that first.
  toolResult edit(const std::string& arguments, bool approve = true) {
    return editFileTool(test::args(arguments), bench.context(approve, dir.path()));
  }
};

TEST_F(EditFile, AsksWithTheDiffAndWritesTheChangeAfterYes) {
  dir.write("src/a.cpp", "int main() {\n  return 1;\n}\n");
  bench.approval.always = true;
  const auto result = edit(editArgs("src/a.cpp", "return 1;", "return 0;"));
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(dir.read("src/a.cpp"), "int main() {\n  return 0;\n}\n");
  // Asserted, not expected: the lines below index the first question, which must exist.
  ASSERT_EQ(bench.approval.questions.size(), 1u);
  EXPECT_EQ(bench.approval.questions[0], "Edit src/a.cpp (1 change)?");
  EXPECT_EQ(bench.approval.subjects[0], "src/a.cpp");
  // The old text had no indentation, but the diff shows whole lines: the sign, then the line's own
  // two spaces.
  EXPECT_NE(bench.approval.previews[0].find("-  return 1;"), std::string::npos) << bench.approval.previews[0];
  EXPECT_NE(bench.approval.previews[0].find("+  return 0;"), std::string::npos) << bench.approval.previews[0];
  EXPECT_EQ(result.text,
            "Edited src/a.cpp: replaced 1 occurrence, now line 2.\n"
            "    1  int main() {\n    2    return 0;\n    3  }\n    4  \n");
}

TEST_F(EditFile, RefusesWhatItCannotEditAndWritesNothing) {
  dir.write("text.txt", "one\ntwo\n");
  // The explicit length keeps the bytes after the NUL: 3 + 1 + 4 = 8. Without it the string would
  // end at "one" and the file would be plain text.
  dir.write("binary.bin", std::string("one\0two\n", 8));
  // In UTF-8 the byte E9 must be followed by two continuation bytes; a line feed follows instead,
  // so the file is not valid UTF-8.
  dir.write("latin1.txt", "caf\xe9\n");
  // One byte over the limit. It vanishes in the rounding, which is why the refusal names 1.0 MB
  // twice.
  dir.write("large.txt", std::string(maxEditedBytes + 1, 'x'));
  fs::create_directory(dir.path() / "folder");
  struct refusal {
    std::string arguments;
    std::string message;  // the start of the failure's text
  };
  // Messages are compared by their beginning, since some go on, as "could not read folder: " does
  // with a reason.
  const std::vector<refusal> cases = {
      {editArgs("text.txt", "", "x"), "old_text is empty"},
      {editArgs("missing.txt", "a", "b"), "missing.txt does not exist; to create a file, use write_file"},
      {editArgs("folder", "a", "b"), "could not read folder: "},
      {editArgs(".", "a", "b"), ". is the working directory itself, not a file"},
      {editArgs("binary.bin", "one", "1"), "binary.bin is not a text file"},
      {editArgs("latin1.txt", "caf", "cafe"), "latin1.txt is not a text file"},
      {editArgs("large.txt", "x", "y"), "large.txt is 1.0 MB; edit_file changes files of up to 1.0 MB"},
      {editArgs("../text.txt", "one", "1"), "../text.txt is outside the working directory"},
      {editArgs("text.txt", "three", "3"), "text.txt: old_text was not found"},
      {editArgs("text.txt", "one", "one"), "old_text and new_text are the same; nothing to change"},
      {"{\"old_text\":\"a\",\"new_text\":\"b\"}", "no path given"},
  };
  // A yes stands ready, so a tool that asked too early would leave a question behind, which the
  // check after the loop would find.
  bench.approval.always = true;
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.arguments);
    // The tree is a list of names. It shows a stray or lost file, but not changed bytes, so
    // text.txt is read again at the end.
    const auto before = test::treeOf(dir.path());
    const auto result = edit(c.arguments);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text.substr(0, c.message.size()), c.message) << result.text;
    EXPECT_EQ(test::treeOf(dir.path()), before);
  }
  EXPECT_TRUE(bench.approval.questions.empty());
  EXPECT_EQ(dir.read("text.txt"), "one\ntwo\n");
}

TEST_F(EditFile, DeclinedWritesNothing) {
  dir.write("a.txt", "alpha\n");
  bench.approval.always = false;
  const auto result = edit(editArgs("a.txt", "alpha", "beta"));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text, "The user declined this edit. Ask before trying again.");
  EXPECT_EQ(dir.read("a.txt"), "alpha\n");
}

TEST_F(EditFile, AFileChangedWhileTheQuestionWasOpenIsNotWritten) {
  dir.write("a.txt", "alpha\n");
  bench.approval.always = true;
  // The new content still holds "alpha", so the edit could be applied. It is refused because the
  // file is no longer the one shown in the diff.
  bench.approval.onQuestion = [&] { dir.write("a.txt", "alpha\ngamma\n"); };
  const auto result = edit(editArgs("a.txt", "alpha", "beta"));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text,
            "a.txt changed on disk after the change was shown; nothing was written. Read it again before the next "
            "edit.");
  EXPECT_EQ(dir.read("a.txt"), "alpha\ngamma\n");
}

// The size alone does not tell a changed file: other bytes of the same
// length are a change too.
TEST_F(EditFile, AFileChangedToOtherContentOfTheSameSizeIsNotWritten) {
  dir.write("a.txt", "alpha\n");
  bench.approval.always = true;
  // Both contents are six bytes long. The old text is gone as well, so the message matters: it
  // must speak of the change on disk, not of text that was not found.
  bench.approval.onQuestion = [&] { dir.write("a.txt", "gamma\n"); };
  const auto result = edit(editArgs("a.txt", "alpha", "beta"));
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.text.starts_with("a.txt changed on disk after the change was shown")) << result.text;
  EXPECT_EQ(dir.read("a.txt"), "gamma\n");

  // Unchanged while the question was open, it is written.
  bench.approval.onQuestion = [] {};
  // The refused edit left the hook's content in place, so this one looks for "gamma".
  ASSERT_TRUE(edit(editArgs("a.txt", "gamma", "delta")).ok);
  EXPECT_EQ(dir.read("a.txt"), "delta\n");
}

TEST_F(EditFile, AFileOfExactlyTheSizeLimitIsEdited) {
  for (const std::size_t size : {maxEditedBytes - 1, maxEditedBytes, maxEditedBytes + 1}) {
    SCOPED_TRACE(size);
    // "old\n" takes four bytes, so the filler makes the file exactly size bytes long. Old and new
    // text have equal length, so the edit does not move the file across the limit.
    dir.write("big.txt", "old\n" + std::string(size - 4, 'x'));
    const auto result = edit(editArgs("big.txt", "old", "new"), false);
    EXPECT_EQ(result.ok, size <= maxEditedBytes) << result.text.substr(0, 200);
    EXPECT_EQ(dir.read("big.txt").substr(0, 3), size <= maxEditedBytes ? "new" : "old");
  }
}

// The hint names the passage most like the old text, wherever it stands:
// the last lines of the file are a window like any other.
TEST_F(EditFile, TheNearestPassageIsFoundToTheLastLine) {
  const struct {
    std::string content, oldText;
    std::string names;
  } cases[] = {
      {"one\ntwo", "twoo", "at line 2:\n    2  two\n"},
      {"one\ntwo\n", "twoo", "at line 2:\n    2  two\n"},
      {"alpha\nbeta\ngamma\ndelta", "gamma\ndeltaa", "at lines 3-4:\n    3  gamma\n    4  delta\n"},
      {"onee\ntwo", "onex", "at line 1:\n    1  onee\n"},
      {"only", "onlyy\nmore", "at line 1:\n    1  only\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.oldText);
    dir.write("a.txt", c.content);
    const auto result = edit(editArgs("a.txt", c.oldText, "x"), false);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.text.find("The most similar passage is " + c.names), std::string::npos) << result.text;
    EXPECT_EQ(dir.read("a.txt"), c.content);
  }
}

TEST_F(EditFile, WithoutApprovalItWritesAtOnce) {
  dir.write("a.txt", "x = 1\ny = 1\n");
  const auto result = edit(editArgs("a.txt", "1", "2", true), false);
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(dir.read("a.txt"), "x = 2\ny = 2\n");
  EXPECT_TRUE(bench.approval.questions.empty());
  // Just the first line is compared; the changed lines follow it.
  EXPECT_EQ(result.text.substr(0, result.text.find('\n')),
            "Edited a.txt: replaced 2 occurrences, now line 1 to line 2.");
}

TEST_F(EditFile, SeveralOccurrencesNameTheirLinesAndWriteNothing) {
  dir.write("a.txt", "x\nx\n");
  bench.approval.always = true;
  // Without replace_all an old text that occurs twice is ambiguous, and it is refused before the
  // user is asked.
  const auto result = edit(editArgs("a.txt", "x", "y"));
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.text.find("occurs 2 times, beginning at lines 1, 2"), std::string::npos) << result.text;
  EXPECT_EQ(dir.read("a.txt"), "x\nx\n");
  EXPECT_TRUE(bench.approval.questions.empty());
}

TEST_F(EditFile, ACrLfFileStaysCrLf) {
  dir.write("win.txt", "first\r\nsecond\r\n");
  // The arguments carry plain line feeds, yet they match across CR LF, and the breaks of the new
  // text are written as CR LF, including the one that was added.
  const auto result = edit(editArgs("win.txt", "first\nsecond", "one\ntwo\nthree"), false);
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(dir.read("win.txt"), "one\r\ntwo\r\nthree\r\n");
}

TEST_F(EditFile, TheSuccessShowsFewChangesWithinItsBounds) {
  std::string many;
  // The lines alternate between "item 0" and "item 1", so half of the 3000 match: 1500
  // occurrences.
  for (int i = 0; i < 3000; ++i) many += "item " + std::to_string(i % 2) + "\n";
  dir.write("many.txt", many);
  const auto result = edit(editArgs("many.txt", "item 1", "item one"), false);
  ASSERT_FALSE(result.ok);  // several, without replace_all
  const auto all = edit(editArgs("many.txt", "item 1", "item one", true), false);
  ASSERT_TRUE(all.ok) << all.text;
  EXPECT_NE(all.text.find("replaced 1500 occurrences"), std::string::npos);
  // 1500 - 1495 leaves five changes shown.
  EXPECT_NE(all.text.find("… 1495 more changes"), std::string::npos) << all.text;
  EXPECT_LT(all.text.size(), 2000u);
}

}  // namespace
}  // namespace tolvo
