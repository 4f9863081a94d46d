// A walk shared among threads finds exactly what a walk on one thread does:
// the same files in the same order, the same times, the same flags, on
// trees with nested ignore files, links, unreadable entries, deep nesting
// and the settings folder, and at the bound on the files.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/other_user.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "workspace/workspace_walk.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;

// What a walk gave, in one text that compares whole.
std::string described(const Result<walkResult>& walked) {
  // A failed walk becomes text too, so a shared walk that fails where the single one succeeds
  // shows up as an ordinary difference.
  if (!walked) return "failed: " + walked.error().message;
  std::string text;
  // Files are written in the order the walk gave them, so a different order makes a different
  // text. Without times the count is 0, and a file reads "a/f 0".
  for (const walkedFile& file : walked->files)
    text += file.path + " " + std::to_string(file.modified.time_since_epoch().count()) + "\n";
  // The flags get lines of their own, so a walk that was cut short never equals a complete one
  // that happens to hold the same files.
  if (walked->stoppedAtLimit) text += "(at the limit)\n";
  if (walked->stopped) text += "(stopped)\n";
  return text;
}

// The walk on one thread, and each way of sharing it out, give the same.
void expectSharedWalksAgree(const fs::path& root, const cancelContext& stop = {},
                            std::size_t maxFiles = maxWalkedFiles) {
  for (const bool withTimes : {false, true}) {
    // One thread sets the standard. It is walked anew for both settings of withTimes because the
    // times are part of the compared text.
    const std::string alone = described(walkWorkspace(root, ".", withTimes, stop, {1, 0, maxFiles}));
    for (const unsigned threads : {2u, 4u, 8u})
      for (const std::size_t directoriesAlone : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
        SCOPED_TRACE(std::to_string(threads) + " threads after " + std::to_string(directoriesAlone) +
                     " directories, times " + (withTimes ? "kept" : "left out"));
        EXPECT_EQ(described(walkWorkspace(root, ".", withTimes, stop, {threads, directoriesAlone, maxFiles})), alone);
      }
  }
}

std::string nested(std::size_t levels) {
  std::string path;
  // The path ends in a slash so that a file name can follow directly: nested(2) + "f" is "d/d/f".
  for (std::size_t i = 0; i < levels; ++i) path += "d/";
  return path;
}

class SharedWalk : public ::testing::Test {
 protected:
  test::TempDir dir;
};

