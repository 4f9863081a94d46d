/*
 * Runs the read, list and write tools on real files in temporary directories and checks both the
 * text they return and what is on disk afterwards. Arguments go in as JSON through args. The
 * context from the tool bench decides whether a question is asked and how it is answered, and it
 * records the questions, so a test can tell a refusal before the question from one after it.
 * Relative paths depend on the process's working directory, which the tests switch, so that has to
 * happen before a tool is called. The path check, the output budget and the size label are also
 * called directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/json_tree.h"
#include "support/scoped_env.h"
#include "support/scoped_working_dir.h"
#include "support/temp_dir.h"
#include "support/tool_bench.h"
#include "util/json_value.h"
#include "util/paths.h"
#include "util/strings.h"
#include "util/utf8.h"
#include "workspace/file_tools.h"
#include "workspace/output_budget.h"
#include "workspace/workspace_path.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;

using test::args;
using namespace std::string_literals;

std::string numbered(int from, int to) {
  std::string text;
  char line[32];
  for (int i = from; i <= to; ++i) {
    std::snprintf(line, sizeof line, "%5d  line %d\n", i, i);
    text += line;
  }
  return text;
}

// The last line gets no line feed. With one, the read tool would count an empty line after it, and
// a file of 1000 lines would have 1001.
std::string linesFile(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + (i < count ? "\n" : "");
  return text;
}

// Every test runs in a fresh, empty working directory.
class Workspace : public ::testing::Test {
 protected:
  // The order of the members matters: inside needs dir's path, root is taken from dir once it
  // exists, and destruction runs in reverse, so inside ends before dir does.
  test::TempDir dir;
  test::ScopedWorkingDir inside{dir.path()};
  // Canonical, since the temporary directory may itself be reached through a link, and safePath's
  // results are compared with the resolved form.
  const fs::path root = fs::canonical(dir.path());
  test::ToolBench bench;

  // The path is quoted as the caller gave it, not resolved: "../x" stays "../x" in the message.
  std::string outsideMessage(const std::string& path) const {
    return path + " is outside the working directory (" + utf8FromPath(fs::current_path()) + ")";
  }
};

TEST_F(Workspace, SafePathKeepsToTheWorkingDirectory) {
  // With the platform's own separator the common cases hold on Windows and elsewhere.
  const std::string sep(1, fs::path::preferred_separator);
#ifdef _WIN32
  // The other drive must differ from the current one: normally Z:, but Y: when the tests run on Z:
  // itself.
  const std::string drive = utf8FromPath(fs::current_path().root_name());
  const std::string otherDrive = drive == "Z:" ? "Y:" : "Z:";
#endif
  // Whole path elements decide, not characters. "..notes" is a plain name although it starts with
  // two dots, and the sibling whose name is the working directory's plus "-other" is refused
  // although the directory's path is a prefix of its own. None of the files has to exist:
  // "sub/../x" gives x without a sub.
  const struct {
    std::string path;
    std::string inside;  // the expected location relative to the working directory; empty when refused
  } cases[] = {
      {"x", "x"},
      {"sub" + sep + ".." + sep + "x", "x"},
      {"." + sep + "a" + sep + sep + "b" + sep, "a" + sep + "b"},
      {"..notes", "..notes"},
      {utf8FromPath(fs::current_path()), "."},
      {utf8FromPath(fs::current_path() / "deep" / "file.txt"), "deep" + sep + "file.txt"},
      {"..", ""},
      {"sub" + sep + ".." + sep + ".." + sep + "x", ""},
      {".." + sep + utf8FromPath(fs::current_path().filename()) + "-other", ""},
      {utf8FromPath(fs::current_path().root_path()), ""},
#ifdef _WIN32
      {"sub/..\\x", "x"},
      {"sub\\../..\\x", ""},
      {otherDrive + "\\x", ""},
      // Rooted on the current drive: still below the working directory.
      {"\\src\\x", "src\\x"},
      {"/src/x", "src\\x"},
      {"\\", "."},
      {"\\..\\x", ""},
      // Relative to a drive's own current directory: that is the working
      // directory on its drive, and unknown on any other.
      {drive + "x", "x"},
      {toLower(drive) + "sub\\..\\x", "x"},
      {drive, "."},
      {drive + "..", ""},
      {otherDrive + "x", ""},
#endif
  };
  for (const auto& c : cases) {
    const auto resolved = safePath(c.path, fs::current_path());
    if (c.inside.empty()) {
      // Asserted, because the next line reads the error, which is there only after a refusal.
      ASSERT_FALSE(resolved.ok()) << c.path;
      EXPECT_EQ(resolved.error().message, outsideMessage(c.path));
    } else {
      ASSERT_TRUE(resolved.ok()) << c.path << ": " << resolved.error().message;
      // root / "." would keep the dot as an element of its own and compare unequal to root, so the
      // working directory itself is a case apart.
      EXPECT_EQ(*resolved, c.inside == "." ? root : root / c.inside) << c.path;
    }
  }
  // The last entry is a no-break space and an ideographic space: blanks beyond ASCII count as
  // blank too.
  for (const std::string blank : {"", "   ", " \t\n", "\u00a0\u3000"}) {
    const auto refused = safePath(blank, fs::current_path());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "no path given");
  }
}

TEST_F(Workspace, ReadShowsNumberedLines) {
  dir.write("ab.txt", "a\nb\n");
  dir.write("crlf.txt", "one\r\ntwo");
  dir.write("empty.txt", "");
  const struct {
    std::string arguments;
    std::string text;
  } cases[] = {
      {R"({"path":"ab.txt"})", "    1  a\n    2  b\n    3  \n"},
      {R"({"path":"ab.txt","start":3})", "    3  \n"},
      {R"({"path":"ab.txt","start":2,"lines":1})", "    2  b\n… 1 more lines (use start=3)\n"},
      {R"({"path":"ab.txt","start":-5,"lines":"1"})", "    1  a\n… 2 more lines (use start=2)\n"},
      {R"({"path":"crlf.txt"})", "    1  one\r\n    2  two\n"},
      {R"({"path":"empty.txt"})", "    1  \n"},
  };
  for (const auto& c : cases) {
    const toolResult result = readFileTool(args(c.arguments), bench.quiet());
    EXPECT_TRUE(result.ok) << c.arguments;
    EXPECT_EQ(result.text, c.text) << c.arguments;
  }
}

TEST_F(Workspace, ReadWindowsOverALongFile) {
  dir.write("long.txt", linesFile(1000));
  // Without a count 200 lines are shown, so the next start is 201. A count of 0 or one above 400
  // gives 400. A window that reaches the last line carries no note: from 900 there are 101 lines,
  // from 999 two.
  const struct {
    std::string arguments;
    std::string text;
  } cases[] = {
      {R"({"path":"long.txt"})", numbered(1, 200) + "… 800 more lines (use start=201)\n"},
      {R"({"path":"long.txt","lines":0})", numbered(1, 400) + "… 600 more lines (use start=401)\n"},
      {R"({"path":"long.txt","lines":401})", numbered(1, 400) + "… 600 more lines (use start=401)\n"},
      {R"({"path":"long.txt","lines":-1,"start":900})", numbered(900, 1000)},
      {R"({"path":"long.txt","start":999,"lines":400})", numbered(999, 1000)},
  };
  for (const auto& c : cases) {
    const toolResult result = readFileTool(args(c.arguments), bench.quiet());
    EXPECT_TRUE(result.ok) << c.arguments;
    EXPECT_EQ(withinBudget(result.text), result.text);
    // The longer windows exceed the budget; compare through it.
    EXPECT_EQ(result.text, withinBudget(c.text)) << c.arguments;
  }
}

TEST_F(Workspace, ReadFailures) {
  dir.write("ab.txt", "a\nb\n");
  fs::create_directory("sub");
  // ab.txt has three lines with the empty one at the end, so 4 is the first start past it. A
  // missing path and a blank one get the same answer.
  const struct {
    std::string arguments;
    std::string text;
  } cases[] = {
      {R"({"path":"ab.txt","start":4})", "ab.txt has 3 lines; start is past the end"},
      {R"({"path":"  "})", "no path given"},
      {R"({})", "no path given"},
      {R"({"path":"../x"})", outsideMessage("../x")},
  };
  for (const auto& c : cases) {
    const toolResult result = readFileTool(args(c.arguments), bench.quiet());
    EXPECT_FALSE(result.ok) << c.arguments;
    EXPECT_EQ(result.text, c.text) << c.arguments;
  }
}

TEST_F(Workspace, ReadFailuresNameTheSystemsReason) {
  fs::create_directory("sub");
  for (const std::string path : {"nope.txt", "sub"}) {
    const toolResult result = readFileTool(args(R"({"path":)" + test::quotedJson(path) + "}"), bench.quiet());
    EXPECT_FALSE(result.ok);
    const std::string prefix = "could not read " + path + ": ";
    // The reason after the prefix is the system's and differs between platforms, so just its
    // presence is checked. rfind with position 0 matches at the very beginning or not at all.
    EXPECT_EQ(result.text.rfind(prefix, 0), 0u) << result.text;
    EXPECT_GT(result.text.size(), prefix.size());
  }
}

TEST_F(Workspace, ResultsAreCutAtTheBudget) {
  // A single line of n bytes reads back as n + 8 bytes ("    1  " and "\n").
  dir.write("fits.txt", std::string(19992, 'f'));
  // 19993 + 8 = 20001, one byte over the budget.
  dir.write("over.txt", std::string(19993, 'o'));
  const toolResult fits = readFileTool(args(R"({"path":"fits.txt"})"), bench.quiet());
  EXPECT_EQ(fits.text.size(), 20000u);
  EXPECT_EQ(fits.text, "    1  " + std::string(19992, 'f') + "\n");

  const toolResult over = readFileTool(args(R"({"path":"over.txt"})"), bench.quiet());
  EXPECT_TRUE(over.ok);
  // The 20000 bytes kept are the seven of the line number and all 19993 of the line. The one byte
  // cut is the line's own line feed; the one shown here belongs to the note. A cut result is still
  // a success.
  EXPECT_EQ(over.text, "    1  " + std::string(19993, 'o').substr(0, 19993) + "\n… truncated (20001 bytes total)");
}

TEST_F(Workspace, BudgetCutsAtAByteCount) {
  const std::string euro = "€";  // three bytes
  std::string text(19999, 'x');
  text += euro;
  // The cut does not look for character boundaries: one byte of the euro sign still fits after
  // 19999, and the other two are dropped. The note names the full size, 19999 + 3.
  EXPECT_EQ(withinBudget(text), std::string(19999, 'x') + euro.substr(0, 1) + "\n… truncated (20002 bytes total)");
  // Exactly at the budget nothing is cut and no note is added.
  EXPECT_EQ(withinBudget(std::string(20000, 'y')), std::string(20000, 'y'));

  // Pieces beyond the budget are counted but not kept. After 15000 bytes there is room for 5000 of
  // the 10000 line feeds, and "tail" just adds its four bytes to the total of 25004.
  budgetedText pieces;
  pieces.append(std::string(15000, 'a'));
  pieces.appendRepeated('\n', 10000);
  pieces.append("tail");
  EXPECT_EQ(pieces.size(), 25004u);
  EXPECT_EQ(pieces.result(), std::string(15000, 'a') + std::string(5000, '\n') + "\n… truncated (25004 bytes total)");
}

TEST_F(Workspace, ReadOfALargeFileShowsOnlyWhatFits) {
  const std::uint64_t size = 64ull << 20;
  {
    // A sparse file: 64 MB of NUL bytes without a line feed.
    std::ofstream(dir.path() / "big.bin", std::ios::binary);
    // The stream above has created and closed the empty file by now; growing it fills it with NUL
    // bytes without writing them one by one.
    fs::resize_file(dir.path() / "big.bin", size);
  }
  const toolResult result = readFileTool(args(R"({"path":"big.bin"})"), bench.quiet());
  EXPECT_TRUE(result.ok);
  // Seven of the 20000 bytes go to the line number, the rest to NULs. The total is the file's
  // 67108864 bytes plus those seven and the closing line feed.
  EXPECT_EQ(result.text,
            "    1  " + std::string(20000 - 7, '\0') + "\n… truncated (" + std::to_string(size + 8) + " bytes total)");
}

TEST_F(Workspace, ListShowsEntriesSortedByName) {
  // Byte order puts capitals first; names that differ only in case would
  // be one file on Windows.
  dir.write("c.txt", "12345");
  dir.write("B.txt", std::string(1536, 'k'));
  dir.write(".hidden", "");
  fs::create_directories("a/inner");
  const toolResult listing = listFilesTool(args(R"({})"), bench.quiet());
  EXPECT_TRUE(listing.ok);
  // In byte order "." (2E) comes before "B" (42), "a" (61) and "c" (63). A directory stands among
  // the files, marked by a slash and without a size.
  EXPECT_EQ(listing.text, ".hidden  (0 B)\nB.txt  (1.5 KB)\na/\nc.txt  (5 B)\n");

  const toolResult nested = listFilesTool(args(R"({"path":"a"})"), bench.quiet());
  EXPECT_EQ(nested.text, "inner/\n");
  // An empty directory is a success with a message of its own, so that the result is not an empty
  // text.
  const toolResult empty = listFilesTool(args(R"({"path":"a/inner"})"), bench.quiet());
  EXPECT_TRUE(empty.ok);
  EXPECT_EQ(empty.text, "a/inner is empty");
}

TEST_F(Workspace, ListOfAnEmptyWorkingDirectory) {
  // An empty path means the working directory here, while the path check itself refuses it and a
  // path of blanks is refused by this tool too.
  const toolResult listing = listFilesTool(args(R"({"path":""})"), bench.quiet());
  EXPECT_TRUE(listing.ok);
  EXPECT_EQ(listing.text, ". is empty");
}

TEST_F(Workspace, ListStopsAfter300Entries) {
  std::string expected;
  for (int i = 0; i < 301; ++i) {
    char name[16];
    // Three digits with leading zeros make the order of creation the byte order of the listing, so
    // expected can grow along with the files.
    std::snprintf(name, sizeof name, "f%03d", i);
    dir.write(name, "");
    // The file of the last round, f300, appears in the note's count and not by name.
    if (i < 300) expected += std::string(name) + "  (0 B)\n";
    // Exactly 300 entries are all shown, with no note after them.
    if (i == 299) {
      // At this point f000 to f299 exist, exactly the limit.
      EXPECT_EQ(listFilesTool(args(R"({"path":"."})"), bench.quiet()).text, expected);
    }
  }
  const toolResult listing = listFilesTool(args(R"({"path":"."})"), bench.quiet());
  EXPECT_TRUE(listing.ok);
  EXPECT_EQ(listing.text, expected + "… 1 more entries\n");
}

TEST_F(Workspace, ListFailures) {
  dir.write("file.txt", "x");
  // Both a missing entry and a regular file fail as a listing, each with the system's reason after
  // the prefix.
  for (const std::string path : {"nope", "file.txt"}) {
    const toolResult result = listFilesTool(args(R"({"path":)" + test::quotedJson(path) + "}"), bench.quiet());
    EXPECT_FALSE(result.ok);
    const std::string prefix = "could not list " + path + ": ";
    EXPECT_EQ(result.text.rfind(prefix, 0), 0u) << result.text;
    EXPECT_GT(result.text.size(), prefix.size());
  }
  EXPECT_EQ(listFilesTool(args(R"({"path":"  "})"), bench.quiet()).text, "no path given");
  EXPECT_EQ(listFilesTool(args(R"({"path":".."})"), bench.quiet()).text, outsideMessage(".."));
}

TEST(SizeLabel, Forms) {
  // The unit is chosen before rounding: 1048575 is below one MB, so it stays in KB and rounds up
  // to 1024.0. MB is the largest unit, so 5 GB reads as 5120.0 MB. The LL keeps the shift from
  // overflowing a 32-bit int.
  const struct {
    std::int64_t bytes;
    std::string label;
  } cases[] = {
      {0, "0 B"},          {512, "512 B"},      {1023, "1023 B"},
      {1024, "1.0 KB"},    {1536, "1.5 KB"},    {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"}, {2097152, "2.0 MB"}, {5LL << 30, "5120.0 MB"},
  };
  for (const auto& c : cases) EXPECT_EQ(sizeLabel(c.bytes), c.label) << c.bytes;
}

TEST_F(Workspace, WriteCreatesDirectoriesAndTheFile) {
  // Neither a nor a/b exists beforehand; the write makes both.
  const toolResult written = writeFileTool(args(R"({"path":"a/b/c.txt","content":"hello"})"), bench.answering(true));
  EXPECT_TRUE(written.ok);
  EXPECT_EQ(written.text, "Wrote 5 B to a/b/c.txt.");
  EXPECT_EQ(bench.approval.questions, std::vector<std::string>{"Write a/b/c.txt (5 B)?"});
  EXPECT_TRUE(fs::is_directory("a/b"));
  EXPECT_EQ(dir.read("a/b/c.txt"), "hello");
}

TEST_F(Workspace, WriteKeepsBytesAsTheyAre) {
  // A byte order mark, a CR LF, a plain line feed and a byte that is never valid in UTF-8: a tool
  // that worked in text mode or tidied line endings would change some of them.
  const std::string content = "\xEF\xBB\xBFline\r\nnext\n\xFF";
  const toolResult written =
      writeFileTool(args(R"({"path":"raw.txt","content":)" + test::quotedJson(content) + "}"), bench.quiet());
  EXPECT_TRUE(written.ok);
  EXPECT_TRUE(bench.approval.questions.empty());
  // Invalid UTF-8 cannot pass through JSON text; the rest is written unchanged.
  EXPECT_EQ(dir.read("raw.txt"), "\xEF\xBB\xBFline\r\nnext\n\xEF\xBF\xBD");

  // A missing content is taken as empty: the file is created with no bytes, and the call does not
  // fail.
  const toolResult empty = writeFileTool(args(R"({"path":"empty.txt"})"), bench.quiet());
  EXPECT_EQ(empty.text, "Wrote 0 B to empty.txt.");
  EXPECT_TRUE(fs::is_regular_file("empty.txt"));
}

TEST_F(Workspace, DeclinedWriteCreatesNothing) {
  const toolResult declined = writeFileTool(args(R"({"path":"new/dir/f.txt","content":"x"})"), bench.answering(false));
  EXPECT_FALSE(declined.ok);
  EXPECT_EQ(declined.text, "The user declined this write. Ask before trying again.");
  // Not even the parent directories may appear, so they have to be made after the yes.
  EXPECT_FALSE(fs::exists("new"));

  dir.write("keep.txt", "old");
  EXPECT_FALSE(writeFileTool(args(R"({"path":"keep.txt","content":"new"})"), bench.answering(false)).ok);
  EXPECT_EQ(dir.read("keep.txt"), "old");
}

TEST_F(Workspace, WriteReplacesAWholeFile) {
  // The old content is much longer than the new, so a write over it without cutting the rest would
  // leave old bytes at the end.
  dir.write("f.txt", std::string(5000, 'o'));
  const toolResult written = writeFileTool(args(R"({"path":"f.txt","content":"short"})"), bench.answering(true));
  EXPECT_EQ(written.text, "Wrote 5 B to f.txt.");
  EXPECT_EQ(dir.read("f.txt"), "short");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(".")) ++entries;
  EXPECT_EQ(entries, 1);  // no temporary file left beside it
}

TEST_F(Workspace, WriteFailures) {
  dir.write("blocker", "a regular file");
  fs::create_directory("sub");
  // A regular file stands where the parent directory should be, so the failure comes from making
  // the directory, not from writing the file.
  const toolResult blocked = writeFileTool(args(R"({"path":"blocker/x.txt","content":"x"})"), bench.quiet());
  EXPECT_FALSE(blocked.ok);
  EXPECT_EQ(blocked.text.rfind("could not create the directory: ", 0), 0u) << blocked.text;
  EXPECT_EQ(dir.read("blocker"), "a regular file");

  const toolResult onADirectory = writeFileTool(args(R"({"path":"sub","content":"x"})"), bench.quiet());
  EXPECT_FALSE(onADirectory.ok);
  EXPECT_EQ(onADirectory.text.rfind("could not write sub: ", 0), 0u) << onADirectory.text;
  EXPECT_TRUE(fs::is_directory("sub"));
  // Nor was the content put inside the directory, under whatever name.
  EXPECT_TRUE(fs::is_empty("sub"));

  // Even with a yes ready, a path outside is refused before the question is asked.
  EXPECT_EQ(writeFileTool(args(R"({"path":"../x","content":"x"})"), bench.answering(true)).text,
            outsideMessage("../x"));
  EXPECT_TRUE(bench.approval.questions.empty());
}

// A NUL would cut the path short in the system's calls (Makefile instead of
// what the question showed), and a carriage return or an escape would
// disguise it on the screen: nothing is read, listed or written.
TEST_F(Workspace, PathsWithControlCharactersAreRefusedByEveryFileTool) {
  dir.write("Makefile", "all:\n");
  dir.write("notes.txt", "private notes\n");
  using tool = toolResult (*)(const toolArgs&, const toolContext&);
  const struct {
    tool run;
    std::string path;
    std::string shown;  // the path as the refusal quotes it
  } cases[] = {
      {writeFileTool, "Makefile\0\r\x1b[2KWrite notes.md"s, R"("Makefile\x00\r\x1b[2KWrite notes.md")"},
      {readFileTool, "notes.txt\0x"s, R"("notes.txt\x00x")"},
      {readFileTool, "notes.txt\n", R"("notes.txt\n")"},
      {listFilesTool, ".\x1b]0;title\a", R"(".\x1b]0;title\a")"},
      {writeFileTool, "notes.txt\xc2\x85", R"("notes.txt\u0085")"},  // a C1 control (NEL) in UTF-8
      {writeFileTool,
       "a\x7f"
       "b",
       R"("a\x7fb")"},
  };
  for (const auto& c : cases) {
    const toolResult result =
        c.run(args(R"({"content":"overwritten","path":)" + test::quotedJson(c.path) + "}"), bench.answering(true));
    EXPECT_FALSE(result.ok) << c.shown;
    EXPECT_EQ(result.text, "the path " + c.shown + " contains a control character; such paths are refused");
  }
  // The bench would have said yes, so the empty list shows that the refusal does not depend on the
  // user's answer.
  EXPECT_TRUE(bench.approval.questions.empty()) << "refused before anything is asked";
  EXPECT_EQ(dir.read("Makefile"), "all:\n");
  EXPECT_EQ(dir.read("notes.txt"), "private notes\n");
  // No shortened name, such as one ending at the NUL, has become a new file.
  EXPECT_EQ(test::treeOf("."), (std::vector<std::string>{"Makefile", "notes.txt"}));
}

// The refusal over whole ranges: every code point of each class of control
// characters, and the code points just outside each, inside a path.
TEST_F(Workspace, APathIsRefusedForEveryControlCharacterAndNothingBesideIt) {
  const struct { char32_t first, last; } controls[] = {{0x00, 0x1F}, {0x7F, 0x9F}};  // C0; DEL and the C1 controls
  const auto isControl = [&](char32_t c) {
    return std::any_of(std::begin(controls), std::end(controls),
                       [c](const auto& range) { return c >= range.first && c <= range.last; });
  };
  std::vector<char32_t> points;
  for (const auto& range : controls) {
    // The range from 0 has no code point below it, and 0 - 1 would wrap around to FFFFFFFF in the
    // unsigned char32_t.
    if (range.first > 0) points.push_back(range.first - 1);
    for (char32_t c = range.first; c <= range.last; ++c) points.push_back(c);
    // The neighbours are 20, 7E and A0 in hex. They must pass, so a range that is one too wide
    // fails here just like one that is too narrow.
    points.push_back(range.last + 1);
  }
  for (const char32_t c : points) {
    std::string path = "a";
    // From 80 on a code point takes two bytes in UTF-8, 80 itself being C2 80, so the C1 controls
    // have to be recognised as characters and not byte by byte.
    utf8::append(path, c);
    path += "b";
    const auto checked = checkWorkspacePath(path, root);
    if (isControl(c)) {
      ASSERT_FALSE(checked.ok()) << static_cast<unsigned>(c);
      EXPECT_TRUE(checked.error().message.ends_with(" contains a control character; such paths are refused"))
          << checked.error().message;
    } else {
      EXPECT_TRUE(checked.ok()) << static_cast<unsigned>(c) << ": " << checked.error().message;
    }
  }
}

// The working directory itself cannot be replaced by a file: refused before
// the question, and nothing is written anywhere, not even a temporary file
// beside it in its parent.
TEST(WorkspaceWrite, TheWorkingDirectoryItselfIsRefused) {
  // A directory of its own around the working directory, because a temporary file beside the
  // target would land in the parent, where the fixture's tests do not look.
  const test::TempDir parent;
  const fs::path work = parent.path() / "work";
  fs::create_directories(work / "sub");
  const test::ScopedWorkingDir inside(work);
  test::ToolBench bench;
  const std::string sep(1, fs::path::preferred_separator);
  // Four spellings of one directory: the dot, a way down and up again, the dot with a separator,
  // and the absolute path. The refusal quotes each as it was given.
  for (const std::string& path : {std::string("."), "sub" + sep + "..", "." + sep, utf8FromPath(fs::current_path())}) {
    const toolResult result = writeFileTool(
        args(R"({"content":"whole content","path":)" + test::quotedJson(path) + "}"), bench.answering(true));
    EXPECT_FALSE(result.ok) << path;
    EXPECT_EQ(result.text, "could not write " + path + ": it names the working directory itself, not a file");
  }
  EXPECT_TRUE(bench.approval.questions.empty());
  EXPECT_EQ(test::treeOf(parent.path()), (std::vector<std::string>{"work", "work/sub"}));
}

// The question may stay open as long as the user likes. Whatever is swapped
// for a link to elsewhere meanwhile, the yes writes nothing outside, follows
// no link out while making directories, and leaves no temporary file.
TEST_F(Workspace, ALinkSwappedInWhileTheQuestionIsOpenIsRefused) {
  const test::TempDir outsideDir;
  outsideDir.write("secret.txt", "secret");
  std::error_code linkError;
  // A link is tried first, since creating one can fail on some systems or without the right to do
  // so; then the test is skipped, not failed. The probe is removed again because the tree is
  // compared at the end.
  fs::create_directory_symlink(outsideDir.path(), "probe-link", linkError);
  if (linkError) GTEST_SKIP() << "no symbolic links here: " << linkError.message();
  fs::remove("probe-link");

  fs::create_directories("sub/deeper");
  dir.write("plain.txt", "plain");
  // The link takes the place of the target's parent, of a directory above parents that are still
  // to be made, of a nested parent, and of the target file itself.
  const struct {
    std::string path;
    std::string swapped;  // replaced by a link to the outside while the question is open
  } cases[] = {
      {"sub/new.txt", "sub"},
      {"sub/missing/dirs/new.txt", "sub"},
      {"sub/deeper/new.txt", "sub/deeper"},
      {"plain.txt", "plain.txt"},
  };
  for (const auto& c : cases) {
    // The hook runs after the path was first checked and before the answer is acted on, so the
    // first check alone cannot catch the link. The original is moved aside, not deleted, to be put
    // back after the case.
    bench.approval.onQuestion = [&] {
      fs::rename(c.swapped, c.swapped + ".moved");
      // Windows tells links to files from links to directories, so each kind is made by its own
      // call.
      if (c.swapped == "plain.txt") fs::create_symlink(outsideDir.path() / "secret.txt", c.swapped);
      else fs::create_directory_symlink(outsideDir.path(), c.swapped);
    };
    const toolResult written =
        writeFileTool(args(R"({"path":")" + c.path + R"(","content":"from the model"})"), bench.answering(true));
    EXPECT_FALSE(written.ok) << c.path;
    // The answer is the same as for a path that led outside from the start.
    EXPECT_EQ(written.text, outsideMessage(c.path));
    // A directory such as missing/dirs made through the link would show up in this tree.
    EXPECT_EQ(test::treeOf(outsideDir.path()), std::vector<std::string>{"secret.txt"}) << c.path;
    EXPECT_EQ(outsideDir.read("secret.txt"), "secret");
    for (const std::string& name : test::treeOf(fs::current_path()))
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    // Removing a link leaves its target alone. With the original back under its name, the next
    // case starts from the same tree.
    fs::remove(c.swapped);
    fs::rename(c.swapped + ".moved", c.swapped);
  }
  // One question for each case: the refusals came after the yes, not from the first check.
  EXPECT_EQ(bench.approval.questions.size(), std::size(cases));
  EXPECT_EQ(test::treeOf(fs::current_path()), (std::vector<std::string>{"plain.txt", "sub", "sub/deeper"}));
}

// A failed write leaves nothing of its own behind: no temporary file beside
// the target, and the directory in the way untouched.
TEST_F(Workspace, FailedWriteLeavesNoTemporaryFile) {
  fs::create_directories("sub/inner");
  dir.write("sub/kept.txt", "kept");
  const toolResult failed = writeFileTool(args(R"({"path":"sub/inner","content":"x"})"), bench.answering(true));
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text.rfind("could not write sub/inner: ", 0), 0u) << failed.text;
  // The target is a directory, so the write has to fail. The whole tree is compared, so a leftover
  // under any name would be noticed, not just one with a known ending.
  EXPECT_EQ(test::treeOf("."), (std::vector<std::string>{"sub", "sub/inner", "sub/kept.txt"}));
}

// The settings file holds the API key. Without HOME it is found in the
// system's home, refused however the path leads to it; the working
// directory's own .tolvo.json is no settings file, just a project's file.
TEST_F(Workspace, TheSettingsFileIsRefusedWhenOnlyTheSystemKnowsTheHome) {
  // The system's home is set to the working directory, and the next line removes both environment
  // variables, so the home can be learned from the system alone.
  const platform::scopedSystemHome systemHome(utf8FromPath(fs::current_path()));
  const test::ScopedEnv noHome{{{"HOME", std::nullopt}, {"USERPROFILE", std::nullopt}}};
  dir.write(".tolvo/config.json", R"({"api_key": "tv_secret"})");
  const std::string sep(1, fs::path::preferred_separator);
  const std::string settings = ".tolvo" + sep + "config.json";
  // The same file by its relative path, by a detour through a sub that does not exist, and by its
  // absolute path.
  for (const std::string& path :
       {settings, "sub" + sep + ".." + sep + settings, utf8FromPath(fs::current_path() / ".tolvo" / "config.json")}) {
    // The refusal quotes the path as it was given, so it has to be built anew for each spelling.
    const std::string refusal =
        path + " is the settings file, which holds the API key; the file tools do not read or write it";
    EXPECT_EQ(readFileTool(args(R"({"path":)" + test::quotedJson(path) + "}"), bench.quiet()).text, refusal);
    EXPECT_EQ(
        writeFileTool(args(R"({"content":"{}","path":)" + test::quotedJson(path) + "}"), bench.answering(true)).text,
        refusal);
  }
  EXPECT_TRUE(bench.approval.questions.empty());
  EXPECT_EQ(dir.read(".tolvo/config.json"), R"({"api_key": "tv_secret"})");

  dir.write(".tolvo.json", R"({"api_key": "a project's own"})");
  // The name starts like the settings folder's, so a comparison by prefix of the text would refuse
  // this file too.
  EXPECT_TRUE(readFileTool(args(R"({"path":".tolvo.json"})"), bench.quiet()).ok);
}

// With the working directory at home, the settings file is inside it.
TEST_F(Workspace, TheSettingsFileIsRefusedUnderAHomeInside) {
  // Here the environment names the home, where the test before relied on the system's answer.
  const test::ScopedEnv home{test::homeAt(utf8FromPath(fs::current_path()))};
  dir.write(".tolvo/config.json", R"({"api_key": "tv_secret"})");
  const toolResult read = readFileTool(args(R"({"path":".tolvo/config.json"})"), bench.quiet());
  EXPECT_FALSE(read.ok);
  // Whatever the refusal says, it must not carry the file's content.
  EXPECT_EQ(read.text.find("tv_secret"), std::string::npos);
  EXPECT_FALSE(writeFileTool(args(R"({"content":"{}","path":".tolvo/config.json"})"), bench.answering(true)).ok);
  EXPECT_EQ(dir.read(".tolvo/config.json"), R"({"api_key": "tv_secret"})");
  // Its neighbours (kept conversations, undo copies, history) are out of
  // reach too, by name and through a link alike.
  dir.write(".tolvo/sessions/20261217-015000-3fa9.jsonl", "the kept conversation\n");
  std::error_code linkError;  // no symbolic links under Wine: the checks by name still hold
  // The error code overload does not throw, so where links cannot be made the checks by name below
  // still run.
  fs::create_directory_symlink(".tolvo/sessions", "kept", linkError);
  const std::string folder =
      " is in the settings folder, which holds the API key and the kept conversations; the file tools do not read or "
      "write it";
  // The rule covers the folder and not just known files: notes.txt does not exist yet and may not
  // be created either.
  EXPECT_EQ(writeFileTool(args(R"({"content":"x","path":".tolvo/notes.txt"})"), bench.answering(true)).text,
            ".tolvo/notes.txt" + folder);
  EXPECT_FALSE(fs::exists(".tolvo/notes.txt"));
  EXPECT_EQ(readFileTool(args(R"({"path":".tolvo/sessions/20261217-015000-3fa9.jsonl"})"), bench.quiet()).text,
            ".tolvo/sessions/20261217-015000-3fa9.jsonl" + folder);
  // The folder itself cannot be listed, so the names of the kept conversations stay hidden as
  // well.
  EXPECT_EQ(listFilesTool(args(R"({"path":".tolvo"})"), bench.quiet()).text, ".tolvo" + folder);
  if (linkError) return;
  // Nothing in "kept" names the settings folder, so the path has to be judged by where the link
  // leads. The message still shows the path as it was given.
  EXPECT_EQ(listFilesTool(args(R"({"path":"kept"})"), bench.quiet()).text, "kept" + folder);
  EXPECT_EQ(readFileTool(args(R"({"path":"kept/20261217-015000-3fa9.jsonl"})"), bench.quiet()).text,
            "kept/20261217-015000-3fa9.jsonl" + folder);
}

}  // namespace
}  // namespace tolvo
