// A key given with --key: the real binary in a terminal, looked at from
// outside as another user of the machine would (ps, /proc/PID/cmdline).
#include <gtest/gtest.h>

#include <filesystem>

#include "support/agent_session.h"
#include "support/mock_service.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {

// Starts the program with a key among its arguments, reads the running process's command line from
// /proc, then sends a message to see that the key still works. The prompt must show before the
// command line is read, since by then the arguments have been handled.
std::string commandLineOf(int pid) { return test::readFile("/proc/" + std::to_string(pid) + "/cmdline"); }

TEST(KeyOnTheCommandLine, IsTakenOutOfTheVisibleCommandLineOnceRead) {
  const test::TempDir home, work;
  const struct {
    std::vector<std::string> args;
    std::string key;
  } cases[] = {
      {{"--key", "tv_separate_secret", "-q"}, "tv_separate_secret"},
      {{"-key=tv_joined_secret"}, "tv_joined_secret"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    test::mockService service;
    test::PtyOptions options;
    options.args = c.args;
    options.env = test::serviceEnv(home.str(), service.baseURL());
    // With no key from the environment, the one in the Authorization header must come from the
    // option.
    options.env["TOLVO_API_KEY"] = std::nullopt;
    options.env["NO_COLOR"] = "1";
    options.workingDir = work.str();
    test::PtySession session(options);
    ASSERT_TRUE(session.waitFor("> ")) << session.output();
    const std::string shown = commandLineOf(session.pid());
    EXPECT_NE(shown.find("key"), std::string::npos) << "the option itself stays";
    EXPECT_EQ(shown.find(c.key), std::string::npos) << shown;
    // Both keys contain this word, so a key erased only in part is caught as well.
    EXPECT_EQ(shown.find("secret"), std::string::npos) << shown;
    service.queueChat(test::textReply("Hello."));
    test::say(session, "hi");
    bool sent = false;
    for (const auto& request : service.requests()) {
      if (!request.path.ends_with("/chat/completions")) continue;
      EXPECT_EQ(request.header("Authorization"), "Bearer " + c.key) << "the key is still the one used";
      sent = true;
    }
    // Without this, the loop would pass when no chat request was made.
    EXPECT_TRUE(sent);
    session.type("/exit\r");
    EXPECT_EQ(session.waitExit(), 0);
  }
}

}  // namespace
}  // namespace tolvo
