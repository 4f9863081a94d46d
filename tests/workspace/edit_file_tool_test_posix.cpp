// edit_file and the file's place on POSIX: links, and the mode it keeps.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "support/tool_bench.h"
#include "workspace/edit_file_tool.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;

class EditFileOnPosix : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::TempDir elsewhere;
  test::ToolBench bench;

  // The path goes into the JSON unescaped, so it must not contain quotes or backslashes. Approval
  // is off: these tests look only at the disk and the reply.
  toolResult edit(const std::string& path) {
    return editFileTool(test::args("{\"path\":\"" + path + "\",\"old_text\":\"old\",\"new_text\":\"new\"}"),
                        bench.context(false, dir.path()));
  }
};

TEST_F(EditFileOnPosix, KeepsTheFilesMode) {
  dir.write("run.sh", "echo old\n");
  // Execute bits are absent from an ordinarily created file, so a replacement that did not copy
  // the mode would show.
  ASSERT_EQ(::chmod((dir.path() / "run.sh").c_str(), 0750), 0);
  const auto result = edit("run.sh");
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_EQ(dir.read("run.sh"), "echo new\n");
  struct stat info {};
  ASSERT_EQ(::stat((dir.path() / "run.sh").c_str(), &info), 0);
  // st_mode also carries the file type; the mask leaves the permission, set-id and sticky bits.
  EXPECT_EQ(info.st_mode & 07777, 0750u);
}

TEST_F(EditFileOnPosix, FollowsLinksOnlyWhileTheyStayInside) {
  dir.write("target.txt", "old\n");
  elsewhere.write("secret.txt", "old\n");
  // A relative target is resolved from the link's own directory, so this one stays inside.
  fs::create_symlink("target.txt", dir.path() / "inner");
  fs::create_symlink(elsewhere.path() / "secret.txt", dir.path() / "outer");
  fs::create_directory_symlink(elsewhere.path(), dir.path() / "away");

  const auto inner = edit("inner");
  ASSERT_TRUE(inner.ok) << inner.text;
  EXPECT_EQ(dir.read("target.txt"), "new\n");
  // The edit must go to the target; renaming a new file over inner would have replaced the link
  // itself.
  EXPECT_TRUE(fs::is_symlink(dir.path() / "inner"));
  // One path is itself a link out, the other passes through a linked directory.
  for (const std::string leaving : {"outer", "away/secret.txt"}) {
    const auto result = edit(leaving);
    EXPECT_FALSE(result.ok) << leaving;
    EXPECT_NE(result.text.find("outside the working directory"), std::string::npos) << result.text;
  }
  EXPECT_EQ(elsewhere.read("secret.txt"), "old\n");
}

TEST_F(EditFileOnPosix, APipeIsNotWaitedFor) {
  // A plain blocking open of a pipe for reading waits for a writer, and there is none: the test
  // would hang.
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  const auto result = edit("pipe");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text, "could not read pipe: not a regular file");
}

}  // namespace
}  // namespace tolvo
