// A hostile repository's ignore files, through the real binary: a megabyte
// of patterns in each of twelve nested directories with long names took
// gigabytes, each pattern keeping its own copy of its directory's path.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/mock_service.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/sent_messages.h"
#include "support/temp_dir.h"
#include "test_programs.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;

TEST(IgnoreRulesMemory, TwelveMegabytesOfPatternsFitInAGigabyte) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space, which a limit on it cannot allow";
#endif
  const test::TempDir home, work;
  std::string patterns;
  for (int i = 0; patterns.size() < (1u << 20) - 16; ++i) patterns += "p" + std::to_string(i) + "\n";
  std::string dir;
  for (int depth = 0; depth < 12; ++depth) {
    dir += std::string(200, static_cast<char>('a' + depth)) + "/";
    work.write(dir + ".gitignore", patterns);
  }
  work.write(dir + "deep.txt", "x\n");
  test::mockService service;
  service.queueChat(test::eventStream({test::chunk::toolCall(0, "f1", "find_files", R"({"pattern":"**/*.txt"})")}));
  service.queueChat(test::textReply("Found."));

  test::PtyOptions options;
  options.env = test::serviceEnv(home.str(), service.baseURL());
  options.env["NO_COLOR"] = "1";
  options.env["MALLOC_ARENA_MAX"] = "2";  // the limit is for the work, not for reserved arenas
  options.workingDir = work.str();
  options.args = {"-c", "ulimit -v 1048576 && exec \"$0\"", TOLVO_BINARY};
  test::PtySession session(options, "/bin/sh");
  ASSERT_TRUE(session.waitFor("> ", std::chrono::seconds(20))) << session.output();
  session.type("find the text files\r");
  ASSERT_TRUE(session.waitFor("Found.", std::chrono::seconds(120))) << session.output();
  // The tool's answer as the second chat request carried it: the newest
  // request may be the footer's, which the program sends beside it.
  const std::string found = test::lastToolMessage(service);
  EXPECT_NE(found.find("deep.txt"), std::string::npos) << found;
  session.type("/exit\r");
  EXPECT_EQ(session.waitExit(), 0);
}

}  // namespace
}  // namespace tolvo
