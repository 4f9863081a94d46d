// The preview's read on POSIX: it walks to the file as the write does.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;

// root is the resolved form of dir and is initialized from it, so dir has to be declared first.
class ContainedReadOnPosix : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::TempDir elsewhere;
  const fs::path root = fs::canonical(dir.path());
};

TEST_F(ContainedReadOnPosix, FollowsLinksOnlyWhileTheyStayInside) {
  std::ofstream(root / "target.txt") << "inside\n";
  std::ofstream(elsewhere.path() / "secret.txt") << "outside\n";
  fs::create_symlink("target.txt", root / "inner");
  fs::create_symlink(elsewhere.path() / "secret.txt", root / "outer");
  // Here the link is a directory in the middle of the path, so checking only the last component
  // would miss that it leads out.
  fs::create_directory_symlink(elsewhere.path(), root / "away");

  const auto inner = platform::readContained(root, "inner", 100, {});
  ASSERT_TRUE(inner) << inner.error().message;
  EXPECT_EQ(inner->head, "inside\n");
  for (const fs::path& leaving : {fs::path("outer"), fs::path("away") / "secret.txt"}) {
    const auto read = platform::readContained(root, leaving, 100, {});
    ASSERT_FALSE(read) << leaving;
    // Both escapes give the same message, whether the link is the file or a directory above it.
    EXPECT_EQ(read.error().message, "the path leads outside the working directory");
  }
}

// A plain open for reading would block, as nothing ever writes to this pipe. The read must return
// at once with an error, or the test would hang.
TEST_F(ContainedReadOnPosix, APipeInTheFilesPlaceIsNotWaitedFor) {
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
  const auto read = platform::readContained(root, "pipe", 100, {});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "not a regular file");
}

}  // namespace
}  // namespace tolvo
