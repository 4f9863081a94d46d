// What a write's approval question shows of the change: the file as it is
// on disk when the question is asked, against the content the model sent.
#include "workspace/write_preview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/scoped_working_dir.h"
#include "support/temp_dir.h"
#include "support/tool_bench.h"
#include "util/json_value.h"
#include "workspace/file_tools.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;
using namespace std::string_literals;

// Binary mode matters because the cases hold carriage returns, NUL bytes and invalid UTF-8 that
// must reach disk unaltered. The stream is a temporary, so it is flushed and closed at the end of
// its statement, before the caller goes on to read the file.
void writeBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Each line carries its index, so no two lines are alike: with the prefix "old " and a count of 2
// the text is "old 0\nold 1\n".
std::string repeated(const std::string& prefix, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += prefix + std::to_string(i) + "\n";
  return out;
}

class WritePreview : public ::testing::Test {
 protected:
  // Declaration order matters: the directory must exist before `inside` takes its path, and
  // `inside` is destroyed before the directory is.
  test::TempDir dir;
  test::ScopedWorkingDir inside{dir.path()};
  test::ToolBench bench;

  // The preview shown when the model writes `content` to `path`; the
  // answer is no, so nothing changes on disk.
  std::string previewOf(const std::string& path, const std::string& content) {
    // Both strings go through the JSON writer so that newlines, quotes and NUL bytes in them
    // arrive as valid escapes.
    const std::string arguments = R"({"path":)" + json::toJson(json::Value::makeString(path)) + R"(,"content":)" +
                                  json::toJson(json::Value::makeString(content)) + "}";
    const toolResult result = writeFileTool(test::args(arguments), bench.answering(false));
    EXPECT_FALSE(result.ok);
    // Exactly one preview is expected, so a test that calls this repeatedly must clear the list
    // between calls. A failed EXPECT does not stop the function, hence the guard against calling
    // back() on an empty list.
    EXPECT_EQ(bench.approval.previews.size(), 1u);
    return bench.approval.previews.empty() ? "" : bench.approval.previews.back();
  }
};

TEST_F(WritePreview, ShowsWhatEachWriteWouldChange) {
  writeBytes(dir.path() / "changed.txt", "one\ntwo\nthree\n");
  writeBytes(dir.path() / "same.txt", "same\n");
  writeBytes(dir.path() / "crlf.txt", "a\r\nb\r\n");
  // The s suffix keeps the bytes after the NUL, giving the 5 B in the expected text; a plain
  // literal would end at "ab".
  writeBytes(dir.path() / "zero.bin", "ab\0cd"s);
  writeBytes(dir.path() / "latin1.txt", "caf\xe9\n");
  writeBytes(dir.path() / "large.log", std::string(maxComparedBytes + 1, 'x'));
  // This many newlines is already one past the line limit, although the file is far below the byte
  // limit.
  writeBytes(dir.path() / "many.txt", std::string(2 * maxComparedLines, '\n').substr(0, maxComparedLines));
  // Both texts are within the size and line limits, yet every line differs, so the amount of
  // change alone causes the summary. Each is 3000 × 5 bytes of prefix and newline plus 10,890
  // digits, 25,890 bytes or 25.3 KB.
  writeBytes(dir.path() / "rewritten.txt", repeated("old ", 3000));
  // Paths can recur because each write is declined: changed.txt is still 14 bytes whenever it
  // comes up. The ELF literal is split since E is a hex digit and would otherwise be read as part
  // of the \x7f escape.
  const struct {
    const char* path;
    std::string content;
    std::string preview;
  } cases[] = {
      {"changed.txt", "one\n2\nthree\n", "  @@ -1,3 +1,3 @@\n   one\n  -two\n  +2\n   three\n"},
      {"new/dir/created.txt", "first\nsecond",
       "  @@ -0,0 +1,2 @@\n  +first\n  +second\n  \\ No newline at end of file\n"},
      {"empty.txt", "", "  new empty file\n"},
      {"same.txt", "same\n", "  no change to the file's content\n"},
      {"crlf.txt", "a\r\nB\r\n", "  @@ -1,2 +1,2 @@\n   a\n  -b\n  +B\n"},
      {"zero.bin", "abc", "  binary file, 5 B → 3 B\n"},
      {"latin1.txt", "cafe\n", "  binary file, 5 B → 5 B\n"},
      {"changed.txt", "a\0b"s, "  binary file, 14 B → 3 B\n"},
      {"new.bin",
       "\x7f"
       "ELF\0"s,
       "  new binary file, 5 B\n"},
      {"large.log", "short\n", "  file too large to compare, 1.0 MB → 6 B\n"},
      {"many.txt", "", "  file too large to compare, 48.8 KB → 0 B\n"},
      {"changed.txt", std::string(maxComparedLines, '\n'), "  file too large to compare, 14 B → 48.8 KB\n"},
      {"new.log", std::string(maxComparedBytes + 1, 'y'), "  new file too large to show, 1.0 MB\n"},
      {"rewritten.txt", repeated("new ", 3000), "  too many changes to show, 25.3 KB → 25.3 KB\n"},
  };
  for (const auto& c : cases) {
    bench.approval.previews.clear();
    EXPECT_EQ(previewOf(c.path, c.content), c.preview) << c.path;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "new")) << "a declined write makes nothing";
}

