#include "sandbox/refusal_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvo::sandbox {
namespace {

struct messageCase {
  const char* line;
  const char* path;  // empty: no refusal
  bool listing = false;
};

TEST(RefusalScan, ThePathIsReadFromTheProgramsOwnMessages) {
  const messageCase cases[] = {
      {"/bin/sh: 1: cannot create /home/u/x: Permission denied", "/home/u/x"},
      {"touch: cannot touch '/home/u/x': Permission denied", "/home/u/x"},
      {"mkdir: cannot create directory ‘/opt/new’: Permission denied", "/opt/new"},
      {"cp: cannot create regular file 'a b/c': Read-only file system", "a b/c"},
      {"rm: cannot remove '.git/hooks/pre-commit': Read-only file system", ".git/hooks/pre-commit"},
      {"cat: /home/u/.ssh/id_ed25519: Permission denied", "/home/u/.ssh/id_ed25519"},
      {"PermissionError: [Errno 13] Permission denied: '/home/u/out.txt'", "/home/u/out.txt"},
      {"ls: cannot open directory '/': Permission denied", "/", true},
      {"bash: line 1: /etc/motd: Operation not permitted", "/etc/motd"},
      {"Permission denied", ""},
      {"cat: notes: Permission denied", "notes"},
      {"all is well", ""},
      {"cat: x: No such file or directory", ""},
  };
  for (const messageCase& c : cases) {
    const auto refusal = refusalIn(c.line);
    if (std::string(c.path).empty()) {
      EXPECT_FALSE(refusal) << c.line;
      continue;
    }
    ASSERT_TRUE(refusal) << c.line;
    EXPECT_EQ(refusal->path, c.path) << c.line;
    EXPECT_EQ(refusal->listing, c.listing) << c.line;
  }
}

TEST(RefusalScan, LinesAreJoinedAcrossPiecesAndEachPathIsKeptOnce) {
  refusalScanner scanner;
  scanner.add("touch: cannot touch '/a': Perm");
  scanner.add("ission denied\ntouch: cannot touch '/a': Permission denied\n");
  scanner.add("cat: /b: Permission denied");
  const auto found = scanner.finish();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].path, "/a");
  EXPECT_EQ(found[1].path, "/b");
}

TEST(RefusalScan, AtMostEightAreKept) {
  refusalScanner scanner;
  for (int i = 0; i < 9; ++i) scanner.add("cat: /f" + std::to_string(i) + ": Permission denied\n");
  const auto found = scanner.finish();
  ASSERT_EQ(found.size(), 8u);
  EXPECT_EQ(found.back().path, "/f7");
}

TEST(RefusalScan, ALineLongerThanTheLimitIsNotLookedAt) {
  const std::string head = "cat: /";
  const std::string tail = ": Permission denied";
  for (const std::size_t size : {std::size_t{4095}, std::size_t{4096}, std::size_t{4097}}) {
    refusalScanner scanner;
    scanner.add(head + std::string(size - head.size() - tail.size(), 'x') + tail + "\n");
    EXPECT_EQ(scanner.finish().size(), size <= 4096 ? 1u : 0u) << size;
  }
}

}  // namespace
}  // namespace tolvo::sandbox
