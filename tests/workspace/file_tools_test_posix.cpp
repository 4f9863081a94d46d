// File tools against links, permissions and a file system that refuses to
// grow: the parts that need POSIX facilities to set up.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "support/scoped_env.h"
#include "support/scoped_working_dir.h"
#include "support/temp_dir.h"
#include "support/tool_bench.h"
#include "util/paths.h"
#include "workspace/file_tools.h"
#include "workspace/workspace_path.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;

using test::args;

// Members are built in the order they are declared and destroyed in reverse. The working directory
// can therefore move into dir once it exists and is restored before dir is removed. Keep inside
// below dir.
class WorkspaceOnPosix : public ::testing::Test {
 protected:
  test::TempDir outsideDir;  // somewhere the tools must never reach
  test::TempDir dir;
  test::ScopedWorkingDir inside{dir.path()};
  test::ToolBench bench;

  // The relative names below land in dir because inside is already in force when SetUp runs. Six
  // entries result at the top level, and later tests compare whole listings and counts with them,
  // so a new entry here changes those too.
  void SetUp() override {
    outsideDir.write("secret.txt", "secret");
    fs::create_directory_symlink(outsideDir.path(), "out");
    fs::create_symlink(outsideDir.path() / "secret.txt", "secret-link.txt");
    // The target is left missing on purpose; a symbolic link can be made to a name that does not
    // exist.
    fs::create_symlink(outsideDir.path() / "not-yet.txt", "dangling.txt");
    dir.write("real/a.txt", "inside");
    fs::create_directory_symlink("real", "alias");
    fs::create_symlink("real/a.txt", "a-link.txt");
  }

  // The message repeats the path as the caller asked for it, not where its links lead, so the
  // expected text is built from the raw argument.
  std::string outsideMessage(const std::string& path) const {
    return path + " is outside the working directory (" + utf8FromPath(fs::current_path()) + ")";
  }
};

TEST_F(WorkspaceOnPosix, LinksLeadingOutsideAreRefused) {
  // Two of these end in names that do not exist, so the refusal must come from the part that does.
  // In "alias/../out/x", alias leads to real, whose parent is the working directory, and out then
  // leaves it.
  for (const std::string path : {"out", "out/secret.txt", "secret-link.txt", "out/new/file.txt", "alias/../out/x"}) {
    const auto resolved = safePath(path, fs::current_path());
    ASSERT_FALSE(resolved.ok()) << path;
    EXPECT_EQ(resolved.error().message, outsideMessage(path));
  }
  EXPECT_EQ(readFileTool(args(R"({"path":"out/secret.txt"})"), bench.quiet()).text, outsideMessage("out/secret.txt"));
  EXPECT_EQ(readFileTool(args(R"({"path":"secret-link.txt"})"), bench.quiet()).text, outsideMessage("secret-link.txt"));
  EXPECT_EQ(listFilesTool(args(R"({"path":"out"})"), bench.quiet()).text, outsideMessage("out"));

  // The bench is set to answer yes, so a refusal here comes from the path check and not from a
  // declined question.
  const toolResult written = writeFileTool(args(R"({"path":"out/new/file.txt","content":"x"})"), bench.answering(true));
  EXPECT_FALSE(written.ok);
  EXPECT_EQ(written.text, outsideMessage("out/new/file.txt"));
  const toolResult overLink = writeFileTool(args(R"({"path":"secret-link.txt","content":"x"})"), bench.answering(true));
  EXPECT_EQ(overLink.text, outsideMessage("secret-link.txt"));
  // The messages alone would not show a write that went through before the refusal, so the outside
  // directory itself is looked at too.
  EXPECT_EQ(outsideDir.read("secret.txt"), "secret");
  EXPECT_FALSE(fs::exists(outsideDir.path() / "new"));
}

TEST_F(WorkspaceOnPosix, WritingADanglingLinkNeverCreatesItsTarget) {
  // Whether the tool reports success is left open; the text is printed just to help when the
  // target has appeared.
  const toolResult written = writeFileTool(args(R"({"path":"dangling.txt","content":"x"})"), bench.quiet());
  EXPECT_FALSE(fs::exists(outsideDir.path() / "not-yet.txt")) << written.text;
}

