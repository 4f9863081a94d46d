// What an approved command or write reaches, through the real binary in a
// terminal: not the key the program was started with, not more access to a
// new file than the user's umask grants, not the set-user-ID bit of a file it
// rewrites; and a call whose numbers cannot be read is not asked about at all.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/agent_session.h"
#include "support/file_mode_posix.h"
#include "support/sent_messages.h"
#include "support/temp_dir.h"
#include "util/json_writer.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string arguments(std::initializer_list<std::pair<const char*, std::string>> members) {
  std::string out;
  json::Writer writer(out);
  writer.beginObject();
  for (const auto& [name, value] : members) writer.key(name).string(value);
  writer.endObject();
  return out;
}

using test::modeOf;

class ApprovedAction : public ::testing::Test {
 protected:
  test::TempDir home;
  test::TempDir work;
  test::mockService service;

  // The model asks for one tool call, the user says yes, the turn ends.
  void approve(const std::string& tool, const std::string& toolArguments, mode_t umask = 022) {
    service.queueChat(test::eventStream({test::chunk::toolCall(0, "c1", tool, toolArguments)}));
    service.queueChat(test::textReply("Done."));
    const mode_t previous = ::umask(umask);  // the program inherits it
    auto session = test::startAgent(home.str(), work.str(), service);
    ::umask(previous);
    session->type("go\r");
    ASSERT_TRUE(session->waitFor("[y/N]", 30s)) << session->output();
    session->type("y\r");
    ASSERT_TRUE(session->waitFor("Done.", 30s)) << session->output();
    ASSERT_TRUE(session->waitFor("\r\n> ", 30s)) << session->output();
  }
};

TEST_F(ApprovedAction, ACommandCannotReadTheKeyOutOfTheProgram) {
  // $PPID is the program: its start-up environment held the key.
  approve("run_command", arguments({{"command",
                                     "tr '\\0' ' ' < /proc/$PPID/cmdline > parent.txt; "
                                     "cat /proc/$PPID/environ > environ.txt 2>&1; env > own.txt"}}));
  EXPECT_NE(work.read("parent.txt").find("tolvo"), std::string::npos) << work.read("parent.txt");
  EXPECT_EQ(work.read("environ.txt").find("tv_test_key"), std::string::npos) << work.read("environ.txt");
  EXPECT_EQ(work.read("own.txt").find("tv_test_key"), std::string::npos);
  EXPECT_NE(work.read("own.txt").find("TOLVO_BASE_URL="), std::string::npos) << "the rest is inherited";
  // The key still works for the program itself: the second request carried it.
  ASSERT_GE(service.requests().size(), 2u);
  EXPECT_EQ(service.requests().back().header("Authorization"), "Bearer tv_test_key");
}

TEST_F(ApprovedAction, ANewFileGetsNoMoreThanTheUmaskAllows) {
  approve("write_file", arguments({{"path", "config/.env"}, {"content", "TOKEN=1\n"}}), 077);
  EXPECT_EQ(work.read("config/.env"), "TOKEN=1\n");
  EXPECT_EQ(modeOf(work.path() / "config/.env"), 0600u);
  EXPECT_EQ(modeOf(work.path() / "config"), 0700u);
}

TEST_F(ApprovedAction, ARewrittenFileLosesItsSetIdBitsAndKeepsTheRest) {
  const fs::path tool = work.write("tool.sh", "#!/bin/sh\necho old\n");
  ASSERT_EQ(::chmod(tool.c_str(), 06755), 0);
  ASSERT_EQ(modeOf(tool), 06755u);
  approve("write_file", arguments({{"path", "tool.sh"}, {"content", "#!/bin/sh\necho new\n"}}));
  EXPECT_EQ(work.read("tool.sh"), "#!/bin/sh\necho new\n");
  EXPECT_EQ(modeOf(tool), 0755u);
}

TEST_F(ApprovedAction, ANumberBeyondTheRangeOfNumbersFailsTheCallBeforeAnyQuestion) {
  service.queueChat(
      test::eventStream({test::chunk::toolCall(0, "c1", "run_command", R"({"command":"touch ran","timeout":1e400})")}));
  service.queueChat(test::textReply("Understood."));
  auto session = test::startAgent(home.str(), work.str(), service);
  session->type("go\r");
  ASSERT_TRUE(session->waitFor("Understood.", 30s)) << session->output();
  ASSERT_TRUE(session->waitFor("\r\n> ", 30s)) << session->output();
  EXPECT_EQ(session->output().find("[y/N]"), std::string::npos) << session->output();
  EXPECT_FALSE(fs::exists(work.path() / "ran"));
  EXPECT_EQ(test::lastToolMessage(service), "invalid tool arguments: the number 1e400 is beyond the range of numbers");
}

}  // namespace
}  // namespace tolvo
