#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/files.h"
#include "support/access_list_win.h"
#include "support/temp_dir.h"

namespace tolvo::platform {
namespace {
namespace fs = std::filesystem;

using test::allowedOn;

TEST(PrivateDirectoriesWindows, NewDirectoriesAndTheirFilesAreTheUsersAlone) {
  const test::TempDir temp;
  const fs::path dir = temp.path() / "a" / "b";
  ASSERT_TRUE(createPrivateDirectories(dir));
  ASSERT_TRUE(fs::is_directory(dir));
  ASSERT_TRUE(replaceFile(dir / "config.json", "{}", fs::perms::owner_read | fs::perms::owner_write));

  const std::set<std::wstring> owners = test::userAndSystem();
  for (const fs::path& made : {temp.path() / "a", dir, dir / "config.json"}) EXPECT_EQ(allowedOn(made), owners) << made;
  EXPECT_EQ(test::readFile(dir / "config.json"), "{}");
}

// A file written for its owner alone gets that access even in a directory
// open to others, as mode 0600 would on POSIX.
TEST(PrivateDirectoriesWindows, OwnerOnlyFileInASharedDirectory) {
  const test::TempDir temp;
  const fs::path shared = temp.path() / "shared";
  ASSERT_TRUE(fs::create_directory(shared));
  ASSERT_TRUE(replaceFile(shared / "secret", "k", fs::perms::owner_read | fs::perms::owner_write));
  EXPECT_EQ(allowedOn(shared / "secret"), test::userAndSystem());
}

TEST(PrivateDirectoriesWindows, ExistingDirectoryIsKeptAndAFileInTheWayIsAnError) {
  const test::TempDir temp;
  EXPECT_TRUE(createPrivateDirectories(temp.path()));
  const fs::path file = temp.write("file", "x");
  const Status status = createPrivateDirectories(file / "sub");
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().message.find("mkdir "), std::string::npos);
}

// The settings directory may predate the program's care (made by hand, or
// by an earlier version): a save takes it back for the user alone.
TEST(PrivateDirectoriesWindows, AnExistingDirectoryIsMadeTheUsersAlone) {
  const test::TempDir temp;
  const fs::path dir = temp.path() / "settings";
  ASSERT_TRUE(fs::create_directory(dir));
  const std::set<std::wstring> owners = test::userAndSystem();
  ASSERT_NE(allowedOn(dir), owners) << "the directory starts with the access it inherits";
  ASSERT_TRUE(restrictToOwner(dir));
  EXPECT_EQ(allowedOn(dir), owners);
}

}  // namespace
}  // namespace tolvo::platform
