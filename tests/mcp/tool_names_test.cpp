// The names tools of servers are offered by: kept while they fit, and
// shortened with a hash when they do not or are taken.
#include "mcp/tool_names.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace tolvo::mcp {
namespace {

// "mcp__s__" and then the tool's name: offered names of exactly `length`.
std::string toolOfLength(std::size_t length) { return std::string(length - std::string("mcp__s__").size(), 't'); }

TEST(McpToolNames, ANameThatFitsIsKeptAndALongerOneShortenedToTheLimit) {
  for (const std::size_t length : {maxToolNameLength - 1, maxToolNameLength}) {
    std::set<std::string> taken;
    EXPECT_EQ(offeredToolName("s", toolOfLength(length), taken), "mcp__s__" + toolOfLength(length)) << length;
  }
  std::set<std::string> taken;
  const std::string longer = toolOfLength(maxToolNameLength + 1);
  const std::string shortened = offeredToolName("s", longer, taken);
  EXPECT_EQ(shortened.size(), maxToolNameLength);
  EXPECT_TRUE(std::regex_match(shortened, std::regex("mcp__s__t+_[0-9a-f]{8}"))) << shortened;
  // The same tool gets the same name in another session.
  std::set<std::string> again;
  EXPECT_EQ(offeredToolName("s", longer, again), shortened);
}

TEST(McpToolNames, NamesThatSanitisingMakesAlikeStayApart) {
  std::set<std::string> taken;
  const std::string plain = offeredToolName("my server", "read.file", taken);
  EXPECT_EQ(plain, "mcp__my_server__read_file");
  const std::string other = offeredToolName("my_server", "read_file", taken);
  EXPECT_NE(other, plain);
  EXPECT_TRUE(std::regex_match(other, std::regex("mcp__my_server__read_file_[0-9a-f]{8}"))) << other;
  EXPECT_EQ(taken.size(), 2u);
}

}  // namespace
}  // namespace tolvo::mcp
