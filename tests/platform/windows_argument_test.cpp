#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/process.h"

namespace tolvo::platform {
namespace {

// How the C run-time splits a command line back into arguments (the rules
// CommandLineToArgvW follows for every argument after the program name).
std::vector<std::string> splitLikeTheRunTime(const std::string& line) {
  std::vector<std::string> args;
  std::size_t at = 0;
  for (;;) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at == line.size()) return args;
    std::string arg;
    bool quoted = false;
    while (at < line.size() && (quoted || (line[at] != ' ' && line[at] != '\t'))) {
      std::size_t backslashes = 0;
      while (at < line.size() && line[at] == '\\') ++backslashes, ++at;
      if (at < line.size() && line[at] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
        } else if (quoted && at + 1 < line.size() && line[at + 1] == '"') {
          arg += '"';
          ++at;
        } else {
          quoted = !quoted;
        }
        ++at;
      } else {
        arg.append(backslashes, '\\');
        if (at < line.size() && (quoted || (line[at] != ' ' && line[at] != '\t'))) arg += line[at++];
      }
    }
    args.push_back(arg);
  }
}

TEST(QuoteWindowsArgument, FollowsTheRunTimeRules) {
  const struct {
    std::string arg;
    std::string quoted;
  } cases[] = {
      {"plain", "plain"},
      {"/C", "/C"},
      {"C:\\dir\\file.txt", "C:\\dir\\file.txt"},  // backslashes alone stay as they are
      {"a b", "\"a b\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},            // quotes escaped, blank makes it quoted
      {"x\"y", "x\\\"y"},                              // quote without blank: escaped, not enclosed
      {"a\\\"b", "a\\\\\\\"b"},                        // backslash before a quote is doubled
      {"dir with space\\", "\"dir with space\\\\\""},  // trailing backslash doubled before the closing quote
      {"dir\\", "dir\\"},
      {"", "\"\""},
      {"dir \"x\" > out.txt && type out.txt", "\"dir \\\"x\\\" > out.txt && type out.txt\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quoteWindowsArgument(c.arg), c.quoted) << c.arg;
}

TEST(QuoteWindowsArgument, ReadsBackAsTheSameArguments) {
  std::mt19937 random(7);
  const std::string alphabet = "ab \t\\\"";
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::string> args(1 + random() % 3);
    for (auto& arg : args) {
      const std::size_t length = random() % 8;
      for (std::size_t i = 0; i < length; ++i) arg += alphabet[random() % alphabet.size()];
    }
    std::string line;
    for (const auto& arg : args) line += (line.empty() ? "" : " ") + quoteWindowsArgument(arg);
    EXPECT_EQ(splitLikeTheRunTime(line), args) << line;
  }
}

}  // namespace
}  // namespace tolvo::platform
