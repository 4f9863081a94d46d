// The directories of views: made private, removed whole, and those a
// program that has ended left behind cleared away.
#include "sandbox/overlay_view.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace tolvo::sandbox {
namespace {
namespace fs = std::filesystem;

// A process number that belonged to a process which has ended.
pid_t endedProcess() {
  const pid_t child = ::fork();
  // _exit leaves without running the exit handlers or flushing the buffers that the child copied
  // from the test program.
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Waited for above, since an ended child keeps its process number until then.
  return child;
}

TEST(OverlayViewDirs, AreOwnerOnlyAndRemovedWhole) {
  test::TempDir dir;
  const auto dirs = makeOverlayDirs(dir.path() / "views");
  ASSERT_TRUE(dirs) << dirs.error().message;
  EXPECT_EQ(dirs->work, dirs->upper.parent_path() / "work");
  EXPECT_EQ(overlayDirsFor(dirs->upper).work, dirs->work);
  struct stat info {};
  ASSERT_EQ(::stat(dirs->upper.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The next line takes all permissions from a, so removal has to get past a directory that an
  // ordinary owner can no longer enter.
  fs::create_directories(dirs->upper / "a" / "b");
  ::chmod((dirs->upper / "a").c_str(), 0);
  removeOverlayDirs(*dirs);
  EXPECT_FALSE(fs::exists(dirs->upper.parent_path()));
}

TEST(OverlayViewDirs, OnlyViewsOfEndedProgramsAreClearedAway) {
  test::TempDir dir;
  const fs::path views = dir.path() / "views";
  const auto mine = makeOverlayDirs(views);
  ASSERT_TRUE(mine);
  // The name carries the process number by which a view's owner is known. The view in mine belongs
  // to this running test and must stay.
  const fs::path abandoned = views / ("view-" + std::to_string(endedProcess()) + "-1");
  fs::create_directories(abandoned / "upper" / "deep");
  ::chmod((abandoned / "upper").c_str(), 0);
  fs::create_directories(views / "notes");
  test::TempDir elsewhere;
  // The name fits an abandoned view, but it is a link: what it points to must survive.
  fs::create_symlink(elsewhere.path(), views / ("view-" + std::to_string(endedProcess()) + "-2"));
  removeAbandonedViews(views);
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::exists(mine->upper));
  EXPECT_TRUE(fs::exists(views / "notes"));
  EXPECT_TRUE(fs::exists(elsewhere.path()));
  removeAbandonedViews(dir.path() / "missing");  // nothing to clear: no failure
}

TEST(OverlayViewDirs, TheStartIsMarkedOnTheFileSystemsClock) {
  test::TempDir dir;
  const auto dirs = makeOverlayDirs(dir.path() / "views");
  ASSERT_TRUE(dirs);
  const auto first = markViewStart(*dirs);
  ASSERT_TRUE(first) << first.error().message;
  dir.write("later", "x");
  struct stat info {};
  ::stat((dir.path() / "later").c_str(), &info);
  // Equal times are allowed, because a file system's clock can give the same time to two events
  // close together.
  EXPECT_GE(info.st_ctim.tv_sec * 1'000'000'000LL + info.st_ctim.tv_nsec, *first);
  removeOverlayDirs(*dirs);
  EXPECT_FALSE(markViewStart(*dirs));
}

}  // namespace
}  // namespace tolvo::sandbox