TEST_F(SharedWalk, FindsWhatAWalkOnOneThreadFinds) {
  // Each case fills a root to be walked and, where it needs one, a second directory outside that
  // root for links to point at. The expected paths are written out by hand, in byte order.
  const struct {
    const char* name;
    std::function<void(const test::TempDir& root, const test::TempDir& outside)> make;
    std::vector<std::string> expected;  // the walk on one thread, paths only
  } trees[] = {
      {"nested ignore files",
       [](const test::TempDir& root, const test::TempDir&) {
         root.write(".git/HEAD", "ref: refs/heads/main\n");
         // This file applies to the whole tree, so x.tmp is left out in all five directories.
         root.write(".git/info/exclude", "*.tmp\n");
         root.write(".gitignore", "*.log\nbuild/\n");
         for (const std::string top : {"a", "b", "c", "d", "e"}) {
           // The nearer file overrides the root's "*.log" for keep.log, while drop.log stays
           // ignored. "inner/skip/" has a slash in its middle, so it is anchored to the directory
           // of this ignore file.
           root.write(top + "/.gitignore", "!keep.log\ninner/skip/\n");
           root.write(top + "/keep.log", "");
           root.write(top + "/drop.log", "");
           root.write(top + "/x.tmp", "");
           root.write(top + "/build/y.txt", "");
           // Here "*.txt" is followed by its exception, so z.txt stays and w.txt goes. Five files
           // remain in each top directory, which with the root's .gitignore gives 26 paths.
           root.write(top + "/inner/.gitignore", "*.txt\n!z.txt\n");
           root.write(top + "/inner/z.txt", "");
           root.write(top + "/inner/w.txt", "");
           root.write(top + "/inner/skip/v.c", "");
           root.write(top + "/inner/kept/u.c", "");
         }
       },
       {".gitignore", "a/.gitignore", "a/inner/.gitignore", "a/inner/kept/u.c", "a/inner/z.txt",
        "a/keep.log", "b/.gitignore", "b/inner/.gitignore", "b/inner/kept/u.c", "b/inner/z.txt",
        "b/keep.log", "c/.gitignore", "c/inner/.gitignore", "c/inner/kept/u.c", "c/inner/z.txt",
        "c/keep.log", "d/.gitignore", "d/inner/.gitignore", "d/inner/kept/u.c", "d/inner/z.txt",
        "d/keep.log", "e/.gitignore", "e/inner/.gitignore", "e/inner/kept/u.c", "e/inner/z.txt",
        "e/keep.log"}},
      {"links",
       [](const test::TempDir& root, const test::TempDir& outside) {
         outside.write("secret.txt", "");
         outside.write("tree/deep.txt", "");
         root.write("real/file.txt", "");
         root.write("real/more/file.txt", "");
         // A link to a file inside the root is listed under the link's own name, so real/file.txt
         // appears three times in effect: as itself, as inner-file and as real/more/up-file.
         fs::create_symlink("real/file.txt", root.path() / "inner-file");
         fs::create_symlink("../file.txt", root.path() / "real/more/up-file");
         // Links to directories are not entered, even when they stay inside the root. Following
         // "parent" below would lead back up into real again and again.
         fs::create_directory_symlink("real", root.path() / "inner-dir");
         fs::create_directory_symlink("..", root.path() / "real/more/parent");
         // Both links that lead out of the root must give nothing, neither the file itself nor
         // what lies in the linked directory.
         fs::create_symlink(outside.path() / "secret.txt", root.path() / "outer-file");
         fs::create_directory_symlink(outside.path() / "tree", root.path() / "real/outer-dir");
         fs::create_symlink("missing", root.path() / "dangling");
         // A link to itself can never be resolved. Like the dangling link and the pipe below, it
         // is passed over without making the walk fail.
         fs::create_symlink("loop", root.path() / "loop");
         ASSERT_EQ(::mkfifo((root.path() / "real/pipe").c_str(), 0600), 0);
       },
       {"inner-file", "real/file.txt", "real/more/file.txt", "real/more/up-file"}},
      {"deep nesting",
       [](const test::TempDir& root, const test::TempDir&) {
         // These three files sit just below, at and just past the bound: a file under maxWalkDepth
         // - 1 directories is still found, and one level more is not. The walk goes on after that
         // and still finds the shallow branches.
         root.write(nested(maxWalkDepth - 2) + "above.txt", "");
         root.write(nested(maxWalkDepth - 1) + "deepest.txt", "");
         root.write(nested(maxWalkDepth) + "too-deep.txt", "");
         root.write(nested(3) + "e/f.txt", "");
         root.write("side/g.txt", "");
       },
       {nested(maxWalkDepth - 2) + "above.txt", nested(maxWalkDepth - 1) + "deepest.txt", nested(3) + "e/f.txt",
        "side/g.txt"}},
      {"names whose walk order and byte order differ",
       [](const test::TempDir& root, const test::TempDir&) {
         // Both levels test the order: "a-b/" and "a.b/" come before "a/", and "x-y/" before "x/",
         // because '-' and '.' are below '/'.
         for (const std::string top : {"a", "a-b", "a.b", "a0"})
           for (const std::string middle : {"", "x/", "x-y/"}) root.write(top + "/" + middle + "f", "");
       },
       {"a-b/f", "a-b/x-y/f", "a-b/x/f", "a.b/f", "a.b/x-y/f", "a.b/x/f", "a/f", "a/x-y/f", "a/x/f", "a0/f", "a0/x-y/f",
        "a0/x/f"}},
      {"the settings folder",
       [](const test::TempDir& root, const test::TempDir&) {
         root.write(".tolvo/config.json", "{}");
         root.write(".tolvo/sessions/kept.jsonl", "");
         root.write("notes/a.txt", "");
         // The link gives the folder a second name inside a directory that is walked, so leaving
         // out the name .tolvo alone would not be enough.
         fs::create_directory_symlink(root.path() / ".tolvo", root.path() / "notes/kept");
       },
       {"notes/a.txt"}},
  };
  for (const auto& tree : trees) {
    SCOPED_TRACE(tree.name);
    test::TempDir root;
    test::TempDir outside;
    // Home is the root of the tree being walked, which is what makes .tolvo in the last case the
    // settings folder. It must stay set through the shared walks at the end of the loop.
    const test::ScopedEnv home{test::homeAt(root.str())};
    tree.make(root, outside);
    const auto alone = walkWorkspace(root.path(), ".", false, {}, {1, 0, maxWalkedFiles});
    ASSERT_TRUE(alone.ok()) << alone.error().message;
    std::vector<std::string> paths;
    for (const walkedFile& file : alone->files) paths.push_back(file.path);
    // The fixed list comes first: comparing walks only with each other would miss a mistake that
    // they share.
    EXPECT_EQ(paths, tree.expected);
    expectSharedWalksAgree(root.path());
  }
}

