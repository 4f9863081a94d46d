/*
 * Parses one configuration of five entries and checks the settings made from each. Unusable
 * entries aren't dropped: they stay in the list, in the order written, with the reason in `fault`,
 * so the indexes below follow the text. An entry with a url counts as HTTP, one with a command
 * doesn't.
 */
#include "mcp/server_settings.h"

#include <gtest/gtest.h>

namespace tolvo::mcp {
namespace {

// Both shapes users copy, this program's two settings beside them, and a
// fault named for every entry that cannot be used.
TEST(McpServerSettings, ReadsBothShapesAndNamesFaults) {
  const Config config = parseConfig(R"({"mcpServers": {
    "files": {"command": "npx", "args": ["-y", "pkg", "."], "env": {"A": "1", "PORT": 8080}},
    "web": {"url": "https://example.com/mcp", "headers": {"Authorization": "Bearer x"}, "trust": true,
            "timeout": 1500},
    "broken": {"args": []},
    "odd": {"command": "x", "args": "not a list"},
    "slowpoke": {"command": "x", "timeout": -5}
  }})");
  const auto servers = configuredServers(config);
  ASSERT_EQ(servers.size(), 5u);
  EXPECT_EQ(servers[0].name, "files");
  EXPECT_EQ(servers[0].command, "npx");
  EXPECT_EQ(servers[0].args, (std::vector<std::string>{"-y", "pkg", "."}));
  // A number is accepted as a value and turned into text: 8080 becomes "8080".
  EXPECT_EQ(servers[0].env, (std::vector<std::pair<std::string, std::string>>{{"A", "1"}, {"PORT", "8080"}}));
  EXPECT_FALSE(servers[0].overHttp());
  EXPECT_FALSE(servers[0].trust);
  EXPECT_EQ(servers[0].callTimeout, defaultCallTimeout);
  EXPECT_TRUE(servers[0].fault.empty());
  EXPECT_TRUE(servers[1].overHttp());
  EXPECT_EQ(servers[1].headers[0].second, "Bearer x");
  EXPECT_TRUE(servers[1].trust);
  EXPECT_EQ(servers[1].callTimeout, std::chrono::milliseconds(1500));
  EXPECT_EQ(servers[2].fault, R"(neither "command" nor "url" is given)");
  EXPECT_EQ(servers[3].fault, R"("args" is not a list of strings)");
  EXPECT_NE(servers[4].fault.find(R"("timeout")"), std::string::npos);
  // A list where an object of servers belongs yields no servers at all, and no entry to carry a
  // fault.
  EXPECT_TRUE(configuredServers(parseConfig(R"({"mcpServers": []})")).empty());
}

}  // namespace
}  // namespace tolvo::mcp
