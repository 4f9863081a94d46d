// The client, the stdio transport and the pool against the test server: a
// real child for every case, its misbehaviour chosen by its argument.
#include "mcp/server_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/temp_dir.h"
#include "support/tool_bench.h"
#include "support/wait_until.h"
#include "test_programs.h"

namespace tolvo::mcp {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// Twice the 30 s call timeout testServer gives by default, which leaves a server room to run into
// that limit before a wait gives up.
constexpr auto generous = 60s;

// The name "t" shows up in much of what the cases compare: the offered names (mcp__t__echo), the
// log file t.log, the notices and the refusal texts. Change it and those strings change with it.
serverSettings testServer(std::string mode, std::chrono::milliseconds timeout = 30s) {
  serverSettings server;
  server.name = "t";
  server.command = MCP_TEST_SERVER_BINARY;
  server.args = {std::move(mode)};
  server.callTimeout = timeout;
  return server;
}

// One pool with a single server, and what is needed to call its tools. Members are destroyed in
// reverse order, so the pool goes before the directory that holds its log; keep `dir` declared
// ahead of `pool`.
struct PoolBench {
  test::TempDir dir;
  std::unique_ptr<serverPool> pool;
  test::ToolBench bench;

  explicit PoolBench(serverSettings server) {
    // One directory is passed for both paths: t.log appears in it, and its name comes back in the
    // server's roots answer.
    pool = std::make_unique<serverPool>(std::vector<serverSettings>{std::move(server)}, dir.path(), dir.path());
    // The server may still be starting when this returns, so each case waits for settled() before
    // it looks at anything else.
    pool->startAll();
  }
  serverStatus status() const { return pool->statuses().at(0); }
  // True for a failed server as much as for a ready one. A case that needs a working server learns
  // nothing more from this than that the start is over.
  bool settled() const { return status().state != serverState::starting; }
  // Picks the name out of schemas shaped like {"function": {"name": "mcp__t__echo"}}. Other
  // members are passed over, and a schema without that path adds nothing.
  std::vector<std::string> offered() {
    std::vector<std::string> names;
    for (const json::Value& schema : pool->toolSchemas())
      for (const auto& [key, value] : schema.members())
        if (key == "function")
          for (const auto& [field, text] : value.members())
            if (field == "name") names.push_back(text.asString());
    return names;
  }
  // Runs one tool with the user's answer to any question fixed in advance by `yes`. Status lines
  // are appended to `progress` and not cleared between calls, so back() is the latest line shown
  // by any call so far.
  toolResult call(std::string_view tool, std::string_view arguments, bool yes = true) {
    toolContext context = bench.answering(yes);
    context.progress = [this](const std::string& text) { progress.push_back(text); };
    return pool->runTool(tool, arguments, context);
  }
  std::vector<std::string> progress;  // the status lines calls showed
  // Reads the file afresh at each call, so it can be polled. A log that does not exist yet gives
  // an empty string.
  std::string log() const {
    std::ifstream file(dir.path() / "t.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
};

// Whatever a server sends around its answers, the client gets through the
// handshake and the pages of tools, and a call works.
TEST(McpServerPool, BadInputAroundTheAnswersIsSkipped) {
  for (const char* mode : {"normal", "garbage", "huge", "flood", "old"}) {
    SCOPED_TRACE(mode);
    PoolBench pool(testServer(mode));
    ASSERT_TRUE(waitUntil([&] { return pool.settled(); }, generous));
    ASSERT_EQ(pool.status().state, serverState::ready) << pool.status().reason;
    const auto names = pool.offered();
    EXPECT_EQ(names.size(), 10u);  // both pages, less the one without a schema
    const toolResult echoed = pool.call("mcp__t__echo", R"({"text":"hello"})");
    EXPECT_TRUE(echoed.ok);
    EXPECT_EQ(echoed.text, "hello");
    // Notifications are read and let go; lines that are no message are counted.
    if (std::string_view(mode) == "garbage" || std::string_view(mode) == "huge") {
      EXPECT_GT(pool.status().skippedMessages, 0u);
    }
  }
}

TEST(McpServerPool, ToolsLeftOutSayWhy) {
  PoolBench pool(testServer("normal"));
  ASSERT_TRUE(waitUntil([&] { return pool.settled(); }, generous));
  // Without this flag the loop would pass just as well if the tool were missing from the status
  // altogether.
  bool found = false;
  for (const auto& tool : pool.status().tools)
    if (tool.name == "schemaless") {
      found = true;
      EXPECT_TRUE(tool.offeredName.empty());
      EXPECT_EQ(tool.fault, "its input schema is not a JSON object");
    }
  EXPECT_TRUE(found);
}

TEST(McpServerPool, AServerThatCannotBeUsedFailsWithTheReason) {
  struct failing {
    serverSettings server;
    std::string reason;
  };
  // Only the command differs; the name stays "t", so the notice check below fits all three cases.
  serverSettings missing = testServer("normal");
  missing.command = "no-such-program-for-mcp-tests";
  // The 500 ms limit is reported as 1 s, so the expected text is not simply the setting printed
  // back.
  const std::vector<failing> cases{
      {testServer("silent", 500ms), "no answer to initialize within 1 s"},
      {testServer("future"), "revision 2099-01-01"},
      {missing, "not found"},
  };
  for (const failing& one : cases) {
    SCOPED_TRACE(one.reason);
    PoolBench pool(one.server);
    ASSERT_TRUE(waitUntil([&] { return pool.settled(); }, generous));
    EXPECT_EQ(pool.status().state, serverState::failed);
    EXPECT_NE(pool.status().reason.find(one.reason), std::string::npos) << pool.status().reason;
    EXPECT_TRUE(pool.offered().empty());
    const auto notices = pool.pool->takeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("MCP server t failed"), std::string::npos);
  }
}

TEST(McpServerPool, ResultsBecomeTextImagesAndFailures) {
  PoolBench pool(testServer("normal"));
  ASSERT_TRUE(waitUntil([&] { return pool.settled(); }, generous));
  // The sum arrives as the text "5", whatever the tool's own result looks like.
  const toolResult added = pool.call("mcp__t__add", R"({"a":2,"b":3})");
  EXPECT_EQ(added.text, "5");
  // One result carries both an image and a resource link: the image becomes an attachment whose
  // note names the server, while the link stays in the text as its address and name.
  const toolResult image = pool.call("mcp__t__image", "{}");
  EXPECT_TRUE(image.ok);
  ASSERT_EQ(image.attachments.size(), 1u);
  EXPECT_TRUE(image.attachments[0].image.DataURL.starts_with("data:image/jpeg;base64,"));
  EXPECT_NE(image.attachments[0].note.find("MCP server t"), std::string::npos);
  EXPECT_NE(image.text.find("[resource link: file:///tmp/x.png (x.png)]"), std::string::npos);
  // A result with structured content reaches the caller as compact JSON text.
  EXPECT_EQ(pool.call("mcp__t__structured", "{}").text, R"({"sum":5})");
  const toolResult failed = pool.call("mcp__t__fail", "{}");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text, "it broke");
}

// Here the server asks and the client answers. The two tools hand the client's replies back as
// their text, so the checks read what the client sent.
TEST(McpServerPool, RootsAreTheWorkingDirectoryAndSamplingIsRefused) {
  PoolBench pool(testServer("normal"));
  ASSERT_TRUE(waitUntil([&] { return pool.settled(); }, generous));
  const toolResult roots = pool.call("mcp__t__roots", "{}");
  EXPECT_NE(roots.text.find("\"uri\":\"file://"), std::string::npos) << roots.text;
  // Only the last part of the path is compared, so the check does not depend on how the URI writes
  // the rest.
  EXPECT_NE(roots.text.find(pool.dir.path().filename().string()), std::string::npos) << roots.text;
  const toolResult sampling = pool.call("mcp__t__sampling", "{}");
  EXPECT_NE(sampling.text.find("\"error\""), std::string::npos) << sampling.text;
  // In JSON-RPC this code means that the method was not found.
  EXPECT_NE(sampling.text.find("-32601"), std::string::npos) << sampling.text;
}

TEST(McpServerPool, ACallAsksNamingServerToolAndArguments) {
  PoolBench pool(testServer("normal"));
  ASSERT_TRUE(waitUntil([&] { return pool.settled(); }, generous));
  const toolResult declined = pool.call("mcp__t__echo", R"({"text":"hi"})", false);
  EXPECT_FALSE(declined.ok);
  EXPECT_EQ(declined.text, "The user declined this MCP tool call. Ask before trying again.");
  ASSERT_EQ(pool.bench.approval.subjects.size(), 1u);
  // The arguments went in as compact JSON and are shown to the user indented, one member to a
  // line.
  EXPECT_EQ(pool.bench.approval.subjects[0],
            "the tool echo of the MCP server t with the arguments\n{\n  \"text\": \"hi\"\n}");

  // The scripted answer is still no, so a call that succeeds proves that trust skipped the
  // question; the empty subjects list confirms it.
  serverSettings trusted = testServer("normal");
  trusted.trust = true;
  PoolBench trusting(trusted);
  ASSERT_TRUE(waitUntil([&] { return trusting.settled(); }, generous));
  EXPECT_TRUE(trusting.call("mcp__t__echo", R"({"text":"hi"})", false).ok);
  EXPECT_TRUE(trusting.bench.approval.subjects.empty());
}

TEST(McpServerPool, ProgressKeepsACallAliveAndAStopCancelsIt) {
  PoolBench pool(testServer("normal", 2s));
  ASSERT_TRUE(waitUntil([&] { return pool.settled(); }, generous));
  // Thirty ticks of 100 ms outlast the 2 s limit only thanks to the progress.
  const toolResult finished = pool.call("mcp__t__slow", R"({"ticks":30})");
  EXPECT_TRUE(finished.ok) << finished.text;
  EXPECT_EQ(finished.text, "done after 30 ticks");
  ASSERT_FALSE(pool.progress.empty());
  // The line is built as server/tool, then the progress value and its message; 30 is the last of
  // the thirty ticks.
  EXPECT_EQ(pool.progress.back(), "t/slow: 30, tick");

  // With a 600 s limit, ten times the longest wait here, a quick end to the call can only come
  // from the stop.
  PoolBench stopping(testServer("normal", 600s));
  ASSERT_TRUE(waitUntil([&] { return stopping.settled(); }, generous));
  // The question comes before the call is sent, so the stop is delayed by 300 ms to land while the
  // tool is running. The thread holds a reference to the turn inside `stopping`, which must
  // therefore outlive it.
  stopping.bench.approval.onQuestion = [&] {
    std::thread([&turn = stopping.bench.turn] {
      std::this_thread::sleep_for(300ms);
      turn.stop(stopCause::interrupt);
    }).detach();
  };
  const toolResult stopped = stopping.call("mcp__t__slow", R"({"ticks":0})");
  EXPECT_FALSE(stopped.ok);
  EXPECT_EQ(stopped.text, "Stopped.");
  // The caller gets its result without waiting for the server to react, so word of the
  // cancellation is polled for in the log.
  EXPECT_TRUE(waitUntil([&] { return stopping.log().find("cancelled") != std::string::npos; }, generous));
}

TEST(McpServerPool, AServerThatDiesIsRestartedAtItsNextUse) {
  PoolBench pool(testServer("normal"));
  ASSERT_TRUE(waitUntil([&] { return pool.settled(); }, generous));
  EXPECT_FALSE(pool.call("mcp__t__die", "{}").ok);
  // The call's failure and the change of state need not come together, so the state is waited for
  // before the notices are taken.
  ASSERT_TRUE(waitUntil([&] { return pool.status().state == serverState::failed; }, generous));
  const auto notices = pool.pool->takeNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("MCP server t stopped"), std::string::npos);
  // Nothing restarts the server by hand: this call starts it again and then runs on the new
  // process.
  const toolResult echoed = pool.call("mcp__t__echo", R"({"text":"again"})");
  EXPECT_TRUE(echoed.ok) << echoed.text;
  EXPECT_EQ(echoed.text, "again");
}

