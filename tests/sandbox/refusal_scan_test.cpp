// The refusals a confined command's programs report, read from its output:
// each wording that names a path, and the bounds of the reading.
#include "sandbox/refusal_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvo::sandbox {
namespace {

TEST(RefusalLines, EachWordingNamesItsPath) {
  const struct {
    std::string line;
    std::optional<std::string> path;  // none: no refusal in the line
    bool listing = false;
  } cases[] = {
      {"touch: cannot touch '/etc/x': Permission denied", "/etc/x"},
      {"cp: cannot create regular file ‘/usr/y’: Read-only file system", "/usr/y"},
      {"/bin/sh: 1: cannot create /opt/z: Permission denied", "/opt/z"},
      {"cat: /root/secret: Permission denied", "/root/secret"},
      {"ls: cannot open directory '/root': Permission denied", "/root", true},
      {"PermissionError: [Errno 13] Permission denied: '/srv/data'", "/srv/data"},
      {R"(error: could not lock config file "/home/u/.gitconfig": Operation not permitted)", "/home/u/.gitconfig"},
      {"mkdir: cannot create directory 'relative/dir': Permission denied", "relative/dir"},
      {"Permission denied", std::nullopt},
      {"Permission denied: ''", std::nullopt},
      {"access Permission denied", std::nullopt},
      {": Permission denied", std::nullopt},
      {"all went well", std::nullopt},
      {"cat: /x: No such file or directory", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto refusal = refusalIn(c.line);
    ASSERT_EQ(refusal.has_value(), c.path.has_value()) << (refusal ? refusal->path : "");
    if (!refusal) continue;
    EXPECT_EQ(refusal->path, *c.path);
    EXPECT_EQ(refusal->listing, c.listing);
  }
}

std::string refusalLine(int n) { return "touch: cannot touch '/x" + std::to_string(n) + "': Permission denied"; }

std::vector<std::string> pathsFound(const std::vector<std::string>& pieces) {
  refusalScanner scanner;
  for (const std::string& piece : pieces) scanner.add(piece);
  std::vector<std::string> paths;
  for (const refusedAccess& refusal : scanner.finish()) paths.push_back(refusal.path);
  return paths;
}

TEST(RefusalScanner, KeepsTheFirstEightEachPathOnce) {
  std::string output;
  for (int n = 1; n <= 10; ++n) output += refusalLine(n) + "\n" + refusalLine(1) + "\nunrelated\n";
  EXPECT_EQ(pathsFound({output}), (std::vector<std::string>{"/x1", "/x2", "/x3", "/x4", "/x5", "/x6", "/x7", "/x8"}));
  EXPECT_EQ(pathsFound({refusalLine(1) + "\n" + refusalLine(2)}), (std::vector<std::string>{"/x1", "/x2"}))
      << "the last line without its line end";
  // A line divided among the pieces of output counts once, whole.
  const std::string line = refusalLine(3) + "\n";
  EXPECT_EQ(pathsFound({line.substr(0, 10), line.substr(10, 20), line.substr(30)}), std::vector<std::string>{"/x3"});
  EXPECT_TRUE(pathsFound({}).empty());
}

// Lines of up to 4096 bytes are read; a longer one is passed over, and the
// next line is read again.
TEST(RefusalScanner, ReadsLinesUpToTheirLimit) {
  const std::string refusal = refusalLine(1);
  const std::string atLimit = std::string(4096 - refusal.size(), ' ') + refusal;
  ASSERT_EQ(atLimit.size(), 4096u);
  EXPECT_EQ(pathsFound({atLimit + "\n"}), std::vector<std::string>{"/x1"});
  EXPECT_EQ(pathsFound({" " + atLimit + "\n" + refusalLine(2) + "\n"}), std::vector<std::string>{"/x2"});
  EXPECT_TRUE(pathsFound({" " + atLimit}).empty()) << "the last line too";
  // The limit holds however the long line arrives.
  EXPECT_EQ(pathsFound({std::string(3000, ' '), std::string(1097, ' ') + refusal + "\n", refusalLine(4) + "\n"}),
            std::vector<std::string>{"/x4"});
}

}  // namespace
}  // namespace tolvo::sandbox
