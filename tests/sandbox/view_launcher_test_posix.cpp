// The launcher with a view of the project, through the real program and
// every mechanism of the sandbox: the command sees its own changes, the
// project stays as it was, the confinement holds as without a view, and no
// process of the command outlives it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "sandbox/overlay_changes.h"
#include "sandbox/overlay_view.h"
#include "support/sandbox_project.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;
using test::readFile;

class ViewLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = test::sandboxUnavailableReason(); !why.empty()) GTEST_SKIP() << why;
    // Where the program keeps views: inside the settings directory, which
    // the command cannot read.
    auto made = sandbox::makeOverlayDirs(world.home() / ".tolvo" / "views");
    ASSERT_TRUE(made) << made.error().message;
    dirs = *made;
    if (const std::string why = sandbox::overlayViewRefused(world.home() / ".tolvo" / "trial"); !why.empty())
      GTEST_SKIP() << "no view of the project here: " << why;
  }
  void TearDown() override { sandbox::removeOverlayDirs(dirs); }

  test::ProgramResult shell(const std::string& line) {
    auto request = world.request({"/bin/sh", "-c", line});
    request.overlayUpper = dirs.upper.string();
    return world.launch(request);
  }

  test::SandboxProject world;
  sandbox::overlayDirs dirs;
};

TEST_F(ViewLauncher, TheCommandSeesItsOwnChangesAndTheProjectStaysAsItWas) {
  const auto run = shell("echo made > made.txt && rm README && cat made.txt && ls");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "made\nmade.txt\n");
  EXPECT_EQ(readFile(world.project() / "README"), "inside\n");
  EXPECT_FALSE(fs::exists(world.project() / "made.txt"));
  const auto changes = sandbox::readOverlayChanges(dirs.upper, world.project());
  ASSERT_TRUE(changes) << changes.error().message;
  ASSERT_EQ(changes->changes.size(), 2u);
  EXPECT_EQ(changes->changes[0].relative, "README");
  EXPECT_EQ(changes->changes[1].relative, "made.txt");
}

TEST_F(ViewLauncher, TheConfinementHoldsInAView) {
  const auto run = shell(
      "echo x > \"$HOME/notes.txt\"; cat \"$HOME/.tolvo/config.json\"; echo h > .git/hooks/pre-commit; "
      "ls \"$HOME/.tolvo/views\"; echo done");
  EXPECT_EQ(run.out, "done\n") << run.err;
  EXPECT_EQ(readFile(world.home() / "notes.txt"), "home file\n");
  EXPECT_FALSE(fs::exists(dirs.upper / ".git" / "hooks" / "pre-commit"));
  EXPECT_FALSE(fs::exists(world.project() / ".git" / "hooks" / "pre-commit"));
}

TEST_F(ViewLauncher, NoProcessOfTheCommandOutlivesIt) {
  // A child in a session of its own that would write long after the
  // command ended; the kernel ends it with the command. Its line names this
  // test's process, so that the same test run elsewhere on the machine at
  // the same time is not mistaken for it.
  const std::string late = "echo late > late-" + std::to_string(::getpid()) + ".txt";
  const auto run = shell("setsid sh -c 'sleep 5; " + late + "' </dev/null >/dev/null 2>&1 & echo started");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "started\n");
  bool found = false;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string cmdline = readFile(entry.path() / "cmdline");
    if (cmdline.find(late) != std::string::npos) found = true;
  }
  EXPECT_FALSE(found) << "a process of the command is still running";
}

TEST_F(ViewLauncher, AViewWithoutAMountNamespaceIsRefused) {
  auto request = world.request({"/bin/true"});
  request.overlayUpper = dirs.upper.string();
  request.namespaces = false;
  request.readOnly.clear();
  const auto run = world.launch(request);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(world.report().find("setup the view of the project needs a mount namespace"), std::string::npos);
}

}  // namespace
}  // namespace tolvo
