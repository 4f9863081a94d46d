// The file a child's output goes to (an MCP server's log, the overlay's):
// its name is in a folder others may have planted things in.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/child.h"
#include "support/temp_dir.h"

namespace tolvo::platform {
namespace {
namespace fs = std::filesystem;

// A planted link made every start cut its target to nothing; a pipe held it.
TEST(OutputFile, OnlyARegularFileOfThatNameIsOpenedAndEmptied) {
  const test::TempDir dir;
  const fs::path victim = dir.write("victim.txt", "the user's own file\n");
  fs::create_symlink(victim, dir.path() / "linked.log");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.log").c_str(), 0600), 0);
  fs::create_directory(dir.path() / "directory.log");
  for (const char* name : {"linked.log", "pipe.log", "directory.log"}) {
    const auto opened = outputFile::create(dir.path() / name);
    EXPECT_FALSE(opened.ok()) << name;
  }
  EXPECT_EQ(test::readFile(victim), "the user's own file\n");

  dir.write("old.log", "the last run's output\n");
  fs::permissions(dir.path() / "old.log", fs::perms::all);
  const auto old = outputFile::create(dir.path() / "old.log");
  ASSERT_TRUE(old.ok()) << old.error().message;
  EXPECT_EQ(test::readFile(dir.path() / "old.log"), "");
  EXPECT_EQ(fs::status(dir.path() / "old.log").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(outputFile::create(dir.path() / "new.log").ok());
}

}  // namespace
}  // namespace tolvo::platform