// A server that keeps dying is started again three times, then no more
// until the user restarts it.
TEST(McpServerPool, AServerIsRestartedAtMostThreeTimesUntilTheUserRestartsIt) {
  PoolBench pool(testServer("normal"));
  ASSERT_TRUE(waitUntil([&] { return pool.settled(); }, generous));
  // Each round kills the server and then tries an echo, which brings it back for the next round.
  // With a limit of three, deaths 1 to 3 are followed by a working echo and the fourth is not. The
  // echoes that succeed in between do not reset the count.
  for (int death = 1; death <= maxRestarts + 1; ++death) {
    SCOPED_TRACE("death " + std::to_string(death));
    EXPECT_FALSE(pool.call("mcp__t__die", "{}").ok);
    ASSERT_TRUE(waitUntil([&] { return pool.status().state == serverState::failed; }, generous));
    const toolResult echoed = pool.call("mcp__t__echo", R"({"text":"again"})");
    if (death <= maxRestarts) {
      EXPECT_TRUE(echoed.ok) << echoed.text;
    } else {
      // Offering the tools, which starts a server that may be restarted,
      // leaves this one as it is.
      EXPECT_TRUE(pool.offered().empty());
      EXPECT_EQ(pool.status().state, serverState::failed);
      EXPECT_FALSE(echoed.ok);
      EXPECT_TRUE(echoed.text.starts_with("the MCP server t is not available: ")) << echoed.text;
    }
  }
  ASSERT_TRUE(pool.pool->restart("t"));
  // Waits for ready, because settled() would also accept the failed state the server is leaving.
  ASSERT_TRUE(waitUntil([&] { return pool.status().state == serverState::ready; }, generous));
  EXPECT_TRUE(pool.call("mcp__t__echo", R"({"text":"fresh"})").ok);
}