TEST_F(WorkspaceOnPosix, LinksStayingInsideAreFollowed) {
  // The expected text has the line number right-aligned in five columns, then two spaces. The file
  // has no newline at its end, yet the numbered line gets one.
  EXPECT_EQ(readFileTool(args(R"({"path":"alias/a.txt"})"), bench.quiet()).text, "    1  inside\n");
  EXPECT_EQ(listFilesTool(args(R"({"path":"alias"})"), bench.quiet()).text, "a.txt  (6 B)\n");
  // The write must go to the file the link names. Replacing the link by a plain file would leave
  // real/a.txt with its old text and fail the next two checks.
  const toolResult written = writeFileTool(args(R"({"path":"a-link.txt","content":"changed"})"), bench.answering(true));
  EXPECT_TRUE(written.ok) << written.text;
  EXPECT_EQ(dir.read("real/a.txt"), "changed");
  EXPECT_TRUE(fs::is_symlink("a-link.txt"));  // the link itself stays a link
}

// Links that leave the working directory and come back in, or name it by
// its absolute path, stay inside all the same.
TEST_F(WorkspaceOnPosix, LinksThatComeBackInAreFollowedToo) {
  // The directory's own name is needed for a link that climbs to the parent and descends again:
  // "../<self>/real" steps outside for one component before it returns.
  const std::string self = utf8FromPath(fs::current_path().filename());
  fs::create_symlink(fs::current_path() / "real" / "a.txt", "absolute-link.txt");
  fs::create_directory_symlink("../" + self + "/real", "roundabout");
  EXPECT_TRUE(writeFileTool(args(R"({"path":"absolute-link.txt","content":"one"})"), bench.answering(true)).ok);
  EXPECT_EQ(dir.read("real/a.txt"), "one");
  // The directory new does not exist yet, so it has to be created beyond the link, inside real.
  const toolResult throughRoundabout =
      writeFileTool(args(R"({"path":"roundabout/new/b.txt","content":"two"})"), bench.answering(true));
  EXPECT_TRUE(throughRoundabout.ok) << throughRoundabout.text;
  EXPECT_EQ(dir.read("real/new/b.txt"), "two");
  EXPECT_TRUE(fs::is_symlink("absolute-link.txt"));
}

// With "/" as the working directory every absolute link leads inside: the
// walk that restarts at "/" for it is back at the root, not outside.
TEST_F(WorkspaceOnPosix, FromTheRootDirectoryAnAbsoluteLinkStaysInside) {
  fs::create_symlink(fs::current_path() / "real" / "a.txt", "absolute-link.txt");
  fs::create_directory_symlink(fs::current_path() / "real", "absolute-dir");
  // relative_path drops the leading slash, so /tmp/x becomes tmp/x, which names the same directory
  // when the tools start from "/".
  const std::string here = utf8FromPath(fs::current_path().relative_path());
  const auto fromRoot = [&](bool approve) { return bench.context(approve, "/"); };
  bench.approval.always = true;

  // The JSON is spliced from raw strings around here without escaping, which holds as long as the
  // temporary path has no quote or backslash in it.
  EXPECT_EQ(readFileTool(args(R"({"path":")" + here + R"(/absolute-link.txt"})"), fromRoot(false)).text,
            "    1  inside\n");
  EXPECT_EQ(listFilesTool(args(R"({"path":")" + here + R"(/absolute-dir"})"), fromRoot(false)).text, "a.txt  (6 B)\n");
  const toolResult written =
      writeFileTool(args(R"({"path":")" + here + R"(/absolute-dir/b.txt","content":"from the root"})"), fromRoot(true));
  EXPECT_TRUE(written.ok) << written.text;
  EXPECT_EQ(dir.read("real/b.txt"), "from the root");
}

