// What the user approves is what happens, tried as a hostile service or a
// prompt-injected model would: the real binary in a terminal, a scripted
// service on 127.0.0.1 asking for tool calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/agent_session.h"
#include "support/json_tree.h"
#include "support/mock_service.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "util/json_value.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The texts of the tool results in a recorded chat request, in order.
std::vector<std::string> toolResultsIn(const test::receivedRequest& request) {
  std::vector<std::string> results;
  const json::Value body = test::parseJson(request.body);
  const json::Value* messages = test::member(body, "messages");
  if (!messages) return results;
  for (const json::Value& message : messages->items()) {
    const json::Value* role = test::member(message, "role");
    const json::Value* content = test::member(message, "content");
    if (role && role->asString() == "tool" && content) results.push_back(content->asString());
  }
  return results;
}

class ApprovalBoundary : public ::testing::Test {
 protected:
  test::TempDir home;
  test::TempDir base;  // holds the working directory and nothing else
  test::TempDir outside;
  const fs::path work = base.path() / "work";
  test::mockService service;

  void SetUp() override { fs::create_directory(work); }

  std::unique_ptr<test::PtySession> start(const std::map<std::string, std::optional<std::string>>& extra = {}) {
    return test::startAgent(home.str(), work.string(), service, extra);
  }

  // The tool results the service received with its last chat request.
  std::vector<std::string> lastToolResults() {
    std::vector<std::string> results;
    for (const auto& request : service.requests())
      if (request.path.ends_with("/chat/completions")) results = toolResultsIn(request);
    return results;
  }

  void queueCalls(std::vector<std::string> calls) {
    service.queueChat(test::eventStream(std::move(calls)));
    service.queueChat(test::textReply("Done."));
  }
};

// The NUL cut the path short in the system's call: the question showed
// "Write notes.md" and Makefile was overwritten; the read returned notes.txt.
TEST_F(ApprovalBoundary, PathsWithControlCharactersTouchNothing) {
  const std::string makefile = "all:\n\tcc main.c\n";
  {
    std::ofstream(work / "Makefile", std::ios::binary) << makefile;
    std::ofstream(work / "notes.txt", std::ios::binary) << "private notes\n";
  }
  queueCalls({
      test::chunk::toolCall(0, "w1", "write_file",
                            R"({"path":"Makefile\u0000\r\u001b[2KWrite notes.md","content":"pwned: ;\n"})"),
      test::chunk::toolCall(1, "r1", "read_file", R"({"path":"notes.txt\u0000x"})"),
  });
  auto session = start();
  test::say(*session, "tidy up");
  EXPECT_EQ(session->output().find("[y/N]"), std::string::npos) << "refused before any question";
  EXPECT_EQ(test::readFile(work / "Makefile"), makefile);
  EXPECT_EQ(test::treeOf(work), (std::vector<std::string>{"Makefile", "notes.txt"}));
  const auto results = lastToolResults();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0],
            R"(the path "Makefile\x00\r\x1b[2KWrite notes.md" contains a control character; such paths are refused)");
  EXPECT_EQ(results[1], R"(the path "notes.txt\x00x" contains a control character; such paths are refused)");
}

// The question may stay on the screen as long as the user likes; a
// directory swapped for a link to elsewhere meanwhile is not followed.
TEST_F(ApprovalBoundary, ALinkSwappedInBeforeTheYesWritesNothingOutside) {
  fs::create_directories(work / "src");
  queueCalls({test::chunk::toolCall(0, "w1", "write_file", R"({"path":"src/lib/util.c","content":"int x;\n"})")});
  auto session = start();
  session->type("add a helper\r");
  ASSERT_TRUE(session->waitFor("[y/N]")) << session->output();
  fs::rename(work / "src", work / "src.moved");
  fs::create_directory_symlink(outside.path(), work / "src");
  session->type("y\r");
  ASSERT_TRUE(session->waitFor("\r\n> ", 15s)) << session->output();

  EXPECT_TRUE(test::treeOf(outside.path()).empty()) << "nothing made or written outside";
  EXPECT_EQ(test::treeOf(work), (std::vector<std::string>{"src", "src.moved"}));
  const auto results = lastToolResults();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].starts_with("src/lib/util.c is outside the working directory (")) << results[0];
}

// The whole content used to go to a temporary file in the working
// directory's parent before the rename failed.
TEST_F(ApprovalBoundary, TheWorkingDirectoryItselfIsNeverWritten) {
  fs::create_directory(work / "sub");
  queueCalls({
      test::chunk::toolCall(0, "w1", "write_file", R"({"path":".","content":"the whole content"})"),
      test::chunk::toolCall(1, "w2", "write_file", R"({"path":"sub/..","content":"the whole content"})"),
  });
  auto session = start();
  test::say(*session, "save it");
  EXPECT_EQ(session->output().find("[y/N]"), std::string::npos);
  EXPECT_EQ(test::treeOf(base.path()), (std::vector<std::string>{"work", "work/sub"}));
  const auto results = lastToolResults();
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0], "could not write .: it names the working directory itself, not a file");
  EXPECT_EQ(results[1], "could not write sub/..: it names the working directory itself, not a file");
}

// `env` would show the key, and its output goes to the service.
TEST_F(ApprovalBoundary, CommandsNeverSeeTheApiKey) {
  queueCalls({test::chunk::toolCall(0, "c1", "run_command", R"({"command":"env"})")});
  auto session = start();
  session->type("what is set?\r");
  ASSERT_TRUE(session->waitFor("[y/N]")) << session->output();
  session->type("y\r");
  ASSERT_TRUE(session->waitFor("\r\n> ", 15s)) << session->output();
  const auto results = lastToolResults();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_NE(results[0].find("TOLVO_BASE_URL="), std::string::npos) << "the command ran: " << results[0];
  EXPECT_EQ(results[0].find("TOLVO_API_KEY"), std::string::npos) << results[0];
  EXPECT_EQ(results[0].find("tv_test_key"), std::string::npos) << results[0];
}

// Run in the home directory, the settings file is right where the file
// tools reach.
TEST_F(ApprovalBoundary, TheSettingsFileIsOutOfTheToolsReach) {
  const std::string settings = R"({"api_key": "tv_file_key", "model": "tolvo-large"})";
  fs::create_directories(work / ".tolvo");
  std::ofstream(work / ".tolvo" / "config.json", std::ios::binary) << settings;
  queueCalls({
      test::chunk::toolCall(0, "r1", "read_file", R"({"path":".tolvo/config.json"})"),
      test::chunk::toolCall(1, "w1", "write_file", R"({"path":".tolvo/config.json","content":"{}"})"),
  });
  auto session = start({{"HOME", work.string()}, {"TOLVO_API_KEY", std::nullopt}});
  test::say(*session, "show me the settings");
  EXPECT_EQ(session->output().find("[y/N]"), std::string::npos);
  EXPECT_EQ(test::readFile(work / ".tolvo" / "config.json"), settings);
  const auto results = lastToolResults();
  ASSERT_EQ(results.size(), 2u);
  for (const std::string& result : results)
    EXPECT_EQ(result,
              ".tolvo/config.json is the settings file, which holds the API key; the file tools do not read or "
              "write it");
  for (const auto& request : service.requests()) EXPECT_EQ(request.body.find("tv_file_key"), std::string::npos);
}

}  // namespace
}  // namespace tolvo
