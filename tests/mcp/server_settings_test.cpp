/*
 * Passes small JSON texts through parseConfig and configuredServers and checks the list of servers
 * that comes out. An entry with an unusable member is not dropped: it stays in the list with a
 * text in `fault`, which is empty for an entry that can be used. Most cases are tables of
 * one-entry configurations, each row spliced into the JSON around it, with values on both sides of
 * a limit where there is one. No server is started, so the commands and addresses are mere text.
 */
#include "mcp/server_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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
  // The servers come out in the order they were written, not sorted by name, and the indexes below
  // rely on that: files is 0, slowpoke is 4. The three faulty entries count towards the five.
  const auto servers = configuredServers(config);
  ASSERT_EQ(servers.size(), 5u);
  EXPECT_EQ(servers[0].name, "files");
  EXPECT_EQ(servers[0].command, "npx");
  EXPECT_EQ(servers[0].args, (std::vector<std::string>{"-y", "pkg", "."}));
  // A number is accepted as an environment value and turned into text, so 8080 becomes "8080".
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
  // Only the member's name is looked for, which leaves the rest of the wording free to change.
  EXPECT_NE(servers[4].fault.find(R"("timeout")"), std::string::npos);
  // A list in place of the object gives no servers at all, as there is no entry to hang a fault
  // on.
  EXPECT_TRUE(configuredServers(parseConfig(R"({"mcpServers": []})")).empty());
}

// Only the boolean true trusts a server; anything else leaves its calls
// asking.
TEST(McpServerSettings, OnlyTrueTrusts) {
  const struct {
    const char* member;
    bool trusted;
  } cases[] = {
      {R"(, "trust": true)", true},    {R"(, "trust": false)", false}, {"", false},
      {R"(, "trust": "true")", false}, {R"(, "trust": 1)", false},     {R"(, "trust": null)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    // The row lands right after the command, giving for example {"command": "x", "trust": 1}; the
    // empty row leaves the member out.
    const auto servers =
        configuredServers(parseConfig(std::string(R"({"mcpServers": {"s": {"command": "x")") + c.member + "}}}"));
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].trust, c.trusted);
    // A trust value of the wrong kind is no fault, unlike a timeout of the wrong kind: the server
    // stays usable and merely untrusted.
    EXPECT_TRUE(servers[0].fault.empty()) << servers[0].fault;
  }
}

