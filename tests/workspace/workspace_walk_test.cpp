// The search walk's edges on every platform: the working directory's
// boundary, .git, the repository around the working directory.
#include "workspace/workspace_walk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/tool_bench.h"
#include "workspace/search_tools.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;

class Walk : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::ToolBench bench;

  // Runs the find tool with JSON arguments, taking workingDir as the boundary.
  toolResult find(const std::string& arguments, const fs::path& workingDir) {
    return findFilesTool(test::args(arguments), bench.context(false, workingDir));
  }
};

TEST_F(Walk, NeverLeavesTheWorkingDirectory) {
  dir.write("work/inside.txt", "x");
  dir.write("outside.txt", "x");
  const fs::path work = dir.path() / "work";
  // The generic form uses forward slashes, so the absolute path needs no escaping inside the JSON
  // string.
  for (const std::string& path :
       std::vector<std::string>{"..", "../outside.txt", "sub/../..", (dir.path() / "outside.txt").generic_string()}) {
    SCOPED_TRACE(path);
    const auto result = find(R"({"pattern":"*","path":")" + path + "\"}", work);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.text.find("outside the working directory"), std::string::npos) << result.text;
  }
  EXPECT_EQ(find(R"({"pattern":"*"})", work).text, "inside.txt\n");
  // No "sub" exists here, yet the path is accepted: what counts is where it ends up, not whether
  // it contains "..".
  EXPECT_EQ(find(R"({"pattern":"*","path":"sub/.."})", work).text, "inside.txt\n");
}

// The walk starts in project, below the repository's root. The outer .gitignore drops a.log and,
// relative to its own directory, generated/; info/exclude drops b.tmp. The inner "!keep.log"
// overrides the outer "*.log" and brings that file back.
TEST_F(Walk, TheRepositoryAroundTheWorkingDirectoryLendsItsRules) {
  dir.write(".git/HEAD", "ref: refs/heads/main\n");
  dir.write(".git/info/exclude", "*.tmp\n");
  dir.write(".gitignore", "*.log\nproject/generated/\n");
  dir.write("project/.gitignore", "!keep.log\n");
  dir.write("project/a.log", "");
  dir.write("project/keep.log", "");
  dir.write("project/b.tmp", "");
  dir.write("project/generated/c.txt", "");
  dir.write("project/src/d.txt", "");
  dir.write("project/src/.git", "gitdir: elsewhere\n");  // a worktree's .git is a file, and left out too
  const auto walked = walkWorkspace(dir.path() / "project", ".", false);
  ASSERT_TRUE(walked.ok());
  std::vector<std::string> paths;
  for (const walkedFile& file : walked->files) paths.push_back(file.path);
  // Paths are relative to the walk's root, and .gitignore itself is listed, so a leading dot alone
  // does not hide a file.
  EXPECT_EQ(paths, (std::vector<std::string>{".gitignore", "keep.log", "src/d.txt"}));
}

// A file or a missing path as the start is an error, not an empty list.
TEST_F(Walk, AStartThatIsNoDirectoryCannotBeListed) {
  dir.write("file.txt", "x");
  EXPECT_FALSE(walkWorkspace(dir.path(), "file.txt", false).ok());
  EXPECT_FALSE(walkWorkspace(dir.path(), "missing", false).ok());
}

}  // namespace
}  // namespace tolvo
