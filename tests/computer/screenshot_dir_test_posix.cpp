// Screenshots without a home directory go to a directory of the user's own
// in the shared temporary directory: one another user made first, with
// links planted in it, is never written into.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "computer/screenshot_tool.h"
#include "support/fake_desktop.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/tool_bench.h"
#include "util/paths.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;

// Both home variables are unset and the system home is empty, so screenshotDir falls back to
// TMPDIR, which points at temp. Members initialise from top to bottom: temp must exist before env
// and dir read its path, and elsewhere before victim is written into it.
class ScreenshotsWithoutAHome : public ::testing::Test {
 protected:
  test::TempDir temp;
  test::TempDir elsewhere;
  const platform::scopedSystemHome none{""};
  test::ScopedEnv env{{{"HOME", std::nullopt}, {"USERPROFILE", std::nullopt}, {"TMPDIR", temp.str()}}};
  test::ToolBench bench;
  test::FakeDesktop desktop;
  const fs::path dir = temp.path() / ("tolvo-screens-" + std::to_string(::geteuid()));
  const fs::path victim = elsewhere.write("victim.txt", "the user's own file\n");

  // Links named like every screenshot of the next minutes, as a rival would plant them.
  void plantLinks() const {
    // File names resolve to one second, so 120 links cover a capture made at any moment of the
    // next two minutes.
    const std::time_t now = std::time(nullptr);
    for (std::time_t second = 0; second < 120; ++second) {
      const std::time_t when = now + second;
      fs::create_symlink(victim, dir / screenshotFileName(*std::localtime(&when)));
    }
  }
};

TEST_F(ScreenshotsWithoutAHome, GoToAPrivateDirectoryOfTheUsersOwn) {
  EXPECT_EQ(fs::path(screenshotDir()), dir);
  const toolResult result = screenshotTool(test::args("{}"), bench.context());
  ASSERT_TRUE(result.ok) << result.text;
  struct stat info {};
  ASSERT_EQ(::lstat(dir.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(ScreenshotsWithoutAHome, ADirectoryAnotherUserMadeFirstIsNeverWrittenInto) {
  fs::create_directory(dir);
  fs::permissions(dir, fs::perms::all);
  plantLinks();
  // Changing the owner takes a privilege such as root's; without it the assertion ends the test
  // here. The directory is open to everyone as well, yet the message below names the owner, so
  // ownership is judged first.
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);  // nobody's
  const toolResult result = screenshotTool(test::args("{}"), bench.context());
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text,
            "could not create " + utf8FromPath(dir) + ": " + utf8FromPath(dir) + " belongs to another user");
  // A capture saved through one of the links would have replaced this text.
  EXPECT_EQ(test::readFile(victim), "the user's own file\n");
  EXPECT_TRUE(desktop.scripts().empty()) << "nothing was captured";
}

TEST_F(ScreenshotsWithoutAHome, ALinkOrAnOpenDirectoryInItsPlaceIsRefused) {
  // The link leads to a directory the test itself made, so a check that followed it would not see
  // a foreign owner.
  fs::create_directory_symlink(elsewhere.path(), dir);
  EXPECT_FALSE(screenshotTool(test::args("{}"), bench.context()).ok);
  // Removes the link but not its target, so victim is still there for the last check.
  fs::remove(dir);
  fs::create_directory(dir);
  fs::permissions(dir, fs::perms::all);
  const toolResult open = screenshotTool(test::args("{}"), bench.context());
  EXPECT_FALSE(open.ok);
  EXPECT_NE(open.text.find("is open to other users"), std::string::npos) << open.text;
  EXPECT_EQ(test::readFile(victim), "the user's own file\n");
}

}  // namespace
}  // namespace tolvo
