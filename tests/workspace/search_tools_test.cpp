// search_files and find_files over real trees: what they show, in which
// order, what they leave out and how they stay within their bounds.
#include "workspace/search_tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/tool_bench.h"
#include "workspace/output_budget.h"
#include "workspace/text_search.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;

// Real files are written into a temporary directory, then searched or listed through the tool
// functions, and the text that comes back is compared with what the tree should give. The two
// helpers parse the JSON arguments and run the tool with that directory as the working directory,
// so expected paths are relative to it. GoogleTest builds a new fixture for each test, so no tree
// or recorded question carries over. The files have to be written before the call, and most
// expected texts are spelled out in full, so order, line numbers and closing notes are checked
// together.
class SearchTools : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::ToolBench bench;

  toolResult search(const std::string& arguments) {
    return searchFilesTool(test::args(arguments), bench.context(true, dir.path()));
  }
  toolResult find(const std::string& arguments) {
    return findFilesTool(test::args(arguments), bench.context(true, dir.path()));
  }
};

// Run in the home directory, search and find read every kept conversation
// without a question: the settings folder is out of their reach, however
// the path leads there.
TEST_F(SearchTools, NeverLookIntoTheSettingsFolder) {
  // Home becomes the test directory, which makes the .tolvo below it the settings folder. The
  // variable has to stay set until the last search, so the object lives for the whole test.
  const test::ScopedEnv home{test::homeAt(dir.str())};
  dir.write(".tolvo/config.json", R"({"api_key": "tv_needle"})");
  dir.write(".tolvo/sessions/20261217-015000-3fa9.jsonl", "the needle of a kept conversation\n");
  dir.write("notes.txt", "a needle of the project\n");
  std::error_code linkError;  // no symbolic links under Wine: the checks by name still hold
  // Passing an error code keeps a failed link from throwing. The test then goes on without it, and
  // the loop below leaves out the one case that needs the link.
  std::filesystem::create_directory_symlink(dir.path() / ".tolvo", dir.path() / "kept", linkError);
  const toolResult searched = search(R"({"pattern":"needle"})");
  ASSERT_TRUE(searched.ok) << searched.text;
  // Comparing the whole text proves two things at once: nothing came from .tolvo itself, and
  // nothing came through the link "kept", which would have shown the same conversation under
  // another name.
  EXPECT_EQ(searched.text, "notes.txt:1: a needle of the project\n");
  const toolResult found = find(R"({"pattern":"**/*"})");
  ASSERT_TRUE(found.ok) << found.text;
  EXPECT_EQ(found.text.find(".tolvo"), std::string::npos) << found.text;
  EXPECT_EQ(found.text.find("config.json"), std::string::npos) << found.text;
  for (const char* inside : {R"({"pattern":"needle","path":".tolvo"})", R"({"pattern":"needle","path":"kept"})",
                             R"({"pattern":"needle","path":".tolvo/sessions"})"}) {
    if (linkError && std::string_view(inside).find("kept") != std::string_view::npos) continue;
    const toolResult refused = search(inside);
    // Naming the folder outright must fail, unlike naming a git-ignored folder, which is searched.
    // The refusal's own text must not quote the conversation either.
    EXPECT_FALSE(refused.ok) << inside;
    EXPECT_EQ(refused.text.find("kept conversation"), std::string::npos) << refused.text;
  }
}

TEST_F(SearchTools, ShowsMatchingLinesInPathAndLineOrder) {
  dir.write("b.txt", "needle one\nhay\nneedle two\n");
  dir.write("a/c.txt", "hay\nneedle three");
  dir.write("a.txt", "needle four\n");
  dir.write("hay.txt", "hay only\n");
  const auto result = search(R"({"pattern":"needle"})");
  ASSERT_TRUE(result.ok) << result.text;
  // The order is that of the bytes in the whole path: "a.txt" comes before "a/c.txt" because '.'
  // (0x2E) is below '/' (0x2F). The last line of a/c.txt has no newline in the file but gets one
  // in the output.
  EXPECT_EQ(result.text, "a.txt:1: needle four\na/c.txt:2: needle three\nb.txt:1: needle one\nb.txt:3: needle two\n");
  EXPECT_TRUE(bench.approval.questions.empty());
}

TEST_F(SearchTools, KeepsPathOrderAcrossManyDirectoriesSearchedAtOnce) {
  // Names where byte order and the order of a walk differ ("a-b" sorts
  // before "a/"), spread over enough directories that both searching
  // threads take some.
  std::vector<std::string> paths;
  // Five tops, four middles and four names make 80 files in 20 directories. In byte order '-' <
  // '.' < '/' < '0', so the tops sort as a-b/, a.b/, a/, a0/, b/, while sorting the bare directory
  // names would put "a" first.
  for (const std::string top : {"a", "a-b", "a.b", "a0", "b"})
    for (const std::string middle : {"", "x/", "x-y/", "x/y/"})
      for (const std::string name : {"f", "f-g", "f.h", "g"}) paths.push_back(top + "/" + middle + name);
  for (const std::string& path : paths) dir.write(path, "needle 1\nhay\nneedle 3\n");
  // std::string compares byte by byte, which is the order the search has to give. Sorting whole
  // paths here keeps the expectation independent of how the directories are walked.
  std::sort(paths.begin(), paths.end());
  std::string expected;
  for (const std::string& path : paths) expected += path + ":1: needle 1\n" + path + ":3: needle 3\n";
  const auto result = search(R"({"pattern":"needle"})");
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(result.text, expected);
}

// Enough files that every processor gets a thread, one directory larger
// than a worker's share of it, and files large enough that only a few are
// read at a time: the lines still come in path order, each file's whole.
TEST_F(SearchTools, KeepsPathOrderWithAThreadForEveryProcessor) {
  std::vector<std::string> paths;
  // Eleven directories of 40 files and one of 300 make 740, and the three large files below bring
  // the total to 743. Every file holds exactly one matching line, which the count of left-out
  // lines relies on.
  for (int d = 0; d < 12; ++d)
    for (int f = 0; f < (d == 5 ? 300 : 40); ++f)
      paths.push_back("d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt");
  for (const std::string& path : paths) dir.write(path, "needle " + path + "\n");
  const std::string large = "hay\n" + std::string(5u << 20, 'h') + "\nneedle at the end\n";
  for (const std::string name : {"d3/large-a.txt", "d3/large-b.txt", "d7/large-c.txt"}) {
    dir.write(name, large);
    paths.push_back(name);
  }
  std::sort(paths.begin(), paths.end());
  std::string expected;
  for (const std::string& path : paths)
    expected +=
        path + (path.find("large") != std::string::npos ? ":3: needle at the end\n" : ":1: needle " + path + "\n");
  // Only the lines that fit the output are shown; all must be the first.
  const auto result = search(R"({"pattern":"needle"})");
  ASSERT_TRUE(result.ok) << result.text;
  const std::size_t shown = result.text.find("… ");
  ASSERT_NE(shown, std::string::npos) << "more lines than the output holds";
  // The cut falls where the note begins, so the shown part must equal the same number of bytes
  // from the start of the full expected text. A line missing in the middle would shift the rest
  // and fail.
  EXPECT_EQ(result.text.substr(0, shown), expected.substr(0, shown));
  const auto shownLines = static_cast<std::size_t>(std::count(result.text.begin(), result.text.begin() + shown, '\n'));
  // With one match in a file, lines shown equal files shown, so one number serves for both counts.
  // If 700 lines were shown, the note would say 43 more matching lines in 43 files.
  const std::string left = std::to_string(paths.size() - shownLines);
  EXPECT_EQ(result.text.substr(shown), "… " + left + " more matching lines in " + left +
                                           " files left out; narrow the pattern, path or glob to see them\n");
}

TEST_F(SearchTools, PatternsCaseAndGlobs) {
  dir.write("src/x.h", "int Count;\n");
  dir.write("src/deep/y.h", "int count = 2;\r\n");
  dir.write("src/z.cpp", "count++;\n");
  dir.write("notes.md", "COUNT\n");
  struct searchCase {
    std::string arguments;
    std::string expected;
  };
  const std::vector<searchCase> cases = {
      {R"({"pattern":"count"})", "src/deep/y.h:1: int count = 2;\nsrc/z.cpp:1: count++;\n"},
      {R"({"pattern":"count","ignore_case":true})",
       "notes.md:1: COUNT\nsrc/deep/y.h:1: int count = 2;\nsrc/x.h:1: int Count;\nsrc/z.cpp:1: count++;\n"},
      {R"({"pattern":"^count\\+\\+;$"})", "src/z.cpp:1: count++;\n"},
      {R"({"pattern":"\\d+;$"})", "No matches for \\d+;$ in . (4 files searched).\n"},  // CR before the end
      {R"({"pattern":"\\d+;\\r?$"})", "src/deep/y.h:1: int count = 2;\n"},
      {R"({"pattern":"count","glob":"*.h"})", "src/deep/y.h:1: int count = 2;\n"},
      {R"({"pattern":"(?i)count","glob":"src/*.{h,cpp}"})", "src/x.h:1: int Count;\nsrc/z.cpp:1: count++;\n"},
      {R"({"pattern":"(?i)count","glob":"src/**/*.h"})", "src/deep/y.h:1: int count = 2;\nsrc/x.h:1: int Count;\n"},
      {R"({"pattern":"(?i)count","path":"src","glob":"deep/*"})", "src/deep/y.h:1: int count = 2;\n"},
      {R"({"pattern":"(?i)count","path":"src/x.h"})", "src/x.h:1: int Count;\n"},
      {R"({"pattern":"int\\s+count\\s*=\\s*\\d"})", "src/deep/y.h:1: int count = 2;\n"},
      {R"({"pattern":"absent"})", "No matches for absent in . (4 files searched).\n"},
  };
  for (const searchCase& c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto result = search(c.arguments);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.text, c.expected);
  }
}

TEST_F(SearchTools, RefusesWhatItCannotSearch) {
  dir.write("a.txt", "x\n");
  struct refusal {
    std::string arguments;
    std::string message;  // the start of the failure's text
  };
  // The doubled backslash is JSON's escape, so the pattern tried is (a)\1, a back-reference, which
  // the search does not support.
  const std::vector<refusal> cases = {
      {R"({"pattern":""})", "no pattern given"},
      {R"({"pattern":"(unclosed"})", "invalid regular expression: missing ): (unclosed"},
      {R"({"pattern":"(a)\\1"})", "invalid regular expression: "},
      {R"({"pattern":"x","path":".."})", ".. is outside the working directory"},
      {R"({"pattern":"x","path":"missing"})", "could not search missing: no such file or directory"},
      {R"({"pattern":"x","glob":"*.{h"})", "invalid glob *.{h: unbalanced braces"},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto result = search(c.arguments);
    EXPECT_FALSE(result.ok);
    // Only the start is compared, so a message may go on with further detail. A text shorter than
    // the expected start simply compares unequal.
    EXPECT_EQ(result.text.substr(0, c.message.size()), c.message) << result.text;
  }
}

TEST_F(SearchTools, ACatastrophicPatternAnswers) {
  dir.write("long.txt", std::string(200000, 'a') + "!\n" + std::string(5000, 'a') + "\n");
  const auto result = search(R"({"pattern":"(a+)+$"})");
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(result.text, "long.txt:2: " + std::string(maxMatchLineBytes, 'a') + " …\n");
}

TEST_F(SearchTools, LeavesOutIgnoredGitAndBinaryFiles) {
  // The later pattern wins, so "!keep.log" brings back a file that "*.log" had left out.
  dir.write(".gitignore", "*.log\nbuild/\n!keep.log\n");
  // An ignore file counts only from its own directory down: sub/secret.txt is left out while
  // secret.txt at the root is still found.
  dir.write("sub/.gitignore", "secret.txt\n");
  dir.write(".git/info/exclude", "excluded.txt\n");
  dir.write(".git/config", "match\n");
  dir.write("a.log", "match\n");
  dir.write("keep.log", "match\n");
  dir.write("build/out.txt", "match\n");
  dir.write("excluded.txt", "match\n");
  dir.write("sub/secret.txt", "match\n");
  dir.write("sub/open.txt", "match\n");
  dir.write("secret.txt", "match\n");
  // The length is given because a plain literal would end at the NUL: five letters, the NUL and
  // one more byte make 7. The file holds the word "match" and is still left out as binary.
  dir.write("image.bin", std::string("match\0\x01", 7));
  const auto result = search(R"({"pattern":"match"})");
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(result.text, "keep.log:1: match\nsecret.txt:1: match\nsub/open.txt:1: match\n");

  const auto found = find(R"({"pattern":"*"})");
  ASSERT_TRUE(found.ok) << found.text;
  for (const char* left : {"a.log", "build/", "excluded.txt", "sub/secret.txt", ".git/"})
    EXPECT_EQ(found.text.find(std::string("\n") + left), std::string::npos) << left << " in " << found.text;
  // A path that names an ignored place is searched: the model asked for it.
  EXPECT_EQ(search(R"({"pattern":"match","path":"build"})").text, "build/out.txt:1: match\n");
}

TEST_F(SearchTools, StaysWithinTheOutputBudgetAndCountsTheRest) {
  std::string lines;
  for (int i = 0; i < 1000; ++i) lines += "match " + std::to_string(i) + "\n";
  for (int f = 0; f < 10; ++f) dir.write("f" + std::to_string(f) + ".txt", lines);
  const auto result = search(R"({"pattern":"match"})");
  ASSERT_TRUE(result.ok);
  const std::size_t note = result.text.rfind("… ");
  ASSERT_NE(note, std::string::npos);
  // The budget bounds the matching lines that come before the note; the note itself may go past
  // it.
  EXPECT_LE(note, outputBudgetBytes);
  std::size_t shown = 0;
  // Each shown line, such as "f0.txt:1: match 0", holds ": match" once, so counting it counts
  // lines. The loop also ends when nothing more is found, since npos is larger than any position.
  for (std::size_t at = result.text.find(": match"); at < note; at = result.text.find(": match", at + 1)) ++shown;
  // The division rounds down, so a file shown in part still counts among those with lines left
  // out. With 1500 lines shown, the note says 8500 more in 10 - 1 = 9 files.
  EXPECT_EQ(result.text.substr(note), "… " + std::to_string(10000 - shown) + " more matching lines in " +
                                          std::to_string(10 - (shown / 1000)) +
                                          " files left out; narrow the pattern, path or glob to see them\n");
}

TEST_F(SearchTools, FindFilesListsNewestFirstWithinItsBound) {
  const auto now = fs::file_time_type::clock::now();
  dir.write("old_test.cpp", "");
  dir.write("src/new_test.cpp", "");
  dir.write("src/lib/mid_test.cpp", "");
  dir.write("src/other.cpp", "");
  // Times are set whole hours apart, against the order of writing, so the result depends neither
  // on how fast the files were made nor on the file system's time resolution.
  fs::last_write_time(dir.path() / "old_test.cpp", now - std::chrono::hours(3));
  fs::last_write_time(dir.path() / "src/lib/mid_test.cpp", now - std::chrono::hours(2));
  fs::last_write_time(dir.path() / "src/new_test.cpp", now - std::chrono::hours(1));
  EXPECT_EQ(find(R"({"pattern":"**/*_test.cpp"})").text, "src/new_test.cpp\nsrc/lib/mid_test.cpp\nold_test.cpp\n");
  EXPECT_EQ(find(R"({"pattern":"*_test.cpp","path":"src"})").text, "src/new_test.cpp\nsrc/lib/mid_test.cpp\n");
  // A single "*" does not cross a slash, so src/lib/mid_test.cpp must not appear.
  EXPECT_EQ(find(R"({"pattern":"src/*.cpp"})").text.find("lib"), std::string::npos);
  EXPECT_EQ(find(R"({"pattern":"*.h"})").text, "No file in . matches *.h\n");
  EXPECT_FALSE(find(R"({"pattern":""})").ok);

  // The loop runs up to and including maxFoundPaths, which makes exactly one file too many.
  for (std::size_t i = 0; i <= maxFoundPaths; ++i) dir.write("many/" + std::to_string(i) + ".txt", "");
  const auto many = find(R"({"pattern":"many/*.txt"})");
  ASSERT_TRUE(many.ok);
  // One line for each path within the bound, plus one for the note on the file left out.
  EXPECT_EQ(std::count(many.text.begin(), many.text.end(), '\n'), static_cast<long>(maxFoundPaths) + 1);
  EXPECT_TRUE(many.text.ends_with("\n… 1 more file\n")) << many.text.substr(many.text.size() - 40);
}

}  // namespace
}  // namespace tolvo
