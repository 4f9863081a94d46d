// A search made as the walk goes shows exactly what a search on one thread
// shows, however many threads share it: the same lines in path order, the
// same counts and notes, on trees with nested ignore files, links, large
// and binary files and the settings folder; at its output bound, at the
// bound on the files and when stopped; and it holds only a few outputs'
// worth of lines however many the tree holds.
#include "workspace/tree_search.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;

searchPlace placeIn(const fs::path& root, const std::string& glob = "") {
  return {".", ".", root, false, pathGlob::compile(glob).value()};
}

textSearch compiled(const std::string& pattern, bool ignoreCase = false) {
  return textSearch::compile(pattern, ignoreCase).value();
}

// What a search gave, in one text that compares whole.
std::string described(const Result<treeSearchResult>& found) {
  if (!found) return "failed: " + found.error().message;
  const shownMatches& shown = found->shown;
  std::string text = shown.text;
  text += "(" + std::to_string(shown.matchedFiles) + " matched, " + std::to_string(shown.leftLines) + " lines in " +
          std::to_string(shown.leftFiles) + " files left, " + std::to_string(found->searchedFiles) + " searched, " +
          std::to_string(found->partlyFiles) + " partly)\n";
  if (found->stoppedAtLimit) text += "(at the limit)\n";
  if (found->stopped) text += "(stopped)\n";
  return text;
}

// The search on one thread, and each way of sharing it out, give the same;
// returns the search on one thread.
std::string expectThreadsAgree(const fs::path& root, const textSearch& search, std::size_t budget,
                               const std::string& glob = "", std::size_t maxFiles = maxWalkedFiles) {
  const searchPlace place = placeIn(root, glob);
  const std::string alone = described(searchTree(root, place, search, budget, {}, {1, 0, maxFiles}));
  // 64 threads: more than this machine has processors.
  for (const unsigned threads : {2u, 4u, 8u, 64u})
    for (const std::size_t directoriesAlone : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
      SCOPED_TRACE(std::to_string(threads) + " threads after " + std::to_string(directoriesAlone) + " directories");
      EXPECT_EQ(described(searchTree(root, place, search, budget, {}, {threads, directoriesAlone, maxFiles})), alone);
    }
  return alone;
}

class TreeSearch : public ::testing::Test {
 protected:
  test::TempDir dir;
};

