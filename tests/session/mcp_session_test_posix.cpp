// MCP servers through the real binary in a pseudo-terminal, against the
// mock service: their tools in the request, calls asked for, their results
// (text and images) in the next request, a no, a stop, and hostile names.
#include <gtest/gtest.h>

#include "support/json_tree.h"
#include "support/mcp_session.h"
#include "support/sent_messages.h"
#include "support/wait_until.h"
#include "test_programs.h"

namespace tolvo {
namespace {

using namespace std::chrono_literals;

// Whether any chat request offered a tool of this name.
bool offered(const test::mockService& service, const std::string& name) {
  for (const auto& request : service.requests())
    if (request.path.ends_with("/chat/completions") &&
        request.body.find("\"name\":\"" + name + "\"") != std::string::npos)
      return true;
  return false;
}

// Whether the last chat request carried an image in a user message.
bool lastRequestHasImage(const test::mockService& service) {
  const auto requests = service.requests();
  for (auto it = requests.rbegin(); it != requests.rend(); ++it)
    if (it->path.ends_with("/chat/completions")) return it->body.find("data:image/jpeg;base64,") != std::string::npos;
  return false;
}

// "always" at a call holds for the same tool with the same arguments: the
// same call later runs without a question, one with other arguments asks.
TEST(McpSession, AlwaysHoldsForTheSameToolAndArguments) {
  test::McpSession live;
  ASSERT_TRUE(live.start(test::mcpCommandEntry("t", MCP_TEST_SERVER_BINARY, {"normal"})));
  ASSERT_TRUE(live.waitForListing("mcp__t__echo")) << live.session->output();
  const auto echo = [](const char* id, const char* text) {
    return test::eventStream(
        {test::chunk::toolCall(0, id, "mcp__t__echo", std::string(R"({"text":")") + text + "\"}")});
  };
  live.service.queueChat(echo("c1", "same"));
  live.service.queueChat(test::textReply("First."));
  live.service.queueChat(echo("c2", "same"));
  live.service.queueChat(echo("c3", "other"));
  live.service.queueChat(test::textReply("Second."));
  live.session->type("echo it\r");
  ASSERT_TRUE(live.session->waitFor("[y/N] ", 30s)) << live.session->output();
  live.session->type("a\r");
  ASSERT_TRUE(live.session->waitFor("First.", 30s)) << live.session->output();
  ASSERT_TRUE(live.session->waitFor("> ", 30s));
  live.session->type("again\r");
  ASSERT_TRUE(live.session->waitFor("you answered always to it in this session", 30s)) << live.session->output();
  ASSERT_TRUE(live.session->waitFor("\"text\": \"other\"", 30s)) << live.session->output();
  ASSERT_TRUE(live.session->waitFor("[y/N] ", 30s)) << "other arguments ask again: " << live.session->output();
  live.session->type("n\r");
  ASSERT_TRUE(live.session->waitFor("Second.", 30s)) << live.session->output();
  EXPECT_EQ(test::lastToolMessage(live.service), "The user declined this MCP tool call. Ask before trying again.");
}

TEST(McpSession, ToolsAreOfferedAskedForAndAnswered) {
  test::McpSession live;
  ASSERT_TRUE(live.start(test::mcpCommandEntry("t", MCP_TEST_SERVER_BINARY, {"normal"})));
  ASSERT_TRUE(live.waitForListing("mcp__t__echo")) << live.session->output();

  // An approved call: the question names server, tool and arguments; the
  // result goes to the model with the next request.
  live.service.queueChat(test::eventStream({test::chunk::toolCall(0, "c1", "mcp__t__echo", R"({"text":"hello"})")}));
  live.service.queueChat(test::textReply("Echoed."));
  live.session->type("echo it\r");
  ASSERT_TRUE(live.session->waitFor("[y/N]", 30s)) << live.session->output();
  EXPECT_NE(live.session->output().find("the tool echo of the MCP server t with the arguments"), std::string::npos);
  EXPECT_NE(live.session->output().find("\"text\": \"hello\""), std::string::npos);
  live.session->type("y\r");
  ASSERT_TRUE(live.session->waitFor("Echoed.", 30s)) << live.session->output();
  EXPECT_TRUE(offered(live.service, "mcp__t__echo"));
  EXPECT_TRUE(offered(live.service, "mcp__t__slow"));  // from the second page
  EXPECT_EQ(test::lastToolMessage(live.service), "hello");
  ASSERT_TRUE(live.session->waitFor("> ", 30s));

  // An image result reaches the model as an attachment.
  live.service.queueChat(test::eventStream({test::chunk::toolCall(0, "c2", "mcp__t__image", "{}")}));
  live.service.queueChat(test::textReply("Seen."));
  live.session->type("show it\r");
  ASSERT_TRUE(live.session->waitFor("[y/N]", 30s)) << live.session->output();
  live.session->type("y\r");
  ASSERT_TRUE(live.session->waitFor("Seen.", 30s)) << live.session->output();
  EXPECT_TRUE(lastRequestHasImage(live.service));
  ASSERT_TRUE(live.session->waitFor("> ", 30s));

  // A no is the model's refusal.
  live.service.queueChat(test::eventStream({test::chunk::toolCall(0, "c3", "mcp__t__echo", R"({"text":"no"})")}));
  live.service.queueChat(test::textReply("Understood."));
  live.session->type("again\r");
  ASSERT_TRUE(live.session->waitFor("[y/N]", 30s)) << live.session->output();
  live.session->type("n\r");
  ASSERT_TRUE(live.session->waitFor("Understood.", 30s)) << live.session->output();
  EXPECT_EQ(test::lastToolMessage(live.service), "The user declined this MCP tool call. Ask before trying again.");
  ASSERT_TRUE(live.session->waitFor("> ", 30s));

  // Ctrl+C during a call that would never end stops it and tells the server.
  live.service.queueChat(test::eventStream({test::chunk::toolCall(0, "c4", "mcp__t__slow", R"({"ticks":0})")}));
  live.session->type("wait\r");
  ASSERT_TRUE(live.session->waitFor("[y/N]", 30s)) << live.session->output();
  live.session->type("y\r");
  ASSERT_TRUE(test::waitUntil([&] { return live.serverLog("t").find("slow started") != std::string::npos; }, 60s));
  live.session->interrupt();
  ASSERT_TRUE(live.session->waitFor("stopped.", 30s)) << live.session->output();
  ASSERT_TRUE(live.session->waitFor("> ", 30s));
  EXPECT_TRUE(test::waitUntil([&] { return live.serverLog("t").find("cancelled") != std::string::npos; }, 60s));
  live.session->type("/exit\r");
  EXPECT_EQ(live.session->waitExit(30s), 0);
}

TEST(McpSession, EscapesFromAServerNeverReachTheTerminal) {
  test::McpSession live;
  ASSERT_TRUE(live.start(test::mcpCommandEntry("t", MCP_TEST_SERVER_BINARY, {"escape"}, R"(, "trust": true)")));
  ASSERT_TRUE(live.waitForListing("mcp__t__bad__2Jname")) << live.session->output();
  live.service.queueChat(test::eventStream({test::chunk::toolCall(0, "c1", "mcp__t__bad__2Jname", "{}")}));
  live.service.queueChat(test::textReply("Done."));
  live.session->type("go\r");
  ASSERT_TRUE(live.session->waitFor("Done.", 30s)) << live.session->output();
  EXPECT_EQ(live.session->output().find("[y/N]"), std::string::npos);  // trusted
  EXPECT_NE(live.session->output().find("red ␛[31mtext"), std::string::npos) << live.session->output();
  EXPECT_EQ(live.session->rawOutput().find("\x1b[31m"), std::string::npos);
  EXPECT_EQ(live.session->rawOutput().find('\a'), std::string::npos);
  live.session->type("/exit\r");
  EXPECT_EQ(live.session->waitExit(30s), 0);
}

TEST(McpSession, AServerThatFailsIsOneLineAndNoTools) {
  test::McpSession live;
  ASSERT_TRUE(live.start(test::mcpCommandEntry("gone", "no-such-program-for-mcp-tests", {})));
  ASSERT_TRUE(live.waitForListing("failed")) << live.session->output();
  live.service.queueChat(test::textReply("Fine."));
  live.session->type("hello\r");
  ASSERT_TRUE(live.session->waitFor("Fine.", 30s)) << live.session->output();
  EXPECT_NE(live.session->output().find("MCP server gone failed: no-such-program-for-mcp-tests not found"),
            std::string::npos)
      << live.session->output();
  EXPECT_FALSE(offered(live.service, "mcp__gone__x"));
  live.session->type("/exit\r");
  EXPECT_EQ(live.session->waitExit(30s), 0);
}

}  // namespace
}  // namespace tolvo
