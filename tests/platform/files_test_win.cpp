#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace tolvo::platform {
namespace {
namespace fs = std::filesystem;

// The SIDs (string form) that the file's access list allows anything;
// inherited entries included, so access passed down from a parent shows.
std::set<std::wstring> allowedOn(const fs::path& path) {
  std::set<std::wstring> allowed;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &descriptor) != ERROR_SUCCESS)
    return allowed;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace) || static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    wchar_t* sid = nullptr;
    if (ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &sid)) {
      allowed.insert(sid);
      LocalFree(sid);
    }
  }
  LocalFree(descriptor);
  return allowed;
}

std::wstring userSid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  unsigned char buffer[256];
  DWORD size = sizeof buffer;
  GetTokenInformation(token, TokenUser, buffer, size, &size);
  CloseHandle(token);
  wchar_t* sid = nullptr;
  ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid);
  std::wstring text = sid;
  LocalFree(sid);
  return text;
}

TEST(PrivateDirectoriesWindows, NewDirectoriesAndTheirFilesAreTheUsersAlone) {
  const test::TempDir temp;
  const fs::path dir = temp.path() / "a" / "b";
  ASSERT_TRUE(createPrivateDirectories(dir));
  ASSERT_TRUE(fs::is_directory(dir));
  ASSERT_TRUE(replaceFile(dir / "config.json", "{}", fs::perms::owner_read | fs::perms::owner_write));

  const std::set<std::wstring> owners = {userSid(), L"S-1-5-18"};  // the user and the system account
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
  EXPECT_EQ(allowedOn(shared / "secret"), (std::set<std::wstring>{userSid(), L"S-1-5-18"}));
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
  const std::set<std::wstring> owners = {userSid(), L"S-1-5-18"};
  ASSERT_NE(allowedOn(dir), owners) << "the directory starts with the access it inherits";
  ASSERT_TRUE(restrictToOwner(dir));
  EXPECT_EQ(allowedOn(dir), owners);
}

}  // namespace
}  // namespace tolvo::platform