// Which files a walk that meets its bound keeps is the walk on one thread's
// choice; below the bound, at it and above it the shared walk agrees.
TEST_F(SharedWalk, KeepsTheSameFilesAtTheBound) {
  for (const std::string top : {"a", "b", "c", "d"})
    for (const std::string middle : {"", "x/", "y/"})
      for (const std::string name : {"f", "g"}) dir.write(top + "/" + middle + name, "");
  // Four tops, three middles and two names make 24 files.
  const std::size_t files = 24;
  for (const std::size_t bound : {files - 1, files, files + 1, std::size_t{5}}) {
    SCOPED_TRACE("bound " + std::to_string(bound));
    expectSharedWalksAgree(dir.path(), {}, bound);
    const auto walked = walkWorkspace(dir.path(), ".", false, {}, {4, 0, bound});
    ASSERT_TRUE(walked.ok());
    EXPECT_EQ(walked->files.size(), std::min(bound, files));
    // Meeting the bound exactly is not being stopped by it: 24 files with a bound of 24 are
    // complete, while a bound of 23 keeps 23 and sets the flag.
    EXPECT_EQ(walked->stoppedAtLimit, bound < files);
  }
}

TEST_F(SharedWalk, AStopBeforeTheWalkLeavesNoFiles) {
  for (const std::string top : {"a", "b", "c"}) dir.write(top + "/x/f", "");
  cancelContext stop;
  stop.cancel();
  expectSharedWalksAgree(dir.path(), stop);
  // A cancelled walk is a result with a flag, not a failure, and it lists no files. The exact text
  // is checked as well, since agreement alone would also hold if both walks ignored the stop.
  EXPECT_EQ(described(walkWorkspace(dir.path(), ".", false, stop, {4, 0, maxWalkedFiles})), "(stopped)\n");
}

// Root reads every directory, so the walks run as a user who is refused.
TEST_F(SharedWalk, PassesOverUnreadableDirectoriesAsAWalkOnOneThreadDoes) {
  for (const std::string top : {"a", "b", "c", "d"}) {
    dir.write(top + "/open/f.txt", "");
    dir.write(top + "/closed/g.txt", "");
    dir.write(top + "/closed-file.txt", "");
  }
  // The tree changes hands before the modes are taken away, so the user who walks it can reach
  // everything except what is closed below.
  test::handToUnprivilegedUser(dir.path());
  for (const std::string top : {"a", "b", "c", "d"}) {
    ASSERT_EQ(::chmod((dir.path() / top / "closed").c_str(), 0), 0);
    ASSERT_EQ(::chmod((dir.path() / top / "closed-file.txt").c_str(), 0), 0);
  }
  // Differences are added to the returned text, so the one comparison at the end checks both the
  // list and the agreement. When the walks agree, the text is the single walk's alone.
  const auto walked = test::runWithoutRoot([&] {
    std::string differences;
    const std::string alone = described(walkWorkspace(dir.path(), ".", false, {}, {1, 0, maxWalkedFiles}));
    for (const unsigned threads : {2u, 4u, 8u})
      for (const std::size_t directoriesAlone : {std::size_t{0}, std::size_t{2}}) {
        const std::string shared =
            described(walkWorkspace(dir.path(), ".", false, {}, {threads, directoriesAlone, maxWalkedFiles}));
        if (shared != alone) differences += std::to_string(threads) + " threads:\n" + shared;
      }
    return alone + differences;
  });
  // The directories are opened again before the ASSERT, which could leave the test early, so that
  // the tree can be removed either way.
  for (const std::string top : {"a", "b", "c", "d"}) ::chmod((dir.path() / top / "closed").c_str(), 0700);
  ASSERT_TRUE(walked) << walked.error().message;
  // A file that cannot be read is still listed: the search refuses it later.
  EXPECT_EQ(*walked,
            "a/closed-file.txt 0\na/open/f.txt 0\nb/closed-file.txt 0\nb/open/f.txt 0\n"
            "c/closed-file.txt 0\nc/open/f.txt 0\nd/closed-file.txt 0\nd/open/f.txt 0\n");
}

}  // namespace
}  // namespace tolvo