TEST_F(TreeSearch, ShowsWhatASearchOnOneThreadShows) {
  test::TempDir outside;
  const test::ScopedEnv home{test::homeAt(dir.str())};
  outside.write("secret.txt", "needle outside\n");
  dir.write(".git/HEAD", "ref: refs/heads/main\n");
  dir.write(".git/info/exclude", "*.tmp\n");
  dir.write(".gitignore", "*.log\nbuild/\n");
  dir.write(".tolvo/config.json", "needle of the settings\n");
  dir.write(".tolvo/sessions/kept.jsonl", "needle of a conversation\n");
  for (const std::string top : {"a", "a-b", "a.b", "b", "c"}) {
    dir.write(top + "/.gitignore", "!keep.log\ninner/skip/\n");
    dir.write(top + "/keep.log", "needle kept\n");
    dir.write(top + "/drop.log", "needle dropped\n");
    dir.write(top + "/x.tmp", "needle excluded\n");
    dir.write(top + "/build/y.txt", "needle built\n");
    dir.write(top + "/inner/.gitignore", "*.txt\n!z.txt\n");
    dir.write(top + "/inner/z.txt", "hay\nneedle z\nneedle z again\n");
    dir.write(top + "/inner/w.txt", "needle w\n");
    dir.write(top + "/inner/skip/v.c", "needle skipped\n");
    dir.write(top + "/inner/kept/u.c", "needle u\r\n");
    dir.write(top + "/image.bin", std::string("needle\0\x01", 8));
    fs::create_symlink("inner/z.txt", dir.path() / top / "link-to-z");
    fs::create_symlink(outside.path() / "secret.txt", dir.path() / top / "link-out");
    fs::create_directory_symlink("inner", dir.path() / top / "link-to-inner");
  }
  fs::create_directory_symlink(dir.path() / ".tolvo", dir.path() / "kept");
  ASSERT_EQ(::mkfifo((dir.path() / "a/pipe").c_str(), 0600), 0);
  // Read by two threads at most at a time, one beyond what is searched.
  const std::string large = "hay\n" + std::string(5u << 20, 'h') + "\nneedle at the end\n";
  for (const std::string name : {"a/large-1.txt", "b/large-2.txt", "c/large-3.txt"}) dir.write(name, large);
  dir.write("c/larger.txt", std::string(maxSearchedFileBytes, 'h') + "\nneedle beyond the part searched\n");

  const std::string alone = expectThreadsAgree(dir.path(), compiled("needle"), 20000);
  std::string expected;
  for (const std::string top : {"a-b", "a.b", "a", "b", "c"}) {
    expected += top + "/inner/kept/u.c:1: needle u\n" + top + "/inner/z.txt:2: needle z\n" + top +
                "/inner/z.txt:3: needle z again\n" + top + "/keep.log:1: needle kept\n";
    if (top == "a" || top == "b" || top == "c")
      expected += top + "/large-" + std::to_string(top[0] - 'a' + 1) + ".txt:3: needle at the end\n";
    expected += top + "/link-to-z:2: needle z\n" + top + "/link-to-z:3: needle z again\n";
  }
  // Searched: seven files in each top directory (the binary one and the
  // ignore files among them), the top ignore file and the large ones; the
  // needle of the largest lies beyond the part searched.
  EXPECT_EQ(alone, expected + "(23 matched, 0 lines in 0 files left, 40 searched, 1 partly)\n");
  EXPECT_EQ(expectThreadsAgree(dir.path(), compiled("NEEDLE Z", true), 20000, "**/inner/*"),
            "a-b/inner/z.txt:2: needle z\na-b/inner/z.txt:3: needle z again\n"
            "a.b/inner/z.txt:2: needle z\na.b/inner/z.txt:3: needle z again\n"
            "a/inner/z.txt:2: needle z\na/inner/z.txt:3: needle z again\n"
            "b/inner/z.txt:2: needle z\nb/inner/z.txt:3: needle z again\n"
            "c/inner/z.txt:2: needle z\nc/inner/z.txt:3: needle z again\n"
            "(5 matched, 0 lines in 0 files left, 10 searched, 0 partly)\n");
}

// The settings file is never read, by whatever name the tree holds it: a
// hard link to it, or the file a link in its place leads to; files that
// only bear its name are searched.
TEST_F(TreeSearch, NeverReadsTheSettingsFileThroughAnyLink) {
  test::TempDir home;
  const test::ScopedEnv env{test::homeAt(home.str())};
  const fs::path settings = home.write(".tolvo/config.json", "needle of the key\n");
  fs::create_hard_link(settings, dir.path() / "hard.json");
  dir.write("config.json", "needle of the project's own config.json\n");
  dir.write("keys/other.json", "needle of another file\n");
  const std::string projectsOwn =
      "config.json:1: needle of the project's own config.json\nkeys/other.json:1: needle of another file\n"
      "(2 matched, 0 lines in 0 files left, 3 searched, 0 partly)\n";
  EXPECT_EQ(expectThreadsAgree(dir.path(), compiled("needle"), 20000), projectsOwn);

  // The settings file a link that leads into the tree, to a file of
  // another name with no other link.
  const fs::path kept = dir.write("keys/stored.json", "needle of the key, kept elsewhere\n");
  fs::remove(dir.path() / "hard.json");
  fs::remove(settings);
  fs::create_symlink(kept, settings);
  EXPECT_EQ(expectThreadsAgree(dir.path(), compiled("needle"), 20000), projectsOwn);
}