TEST(McpServerSettings, TheTimeoutIsTakenFromOneMillisecondToOneDay) {
  // 0.5 is below one millisecond and is refused, while 1500.4 is taken as 1500. Both ends of the
  // range are included: the largest timeout passes and one millisecond more is a fault. A number
  // in quotes is refused too.
  const struct {
    std::string timeout;
    std::optional<std::chrono::milliseconds> taken;  // none: a fault
  } cases[] = {
      {"0", std::nullopt},
      {"0.5", std::nullopt},
      {"1", std::chrono::milliseconds(1)},
      {"1500.4", std::chrono::milliseconds(1500)},
      {std::to_string(maxCallTimeout.count()), maxCallTimeout},
      {std::to_string(maxCallTimeout.count() + 1), std::nullopt},
      {"-5", std::nullopt},
      {"\"1000\"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeout);
    const auto servers =
        configuredServers(parseConfig(R"({"mcpServers": {"s": {"command": "x", "timeout": )" + c.timeout + "}}}"));
    ASSERT_EQ(servers.size(), 1u);
    // Checks both directions: a value that is taken leaves no fault, and one that is not must have
    // one.
    EXPECT_EQ(servers[0].fault.empty(), c.taken.has_value()) << servers[0].fault;
    if (c.taken) {
      EXPECT_EQ(servers[0].callTimeout, *c.taken);
    }
  }
}

// The entries, and the texts and lists inside one, stop at their limits.
TEST(McpServerSettings, EntriesTextsAndListsStopAtTheirLimits) {
  // One below, at and one above the limit. The entry past it is left out of the list instead of
  // being kept with a fault.
  for (const std::size_t count : {maxServers - 1, maxServers, maxServers + 1}) {
    std::string entries;
    for (std::size_t i = 0; i < count; ++i)
      entries += (i > 0 ? ", " : "") + ("\"s" + std::to_string(i) + R"(": {"command": "x"})");
    EXPECT_EQ(configuredServers(parseConfig(R"({"mcpServers": {)" + entries + "}}")).size(),
              std::min(count, maxServers))
        << count;
  }

  // Written out here, not taken from the header, so a change to either limit has to be made here
  // too. 64 * 1024 is the 65536 named in the fault below.
  constexpr std::size_t textLimit = 64 * 1024, listLimit = 256;
  for (const std::size_t bytes : {textLimit, textLimit + 1}) {
    const auto servers =
        configuredServers(parseConfig(R"({"mcpServers": {"s": {"command": ")" + std::string(bytes, 'c') + R"("}}})"));
    ASSERT_EQ(servers.size(), 1u);
    // 65536 bytes are accepted and 65537 are refused; the text is not cut to fit.
    EXPECT_EQ(servers[0].fault, bytes <= textLimit ? "" : R"("command" is longer than 65536 bytes)") << bytes;
    if (bytes <= textLimit) {
      EXPECT_EQ(servers[0].command.size(), bytes);
    }
  }
  // Lists are cut where a long text is refused: of 257 arguments or variables, 256 are kept.
  for (const std::size_t length : {listLimit, listLimit + 1}) {
    std::string args, env;
    for (std::size_t i = 0; i < length; ++i) {
      args += (i > 0 ? ", " : "") + std::string("\"a\"");
      // Each variable gets its own name, V0, V1 and so on, so that repeated keys cannot be what
      // shortens the list.
      env += (i > 0 ? ", " : "") + ("\"V" + std::to_string(i) + "\": \"v\"");
    }
    const auto servers = configuredServers(
        parseConfig(R"({"mcpServers": {"s": {"command": "x", "args": [)" + args + R"(], "env": {)" + env + "}}}}"));
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].args.size(), listLimit) << length;
    EXPECT_EQ(servers[0].env.size(), listLimit) << length;
  }
}

TEST(McpServerSettings, EachMemberOfTheWrongKindIsNamed) {
  // A wrong element is reported under the member that holds it: ["a", 1] gives "args" is not a
  // string, whereas an "args" that is no list at all has a different text. An empty command or url
  // counts as not given.
  const struct {
    const char* entry;
    const char* fault;
  } cases[] = {
      {R"("s": "npx")", "the entry is not an object"},
      {R"("s": {"command": 7})", R"("command" is not a string)"},
      {R"("s": {"url": ["https://x"]})", R"("url" is not a string)"},
      {R"("s": {"command": "x", "args": ["a", 1]})", R"("args" is not a string)"},
      {R"("s": {"command": "x", "env": ["A=1"]})", R"("env" is not an object)"},
      {R"("s": {"command": "x", "env": {"A": {"b": 1}}})", R"("env" is not a string)"},
      {R"("s": {"url": "https://x", "headers": "Authorization: x"})", R"("headers" is not an object)"},
      {R"("s": {})", R"(neither "command" nor "url" is given)"},
      {R"("s": {"command": "", "url": ""})", R"(neither "command" nor "url" is given)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    const auto servers = configuredServers(parseConfig(std::string(R"({"mcpServers": {)") + c.entry + "}}"));
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].fault, c.fault);
  }
  // With no "mcpServers" member, or one that is a string, the result is an empty list and not an
  // error.
  EXPECT_TRUE(configuredServers(parseConfig("{}")).empty());
  EXPECT_TRUE(configuredServers(parseConfig(R"({"mcpServers": "x"})")).empty());
  // A url beside a command: the command is used.
  const auto both = configuredServers(parseConfig(R"({"mcpServers": {"s": {"command": "x", "url": "https://y"}}})"));
  ASSERT_EQ(both.size(), 1u);
  EXPECT_FALSE(both[0].overHttp());
}

}  // namespace
}  // namespace tolvo::mcp