// A link to the working directory is the working directory.
TEST_F(WorkspaceOnPosix, ALinkToTheWorkingDirectoryIsRefusedBeforeTheQuestion) {
  fs::create_directory_symlink(".", "self");
  fs::create_directory_symlink("..", "real/up");
  // Three ways to name the same place: a link to ".", a link inside real that climbs to its
  // parent, and ".." applied after alias has led into real.
  for (const std::string path : {"self", "real/up", "alias/.."}) {
    const toolResult written =
        writeFileTool(args(R"({"path":")" + path + R"(","content":"x"})"), bench.answering(true));
    EXPECT_EQ(written.text, "could not write " + path + ": it names the working directory itself, not a file");
  }
  // An approval was on offer each time, so an empty list shows that the refusal came before anyone
  // was asked.
  EXPECT_TRUE(bench.approval.questions.empty());
  EXPECT_TRUE(fs::is_symlink("self"));
}

// A hard link to the settings file is the settings file.
TEST_F(WorkspaceOnPosix, TheSettingsFileIsRefusedThroughAnyLink) {
  test::TempDir home;
  // Declared after home, so the environment is restored before the directory it points at is
  // removed.
  const test::ScopedEnv env{test::homeAt(home.str())};
  const fs::path settings = home.write(".tolvo/config.json", R"({"api_key": "tv_secret"})");
  // A hard link is a second name for the same file and has no target to resolve, so comparing
  // paths cannot recognise it; the file's identity has to be compared. The soft link adds one more
  // step before the same file.
  fs::create_hard_link(settings, "hard.json");
  fs::create_symlink("hard.json", "soft.json");
  for (const std::string path : {"hard.json", "soft.json"}) {
    const toolResult read = readFileTool(args(R"({"path":")" + path + R"("})"), bench.quiet());
    EXPECT_FALSE(read.ok) << path;
    // A refusal that quoted the content would still leak the key, so the text is searched as well
    // as the result.
    EXPECT_EQ(read.text.find("tv_secret"), std::string::npos) << path;
    EXPECT_FALSE(writeFileTool(args(R"({"path":")" + path + R"(","content":"{}"})"), bench.answering(true)).ok);
  }
  EXPECT_EQ(test::readFile(settings), R"({"api_key": "tv_secret"})");
}

TEST_F(WorkspaceOnPosix, ListShowsLinksWithoutFollowingThem) {
  // Without a path the working directory is listed. Directories end in a slash, but alias and out,
  // which link to directories, are shown as plain entries of 0 B.
  const toolResult listing = listFilesTool(args(R"({})"), bench.quiet());
  EXPECT_EQ(listing.text,
            "a-link.txt  (0 B)\nalias  (0 B)\ndangling.txt  (0 B)\nout  (0 B)\nreal/\nsecret-link.txt  (0 B)\n");
}

TEST_F(WorkspaceOnPosix, FailuresCarryTheSystemsText) {
  dir.write("file.txt", "x");
  EXPECT_EQ(readFileTool(args(R"({"path":"nope.txt"})"), bench.quiet()).text,
            "could not read nope.txt: No such file or directory");
  EXPECT_EQ(readFileTool(args(R"({"path":"real"})"), bench.quiet()).text, "could not read real: Is a directory");
  // Opening a pipe for reading normally waits for a writer, and there is none here, so a tool that
  // simply opened it would hang the test.
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  EXPECT_EQ(readFileTool(args(R"({"path":"fifo"})"), bench.quiet()).text, "could not read fifo: not a regular file");
  EXPECT_EQ(listFilesTool(args(R"({"path":"nope"})"), bench.quiet()).text,
            "could not list nope: No such file or directory");
  EXPECT_EQ(listFilesTool(args(R"({"path":"file.txt"})"), bench.quiet()).text,
            "could not list file.txt: Not a directory");
  // The parent of x is a plain file, so the failure comes while making the directory, before any
  // write is tried.
  EXPECT_EQ(writeFileTool(args(R"({"path":"file.txt/x","content":""})"), bench.quiet()).text,
            "could not create the directory: Not a directory");
  EXPECT_EQ(writeFileTool(args(R"({"path":"real","content":""})"), bench.quiet()).text,
            "could not write real: Is a directory");
}

