// A server whose command is a batch file found on PATH, as npx is on
// Windows: it runs through cmd.exe, and an argument that cmd.exe would read
// as a second command reaches the server as one argument instead.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "mcp/server_pool.h"
#include "platform/env.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/tool_bench.h"
#include "support/wait_until.h"
#include "test_programs.h"

namespace tolvo::mcp {
namespace {

using namespace std::chrono_literals;

TEST(McpBatchServer, RunsThroughCmdWithArgumentsKeptWhole) {
  test::TempDir bin, work;
  std::string server = MCP_TEST_SERVER_BINARY;
  for (char& c : server)
    if (c == '/') c = '\\';
  std::ofstream(bin.path() / "mcpwrap.cmd") << "@echo off\r\n\"" << server << "\" %*\r\n";
  test::ScopedEnv path({{"PATH", bin.str() + ";" + platform::getEnv("PATH")}});

  serverSettings settings;
  settings.name = "t";
  settings.command = "mcpwrap";
  const std::string hostile = "a&echo injected>injected.txt";
  settings.args = {"normal", hostile};
  serverPool pool({settings}, work.path(), work.path());
  pool.startAll();
  ASSERT_TRUE(test::waitUntil([&] { return pool.statuses().at(0).state != serverState::starting; }, 60s));
  ASSERT_EQ(pool.statuses().at(0).state, serverState::ready) << pool.statuses().at(0).reason;
  test::ToolBench bench;
  EXPECT_EQ(pool.runTool("mcp__t__echo", R"({"text":"through cmd"})", bench.answering(true)).text, "through cmd");
  EXPECT_NE(work.read("t.log").find("argument [" + hostile + "]"), std::string::npos) << work.read("t.log");
  EXPECT_FALSE(std::filesystem::exists(work.path() / "injected.txt"));
}

}  // namespace
}  // namespace tolvo::mcp