TEST(McpServerPool, AChangedListIsFollowed) {
  PoolBench pool(testServer("normal"));
  ASSERT_TRUE(waitUntil([&] { return pool.settled(); }, generous));
  EXPECT_TRUE(pool.call("mcp__t__change", "{}").ok);
  // The new list may arrive after the call has returned, so the tools are asked for again at each
  // poll until the added one appears.
  EXPECT_TRUE(waitUntil(
      [&] {
        const auto names = pool.offered();
        return std::find(names.begin(), names.end(), "mcp__t__added") != names.end();
      },
      generous));
}

TEST(McpServerPool, RestartStartsAFreshServer) {
  PoolBench pool(testServer("normal"));
  ASSERT_TRUE(waitUntil([&] { return pool.settled(); }, generous));
  const std::string first = pool.log();
  ASSERT_TRUE(pool.pool->restart("t"));
  ASSERT_TRUE(waitUntil([&] { return pool.status().state == serverState::ready; }, generous));
  // Comparing first lines works because the log begins anew with each process; if it were appended
  // to, the old first line would still be there.
  EXPECT_NE(pool.log().substr(0, pool.log().find('\n')), first.substr(0, first.find('\n')));  // another process
  EXPECT_EQ(pool.call("mcp__t__echo", R"({"text":"fresh"})").text, "fresh");
  // An unknown name gives an error that repeats it.
  const Status unknown = pool.pool->restart("nobody");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "no MCP server is named nobody");
}

TEST(McpServerPool, EscapesInNamesNeverReachTheOfferedNames) {
  PoolBench pool(testServer("escape"));
  ASSERT_TRUE(waitUntil([&] { return pool.settled(); }, generous));
  const auto names = pool.offered();
  ASSERT_EQ(names.size(), 1u);
  // regex_match has to cover the whole name, so one escape byte anywhere, an empty name or a 65th
  // character fails the test.
  EXPECT_TRUE(std::regex_match(names[0], std::regex("^[a-zA-Z0-9_-]{1,64}$"))) << names[0];
}

}  // namespace
}  // namespace tolvo::mcp
