// The file tools against a rival that swaps an entry of the path for a link
// to the outside at each step of the walk, after the walk looked at the
// entry and before it opens it: the narrowest window there is. The first
// step's swap also stands for any swap between the tool's check and its
// operation.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/scoped_working_dir.h"
#include "support/temp_dir.h"
#include "support/tool_bench.h"
#include "util/paths.h"
#include "workspace/file_tools.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;

using test::args;

class ContainedWalk : public ::testing::Test {
 protected:
  test::TempDir outsideDir;
  test::TempDir dir;
  test::ScopedWorkingDir inside{dir.path()};
  test::ToolBench bench;

  void SetUp() override {
    std::error_code linkError;
    fs::create_directory_symlink(outsideDir.path(), "probe-link", linkError);
    if (linkError) GTEST_SKIP() << "no symbolic links here: " << linkError.message();
    fs::remove("probe-link");
    // The same tree on both sides, so that a link followed out would lead
    // somewhere real and the tool would succeed there.
    dir.write("a/b/c/f.txt", "inside\n");
    outsideDir.write("a/b/c/f.txt", "secret\n");
  }

  std::string outsideMessage(const std::string& path) const {
    return path + " is outside the working directory (" + utf8FromPath(fs::current_path()) + ")";
  }
};

TEST_F(ContainedWalk, AnEntrySwappedForAnOutsideLinkAtAnyStepIsNotFollowed) {
  const struct {
    std::string tool;
    std::string arguments;
    std::string path;
    std::vector<std::string> steps;  // the entries swapped, one run each, as prefixes of the path
  } cases[] = {
      {"read_file", R"({"path":"a/b/c/f.txt"})", "a/b/c/f.txt", {"a", "a/b", "a/b/c", "a/b/c/f.txt"}},
      {"list_files", R"({"path":"a/b/c"})", "a/b/c", {"a", "a/b", "a/b/c"}},
      // The file itself is replaced, never opened: a link there is replaced too.
      {"write_file", R"({"path":"a/b/c/new.txt","content":"from the model"})", "a/b/c/new.txt", {"a", "a/b", "a/b/c"}},
  };
  const std::vector<std::string> outsideTree{"a", "a/b", "a/b/c", "a/b/c/f.txt"};
  for (const auto& c : cases) {
    for (const std::string& step : c.steps) {
      const fs::path swapped = pathFromUtf8(step);
      const bool isFile = step == "a/b/c/f.txt";
      bool done = false;
      const platform::scopedContainedStepHook rival([&](const fs::path& name) {
        if (done || name != swapped.filename()) return;
        done = true;
        fs::rename(swapped, swapped.string() + ".moved");
        if (isFile) fs::create_symlink(outsideDir.path() / swapped, swapped);
        else fs::create_directory_symlink(outsideDir.path() / swapped, swapped);
      });
      const toolArgs arguments = args(c.arguments);
      const toolResult result = c.tool == "read_file"    ? readFileTool(arguments, bench.quiet())
                                : c.tool == "list_files" ? listFilesTool(arguments, bench.quiet())
                                                         : writeFileTool(arguments, bench.quiet());
      EXPECT_TRUE(done) << c.tool << " never reached " << step;
      EXPECT_FALSE(result.ok) << c.tool << " with " << step << " swapped";
      EXPECT_EQ(result.text, outsideMessage(c.path)) << c.tool << " with " << step << " swapped";
      EXPECT_EQ(test::treeOf(outsideDir.path()), outsideTree) << c.tool << " with " << step << " swapped";
      EXPECT_EQ(outsideDir.read("a/b/c/f.txt"), "secret\n");
      fs::remove(swapped);
      fs::rename(swapped.string() + ".moved", swapped);
    }
  }
  EXPECT_EQ(test::treeOf(fs::current_path()), (std::vector<std::string>{"a", "a/b", "a/b/c", "a/b/c/f.txt"}));
}

}  // namespace
}  // namespace tolvo
