// The search walk and links, pipes and the edge of the working directory.
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/other_user.h"
#include "support/temp_dir.h"
#include "support/tool_bench.h"
#include "workspace/search_tools.h"
#include "workspace/workspace_walk.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;

// Lists the paths found from start, relative to root, and records a test failure if the walk
// itself fails.
std::vector<std::string> walkedPaths(const fs::path& root, const fs::path& start = ".") {
  const auto walked = walkWorkspace(root, start, false);
  EXPECT_TRUE(walked.ok()) << walked.error().message;
  std::vector<std::string> paths;
  // The check above does not end the function, so a failed walk must not be dereferenced here; it
  // yields an empty list.
  if (walked)
    for (const walkedFile& file : walked->files) paths.push_back(file.path);
  return paths;
}

// dir is the tree being searched; elsewhere lies outside it and holds what links must not reach.
class WalkOnPosix : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::TempDir elsewhere;
  test::ToolBench bench;
};

// Of the links, only inner-file is taken. inner-dir stays inside as well, but following it would
// list real/file.txt a second time as inner-dir/file.txt.
TEST_F(WalkOnPosix, TakesLinksToFilesInsideAndNothingElse) {
  dir.write("real/file.txt", "match\n");
  elsewhere.write("secret.txt", "match\n");
  elsewhere.write("tree/deep.txt", "match\n");
  fs::create_symlink("real/file.txt", dir.path() / "inner-file");
  fs::create_directory_symlink("real", dir.path() / "inner-dir");
  fs::create_symlink(elsewhere.path() / "secret.txt", dir.path() / "outer-file");
  fs::create_directory_symlink(elsewhere.path() / "tree", dir.path() / "outer-dir");
  fs::create_symlink("missing", dir.path() / "dangling");
  fs::create_symlink("loop", dir.path() / "loop");
  // Opening a pipe for reading normally blocks until a writer appears, so a search that took this
  // entry could hang.
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);

  EXPECT_EQ(walkedPaths(dir.path()), (std::vector<std::string>{"inner-file", "real/file.txt"}));
  const auto result = searchFilesTool(test::args(R"({"pattern":"match"})"), bench.context(false, dir.path()));
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(result.text, "inner-file:1: match\nreal/file.txt:1: match\n");
  // Named outright, a link that leads out is still refused.
  for (const char* leaving : {"outer-file", "outer-dir"}) {
    const auto refused = searchFilesTool(test::args(std::string(R"({"pattern":"match","path":")") + leaving + "\"}"),
                                         bench.context(false, dir.path()));
    EXPECT_FALSE(refused.ok) << leaving;
    EXPECT_NE(refused.text.find("outside the working directory"), std::string::npos) << refused.text;
  }
}

TEST_F(WalkOnPosix, WhatChangesBetweenTheWalkAndTheReadIsJudgedAgain) {
  // The search opens each file in its directory's handle, some time after
  // the walk listed it; whatever is swapped in meanwhile must not lead out:
  // the directory the walk opened is the one searched, wherever it moves.
  elsewhere.write("secret.txt", "match secret\n");
  elsewhere.write("tree/b.txt", "match secret\n");
  struct swap {
    const char* what;
    const char* step;  // the entry whose opening is the moment of the swap
    int look;          // which opening of it
    std::function<void(const fs::path& root)> change;
    std::string found;
  };
  const fs::path outside = elsewhere.path();
  const auto linkOut = [&](const fs::path& root) {
    fs::rename(root / "gone", root / "moved");
    fs::create_directory_symlink(outside / "tree", root / "gone");
  };
  const std::vector<swap> swaps = {
      {"a file removed", "b.txt", 1, [](const fs::path& root) { fs::remove(root / "gone" / "b.txt"); },
       "keep/a.txt:1: match\n"},
      {"a file made a link that leads out", "b.txt", 1,
       [&](const fs::path& root) {
         fs::remove(root / "gone" / "b.txt");
         fs::create_symlink(outside / "secret.txt", root / "gone" / "b.txt");
       },
       "keep/a.txt:1: match\n"},
      {"a directory made a link that leads out", "gone", 1, linkOut, "keep/a.txt:1: match\n"},
      {"a directory made a link that leads out while its files are searched", "b.txt", 1, linkOut,
       "gone/b.txt:1: match\nkeep/a.txt:1: match\n"},
  };
  for (const swap& s : swaps) {
    SCOPED_TRACE(s.what);
    test::TempDir work;
    work.write("gone/b.txt", "match\n");
    work.write("keep/a.txt", "match\n");
    std::mutex mutex;
    int looks = 0;
    const platform::scopedContainedStepHook hook([&](const fs::path& name) {
      const std::lock_guard lock(mutex);  // both searching threads open entries
      if (name == s.step && ++looks == s.look) s.change(work.path());
    });
    const auto result = searchFilesTool(test::args(R"({"pattern":"match"})"), bench.context(false, work.path()));
    ASSERT_TRUE(result.ok) << result.text;
    EXPECT_EQ(result.text, s.found);
    EXPECT_GE(looks, s.look) << "the swap never happened";
  }
}

// Root reads every directory, so the walk runs as a user who is refused.
TEST_F(WalkOnPosix, AnUnreadableDirectoryIsPassedOver) {
  dir.write("open/a.txt", "x");
  dir.write("closed/b.txt", "x");
  dir.write("closed-file.txt", "x");
  test::handToUnprivilegedUser(dir.path());
  ASSERT_EQ(::chmod((dir.path() / "closed").c_str(), 0), 0);
  const auto walked = test::runWithoutRoot([&] {
    const auto result = walkWorkspace(dir.path(), ".", false);
    if (!result) return "failed: " + result.error().message;
    std::string paths;
    for (const walkedFile& file : result->files) paths += file.path + "\n";
    // The refusal is real: the closed directory cannot be listed here.
    if (DIR* listed = ::opendir((dir.path() / "closed").c_str())) {
      ::closedir(listed);
      paths += "closed could be listed\n";
    }
    return paths;
  });
  ::chmod((dir.path() / "closed").c_str(), 0700);
  ASSERT_TRUE(walked) << walked.error().message;
  EXPECT_EQ(*walked, "closed-file.txt\nopen/a.txt\n");
}

}  // namespace
}  // namespace tolvo