// Texts of exactly the size or line limits are still compared; one byte
// or one line more and they are summed up.
TEST(WritePreviewLimits, TextsAtTheLimitsAreStillCompared) {
  const auto newFile = [](std::string_view content) {
    return writePreview(platform::containedFile{false, 0, {}}, content);
  };
  // The whole text is passed as the head, with a matching size, so nothing here counts as cut
  // short.
  const auto existing = [](const std::string& now, std::string_view content) {
    return writePreview(platform::containedFile{true, now.size(), now}, content);
  };
  const std::string atSize = std::string(maxComparedBytes - 1, 'y') + "\n";
  const std::string overSize = atSize + "y";
  // The line limit is reached one newline early: maxComparedLines - 1 newlines are still compared,
  // maxComparedLines are not.
  const std::string atLines(maxComparedLines - 1, '\n');
  const std::string overLines(maxComparedLines, '\n');
  for (const auto& [content, compared] : std::vector<std::pair<std::string, bool>>{
           {atSize, true}, {overSize, false}, {atLines, true}, {overLines, false}}) {
    SCOPED_TRACE(std::to_string(content.size()) + " bytes");
    const changePreview created = newFile(content);
    EXPECT_EQ(created.summary.empty(), compared) << created.summary;
    EXPECT_EQ(created.hunks.empty(), !compared);
    // One change at the start, of the same size, before or after.
    std::string changed = content;
    // For the newline-only texts this also removes a line break. The changed form of overLines is
    // therefore within the limit while content is not, so the two directions below show that one
    // oversized side, old or new, is enough to prevent a comparison.
    changed[0] = 'z';
    const changePreview replaced = existing(changed, content);
    EXPECT_EQ(replaced.summary.empty(), compared) << replaced.summary;
    EXPECT_EQ(replaced.hunks.size(), compared ? 1u : 0u);
    const changePreview replacing = existing(content, changed);
    EXPECT_EQ(replacing.summary.empty(), compared) << replacing.summary;
  }
}

TEST_F(WritePreview, AFileThatCannotBeReadIsSaidInOneLine) {
  fs::create_directories(dir.path() / "folder");
  // Only the start is matched, as the rest is the reason for the failure. The question is still
  // asked when the read fails, since previewOf expects a preview.
  EXPECT_TRUE(previewOf("folder", "x").starts_with("  could not read the file as it is now: ")) << "a directory";
}

TEST_F(WritePreview, OnlyAWriteThatAsksReadsTheFile) {
  writeBytes(dir.path() / "f.txt", "old\n");
  // In the raw string, \n stays a backslash and an n, which the JSON parser turns into the
  // newline.
  const toolResult written = writeFileTool(test::args(R"({"path":"f.txt","content":"new\n"})"), bench.quiet());
  EXPECT_TRUE(written.ok) << written.text;
  EXPECT_TRUE(bench.approval.previews.empty());
}

TEST(ContainedRead, ReadsAtMostTheLimitAndTellsTheWholeSize) {
  test::TempDir dir;
  writeBytes(dir.path() / "sub" / "f.txt", "0123456789");
  // The root is resolved first because a temporary directory may itself be reached through a link.
  const fs::path root = fs::canonical(dir.path());
  const auto head = platform::readContained(root, fs::path("sub") / "f.txt", 4, {});
  ASSERT_TRUE(head) << head.error().message;
  EXPECT_TRUE(head->exists);
  // The size is that of the whole file, 10 bytes, even though the limit of 4 cuts the head to
  // "0123".
  EXPECT_EQ(head->size, 10u);
  EXPECT_EQ(head->head, "0123");
  // A ".." that stays below the root is accepted, and a limit above the file's size returns all of
  // it.
  const auto whole = platform::readContained(root, fs::path("sub") / ".." / "sub" / "f.txt", 100, {});
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_EQ(whole->head, "0123456789");

  // A missing file is a successful read with exists false, even when its parent directories are
  // missing too; that is how a new file is told from a failed read.
  for (const fs::path& missing : {fs::path("none.txt"), fs::path("no") / "such" / "dir.txt"}) {
    const auto nothing = platform::readContained(root, missing, 100, {});
    ASSERT_TRUE(nothing) << nothing.error().message;
    EXPECT_FALSE(nothing->exists) << missing;
  }
  EXPECT_FALSE(platform::readContained(root, fs::path("..") / "elsewhere.txt", 100, {}));
  EXPECT_FALSE(platform::readContained(root, "sub", 100, {}));
  // The same file was read above with an empty list; naming its full path in the last argument
  // makes the read fail.
  EXPECT_FALSE(platform::readContained(root, fs::path("sub") / "f.txt", 100, {root / "sub" / "f.txt"}));
}

}  // namespace
}  // namespace tolvo
