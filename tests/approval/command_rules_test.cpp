/*
 * Checks how the allow and deny lists are read from settings and then judged against a whole
 * command line. The settings text becomes a set of rules, and judgeCommand splits a line into
 * commands, compares each with the rules word by word, and answers allow, deny or ask. Entries
 * that can't serve as rules are left out and reported, so a mistake in the settings doesn't
 * discard the rest of the list.
 */
#include "approval/command_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvo {
namespace {

// The rules are split into words by this grammar, so a test has to pass the same one to
// judgeCommand.
commandRules rulesOf(std::string_view settings, commandGrammar grammar = commandGrammar::posixShell) {
  return readCommandRules(parseConfig(settings), grammar);
}

struct judgedCase {
  const char* line;
  ruleDecision::verdict what;
  const char* rules;  // the deny rule, or the allowing rules
};

// A rule matches when its words are the first words of a command, compared whole: "git statusx"
// and a bare "git" don't match "git status", and "rm -r -f" isn't "rm -rf". An assignment counts
// as the first word, so "CC=clang make" is not covered by "make". A line without any command is
// asked, not allowed.
TEST(CommandRules, EveryPartOfALineMustBeAllowedAndNoneDenied) {
  const commandRules rules =
      rulesOf(R"({"allow": ["make", "git status", "ctest --output-on-failure"], "deny": ["rm -rf", "git push"]})");
  using verdict = ruleDecision::verdict;
  // On an ask, the rules are named only if every command was allowed and something else stood in
  // the way: "make > /etc/x" names make, but "make && rm x" names nothing. A rule that matches
  // twice is listed once, as in "make $(make -v)".
  const judgedCase cases[] = {
      {"make", verdict::allow, "make"},
      {"make -j4 all", verdict::allow, "make"},
      {"make && git status", verdict::allow, "make, git status"},
      {"git status --short | make", verdict::allow, "git status, make"},
      {"make && rm -rf x", verdict::deny, "rm -rf"},
      {"make && rm x", verdict::ask, ""},
      {"make $(curl x)", verdict::ask, ""},
      {"make $(make -v)", verdict::ask, "make"},
      {"make `make -v`", verdict::ask, "make"},
      {"make > /etc/x", verdict::ask, "make"},
      {"make >/dev/null 2>&1", verdict::allow, "make"},
      {"git status; rm x", verdict::ask, ""},
      {"git", verdict::ask, ""},
      {"git statusx", verdict::ask, ""},
      {"git log", verdict::ask, ""},
      {"'git' \"status\"", verdict::allow, "git status"},
      {"git $X", verdict::ask, ""},
      {"$M", verdict::ask, ""},
      {"CC=clang make", verdict::ask, ""},
      {"ctest --output-on-failure -j2", verdict::allow, "ctest --output-on-failure"},
      {"ctest", verdict::ask, ""},
      {"git push --force", verdict::deny, "git push"},
      {"echo $(git push)", verdict::deny, "git push"},
      {"rm -rf", verdict::deny, "rm -rf"},
      {"rm -r -f x", verdict::ask, ""},
      {"# only a comment", verdict::ask, ""},
      {"", verdict::ask, ""},
  };
  for (const judgedCase& c : cases) {
    const ruleDecision decision = judgeCommand(c.line, rules, commandGrammar::posixShell);
    EXPECT_EQ(decision.what, c.what) << c.line;
    EXPECT_EQ(decision.rules, c.rules) << c.line;
  }
}

TEST(CommandRules, SaysWhyALineOfAllowedCommandsIsAsked) {
  const commandRules rules = rulesOf(R"({"allow": ["make"]})");
  EXPECT_EQ(judgeCommand("make $(make -v)", rules, commandGrammar::posixShell).whyAsked,
            "it substitutes a command's output");
  EXPECT_EQ(judgeCommand("make > x", rules, commandGrammar::posixShell).whyAsked, "it redirects output to a file");
  // An allowed line has no reason to give, so the text stays empty.
  EXPECT_EQ(judgeCommand("make", rules, commandGrammar::posixShell).whyAsked, "");
}

TEST(CommandRules, CmdLinesAreReadByCmdRules) {
  const commandRules rules = rulesOf(R"({"allow": ["make"], "deny": ["del"]})", commandGrammar::windowsCmd);
  EXPECT_EQ(judgeCommand("make & make install", rules, commandGrammar::windowsCmd).what, ruleDecision::verdict::allow);
  EXPECT_EQ(judgeCommand("make & del x", rules, commandGrammar::windowsCmd).what, ruleDecision::verdict::deny);
  EXPECT_EQ(judgeCommand("make > out", rules, commandGrammar::windowsCmd).what, ruleDecision::verdict::ask);
  EXPECT_EQ(judgeCommand("make %X%", rules, commandGrammar::windowsCmd).what, ruleDecision::verdict::ask);
  // The quotes make "a & del x" one argument of make, so no del command exists for the deny rule
  // to find.
  EXPECT_EQ(judgeCommand("make \"a & del x\"", rules, commandGrammar::windowsCmd).what, ruleDecision::verdict::allow);
}

TEST(CommandRules, WhatCannotBeReadAsRulesIsSaidAndLeftOut) {
  struct settingsCase {
    const char* settings;
    std::size_t allow, deny;
    std::vector<std::string> ignored;
  };
  // Each bad entry costs only itself and adds one message: of "make", 3 and "" the first stays and
  // two messages follow. A value that isn't a list gives one message for the whole key, and null
  // counts as such a value, not as a missing key.
  const settingsCase cases[] = {
      {R"({})", 0, 0, {}},
      {R"({"allow": []})", 0, 0, {}},
      {R"({"allow": ["make"], "deny": ["rm"]})", 1, 1, {}},
      {R"({"Allow": ["make"]})", 1, 0, {}},
      {R"({"allow": "make"})", 0, 0, {"\"allow\" is not a list of command prefixes"}},
      {R"({"deny": null})", 0, 0, {"\"deny\" is not a list of command prefixes"}},
      {R"({"allow": ["make", 3, ""]})",
       1,
       0,
       {"\"allow\": 3 is not a string", "\"allow\": \"\" is not a command prefix of plain words"}},
      {R"({"deny": ["rm *", "a && b"]})",
       0,
       0,
       {"\"deny\": \"rm *\" is not a command prefix of plain words",
        "\"deny\": \"a && b\" is not a command prefix of plain words"}},
  };
  for (const settingsCase& c : cases) {
    const commandRules rules = rulesOf(c.settings);
    EXPECT_EQ(rules.allow.size(), c.allow) << c.settings;
    EXPECT_EQ(rules.deny.size(), c.deny) << c.settings;
    EXPECT_EQ(rules.ignored, c.ignored) << c.settings;
  }
}

TEST(CommandRules, AListHoldsAtMostAThousandRules) {
  // The counts lie on both sides of the limit: 1000 rules fit without a message, while 1001 leave
  // 1000 rules and one message.
  for (const std::size_t count : {999u, 1000u, 1001u}) {
    std::string settings = R"({"allow": [)";
    // Numbers the rules p0, p1 and so on, so that no two are equal, and puts the comma before
    // every entry but the first to keep the JSON valid.
    for (std::size_t i = 0; i < count; ++i) settings += (i == 0 ? "\"p" : ", \"p") + std::to_string(i) + "\"";
    settings += "]}";
    const commandRules rules = rulesOf(settings);
    EXPECT_EQ(rules.allow.size(), std::min<std::size_t>(count, 1000)) << count;
    EXPECT_EQ(rules.ignored.size(), count > 1000 ? 1u : 0u) << count;
  }
}

}  // namespace
}  // namespace tolvo
