// The end of a session stops its servers in order: input closed first, and
// only a server that outlasts that and SIGTERM is killed. Either way none is
// left running.
#include <signal.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "mcp/server_pool.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "test_programs.h"

namespace tolvo::mcp {
namespace {

using namespace std::chrono_literals;

TEST(McpServerShutdown, InputClosedFirstAndAKillForAServerThatStays) {
  for (const char* mode : {"normal", "stubborn"}) {
    SCOPED_TRACE(mode);
    test::TempDir dir;
    serverSettings server;
    server.name = "t";
    server.command = MCP_TEST_SERVER_BINARY;
    server.args = {mode};
    auto pool = std::make_unique<serverPool>(std::vector<serverSettings>{server}, dir.path(), dir.path());
    pool->startAll();
    ASSERT_TRUE(test::waitUntil([&] { return pool->statuses().at(0).state == serverState::ready; }, 60s));
    const std::string started = dir.read("t.log");
    ASSERT_TRUE(started.starts_with("pid "));
    const pid_t pid = static_cast<pid_t>(std::atoi(started.c_str() + 4));
    ASSERT_GT(pid, 0);

    pool.reset();
    // The server saw its input end, and is gone (reaped: no such process).
    EXPECT_NE(dir.read("t.log").find("input ended"), std::string::npos);
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
  }
}

}  // namespace
}  // namespace tolvo::mcp