// The settings folder and file mounted into the tree under other names are
// still what they are: the search knows them by what they are, not by name.
TEST_F(TreeSearch, NeverReadsTheSettingsMountedUnderOtherNames) {
  test::TempDir home;
  const test::ScopedEnv env{test::homeAt(home.str())};
  const fs::path settings = home.write(".tolvo/config.json", "needle of the key\n");
  home.write(".tolvo/sessions/kept.jsonl", "needle of a conversation\n");
  dir.write("own.txt", "needle of the project\n");
  dir.write("x.json", "");
  fs::create_directory(dir.path() / "folder");
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // A mount namespace of the child's own, whose mounts nobody else sees.
    std::string text = "unshare";
    if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
      text = "mount";
      if (::mount((home.path() / ".tolvo").c_str(), (dir.path() / "folder").c_str(), nullptr, MS_BIND, nullptr) == 0 &&
          ::mount(settings.c_str(), (dir.path() / "x.json").c_str(), nullptr, MS_BIND, nullptr) == 0)
        text = described(searchTree(dir.path(), placeIn(dir.path()), compiled("needle"), 20000, {},
                                    {4, 0, maxWalkedFiles, nullptr}));
    }
    [[maybe_unused]] const auto written = ::write(ends[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (got == "unshare" || got == "mount") GTEST_SKIP() << "no mount namespace of our own here (" << got << " failed)";
  EXPECT_EQ(got, "own.txt:1: needle of the project\n(1 matched, 0 lines in 0 files left, 2 searched, 0 partly)\n");
}

// Lines spread over directories whose walk order and path order differ:
// the output holds the first lines by path, not the first found, at its
// bound, just below it and just above it.
TEST_F(TreeSearch, ShowsTheFirstLinesByPathAtItsBound) {
  std::vector<std::string> paths;
  for (const std::string top : {"b", "a0", "a.b", "a-b", "a"})
    for (const std::string middle : {"", "x/", "x-y/", "x/y/"})
      for (const std::string name : {"g", "f.h", "f-g", "f"}) paths.push_back(top + "/" + middle + name);
  for (const std::string& path : paths) dir.write(path, "needle 1\nhay\nneedle 3\n");
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> lines;
  for (const std::string& path : paths) {
    lines.push_back(path + ":1: needle 1\n");
    lines.push_back(path + ":3: needle 3\n");
  }
  const textSearch search = compiled("needle");
  // The first 23 lines fill the output exactly: the 23rd ends a file's
  // first line, so just below the bound the file keeps none of its lines.
  std::string fitting;
  for (std::size_t i = 0; i < 23; ++i) fitting += lines[i];
  const std::size_t bound = fitting.size();
  const std::string last = lines[22];
  const std::size_t files = paths.size(), all = lines.size();
  const auto counts = [&](std::size_t leftLines, std::size_t leftFiles) {
    return "(" + std::to_string(files) + " matched, " + std::to_string(leftLines) + " lines in " +
           std::to_string(leftFiles) + " files left, " + std::to_string(files) + " searched, 0 partly)\n";
  };
  EXPECT_EQ(expectThreadsAgree(dir.path(), search, bound), fitting + counts(all - 23, files - 11));
  EXPECT_EQ(expectThreadsAgree(dir.path(), search, bound - 1),
            fitting.substr(0, bound - last.size()) + counts(all - 22, files - 11));
  EXPECT_EQ(expectThreadsAgree(dir.path(), search, bound + 1), fitting + counts(all - 23, files - 11));
  const std::size_t second = bound + lines[23].size();
  EXPECT_EQ(expectThreadsAgree(dir.path(), search, second), fitting + lines[23] + counts(all - 24, files - 12));
}

// A directory of many files is shared out among the threads that wait for
// work, in runs: the lines are still those of the search on one thread.
TEST_F(TreeSearch, ShowsTheLinesOfADirectorySharedOutInRuns) {
  for (int f = 0; f < 600; ++f) dir.write("many/f" + std::to_string(f) + ".txt", "needle " + std::to_string(f) + "\n");
  for (int d = 0; d < 4; ++d) dir.write("few/d" + std::to_string(d) + "/g.txt", "needle\n");
  const std::string alone = expectThreadsAgree(dir.path(), compiled("needle"), 20000);
  EXPECT_TRUE(alone.starts_with("few/d0/g.txt:1: needle\nfew/d1/g.txt:1: needle\n")) << alone;
  EXPECT_NE(alone.find("\nmany/f0.txt:1: needle 0\nmany/f1.txt:1: needle 1\nmany/f10.txt:1: needle 10\n"),
            std::string::npos);
  EXPECT_TRUE(alone.ends_with("(604 matched, 0 lines in 0 files left, 604 searched, 0 partly)\n")) << alone;
}

// However many lines match, only those that could still be shown are held.
TEST_F(TreeSearch, HoldsAFewOutputsOfLinesWhateverMatches) {
  std::string lines;
  for (int i = 0; i < 200; ++i) lines += "needle number " + std::to_string(i) + " of many in this file\n";
  for (int d = 0; d < 20; ++d)
    for (int f = 0; f < 20; ++f) dir.write("d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt", lines);
  const std::size_t budget = 2000;
  const searchPlace place = placeIn(dir.path());
  for (const unsigned threads : {1u, 2u, 8u, 64u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const auto found = searchTree(dir.path(), place, compiled("needle"), budget, {}, {threads, 0, maxWalkedFiles});
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found->shown.matchedFiles, 400u);
    const auto shownLines = std::count(found->shown.text.begin(), found->shown.text.end(), '\n');
    EXPECT_EQ(found->shown.leftLines + static_cast<std::size_t>(shownLines), 400u * 200u);
    // The lines of about a megabyte of matches: a few budgets at most, the
    // file being added among them.
    EXPECT_GE(found->mostHeldBytes, budget);
    EXPECT_LE(found->mostHeldBytes, 5 * budget);
  }
}

// Which files a search that meets the bound on the files looks at is the
// walk on one thread's choice; below the bound, at it and above it the
// shared search agrees.
TEST_F(TreeSearch, SearchesTheSameFilesAtTheBoundOnFiles) {
  for (const std::string top : {"a", "b", "c", "d"})
    for (const std::string middle : {"", "x/", "y/"})
      for (const std::string name : {"f", "g"}) dir.write(top + "/" + middle + name, "needle\n");
  const std::size_t files = 24;
  for (const std::size_t bound : {files - 1, files, files + 1, std::size_t{5}}) {
    SCOPED_TRACE("bound " + std::to_string(bound));
    const std::string alone = expectThreadsAgree(dir.path(), compiled("needle"), 20000, "", bound);
    EXPECT_EQ(alone.find("(at the limit)") != std::string::npos, bound < files);
    EXPECT_NE(alone.find(std::to_string(std::min(bound, files)) + " searched"), std::string::npos) << alone;
  }
}

// A stop heard while files are being searched ends the search: each thread
// finishes the file it is in and opens no other.
TEST_F(TreeSearch, AStopEndsTheSearchAtTheNextFile) {
  for (int d = 0; d < 10; ++d)
    for (int f = 0; f < 30; ++f) dir.write("d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt", "needle\n");
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    cancelContext stop;
    std::atomic<int> opened{0}, afterStop{0};
    const platform::scopedContainedStepHook hook([&](const fs::path& name) {
      if (name.filename().string()[0] != 'f') return;  // the directories
      if (stop.cancelled()) ++afterStop;
      if (++opened == 50) stop.cancel();
    });
    const auto found =
        searchTree(dir.path(), placeIn(dir.path()), compiled("needle"), 20000, stop, {threads, 0, maxWalkedFiles});
    ASSERT_TRUE(found.ok());
    EXPECT_TRUE(found->stopped);
    EXPECT_LT(found->searchedFiles, 300u);
    // A thread that was past its look at the stop opens its file still.
    EXPECT_LT(afterStop.load(), static_cast<int>(threads));
  }
}

}  // namespace
}  // namespace tolvo