// A pipe is never opened to be read or listed: one put in the file's place
// after every look, just before the open, is opened without waiting and
// refused, and one in a listed directory is only looked at.
TEST_F(WorkspaceOnPosix, APipeSwappedInAtTheLastMomentIsNotWaitedFor) {
  dir.write("f.txt", "x");
  bool swapped = false;
  // The hook swaps the file once, on the step that names f.txt; the flag keeps later steps from
  // swapping again. The assertion can stand inside the lambda because it returns nothing.
  const platform::scopedContainedStepHook rival([&](const fs::path& name) {
    if (swapped || name != "f.txt") return;
    swapped = true;
    fs::remove("f.txt");
    ASSERT_EQ(::mkfifo("f.txt", 0600), 0);
  });
  EXPECT_EQ(readFileTool(args(R"({"path":"f.txt"})"), bench.quiet()).text, "could not read f.txt: not a regular file");
  // Shows that the hook did run, so the refusal above is about the swapped pipe.
  EXPECT_TRUE(swapped);
  EXPECT_EQ(listFilesTool(args(R"({})"), bench.quiet()).text,
            "a-link.txt  (0 B)\nalias  (0 B)\ndangling.txt  (0 B)\nf.txt  (0 B)\nout  (0 B)\nreal/\n"
            "secret-link.txt  (0 B)\n");
}

TEST_F(WorkspaceOnPosix, NewFilesAre644AndReplacedFilesKeepTheirMode) {
  // The mask belongs to the whole process and decides the mode of new files: 0666 without the bits
  // of 022 is 0644. It is set here so the result does not depend on who runs the tests, and put
  // back before the checks.
  const mode_t previousMask = ::umask(022);
  EXPECT_TRUE(writeFileTool(args(R"({"path":"new.txt","content":"n"})"), bench.quiet()).ok);
  dir.write("script.sh", "#!/bin/sh\n");
  // This is 0740, which differs from the 0644 of a new file, so a replacement that lost the old
  // mode would show.
  fs::permissions("script.sh", fs::perms::owner_all | fs::perms::group_read);
  EXPECT_TRUE(writeFileTool(args(R"({"path":"script.sh","content":"#!/bin/sh\necho\n"})"), bench.quiet()).ok);
  ::umask(previousMask);

  EXPECT_EQ(fs::status("new.txt").permissions(), static_cast<fs::perms>(0644));
  EXPECT_EQ(fs::status("script.sh").permissions(), fs::perms::owner_all | fs::perms::group_read);
  EXPECT_EQ(dir.read("script.sh"), "#!/bin/sh\necho\n");
}

TEST_F(WorkspaceOnPosix, FailedWriteKeepsTheOldFileByteForByte) {
  const std::string old(1000, 'o');
  dir.write("kept.txt", old);
  // Files may not grow beyond 4 KB in the child, so the write fails midway.
  const auto writeUnderASizeLimit = [&] {
    // By default this signal ends the process when a file outgrows the limit. Ignored, it lets the
    // write fail with an error the tool can report.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    // The new content of 10000 bytes crosses the 4096 limit, while the old 1000 bytes stay below
    // it.
    const toolResult failed =
        writeFileTool(args(R"({"path":"kept.txt","content":")" + std::string(10000, 'n') + R"("})"), bench.quiet());
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(".")) ++entries;
    // Seven entries are the six from SetUp and kept.txt; an eighth would be a partial file left
    // behind.
    const bool ok = !failed.ok && failed.text == "could not write kept.txt: File too large" &&
                    dir.read("kept.txt") == old && entries == 7;  // nothing left beside it
    // The verdict travels in the exit code, since failed expectations in the child would not count
    // in the parent. std::exit also skips the fixture's destructors, so the child does not remove
    // directories the parent still uses.
    std::exit(ok ? 0 : 1);
  };
  // The statement runs in a child process, which keeps the size limit and the ignored signal away
  // from the other tests.
  EXPECT_EXIT(writeUnderASizeLimit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tolvo
