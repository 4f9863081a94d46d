// The command line of `tolvo exec`, case by case.
#include "entry/exec_options.h"

#include <gtest/gtest.h>

namespace tolvo {
namespace {

// One dash or two mean the same, and a text value may follow an equals sign or stand as the next
// argument; the list mixes these forms on purpose.
TEST(ExecCommandLine, OptionsThenOnePrompt) {
  const auto parsed = parseExecLine({"--json", "-stream", "--allow-edits", "--sandbox=auto", "-model", "m", "--key",
                                     "k", "--base", "b", "--image", "a.png", "-image=b.png", "--cd", "sub", "do it"});
  // Stops the test on a parse error and prints the parser's own line, instead of reporting a
  // failure for every option below.
  ASSERT_EQ(parsed.outcome, parsedExecLine::Outcome::Run) << parsed.errorLine;
  const execOptions& o = parsed.options;
  EXPECT_TRUE(o.json);
  EXPECT_TRUE(o.stream);
  EXPECT_TRUE(o.allowEdits);
  EXPECT_EQ(o.sandbox, "auto");
  EXPECT_EQ(o.model, "m");
  EXPECT_EQ(o.key, "k");
  EXPECT_EQ(o.base, "b");
  // A repeated image option adds to the list in the order given; the later one does not replace
  // the earlier.
  EXPECT_EQ(o.images, (std::vector<std::string>{"a.png", "b.png"}));
  EXPECT_EQ(o.workingDir, "sub");
  EXPECT_EQ(o.prompt, "do it");
}

TEST(ExecCommandLine, NothingGivenMeansNoSwitchesAndAPromptFromStandardInput) {
  const auto parsed = parseExecLine({});
  ASSERT_EQ(parsed.outcome, parsedExecLine::Outcome::Run);
  EXPECT_FALSE(parsed.options.json);
  EXPECT_FALSE(parsed.options.stream);
  EXPECT_FALSE(parsed.options.allowEdits);
  EXPECT_EQ(parsed.options.sandbox, "");
  EXPECT_EQ(parsed.options.workingDir, "");
  // No value at all stands for standard input. It must stay distinct from an empty string, which
  // is a prompt that was given.
  EXPECT_EQ(parsed.options.prompt, std::nullopt);
}

TEST(ExecCommandLine, WhereThePromptComesFrom) {
  // A lone dash means standard input even after a double dash, which ends the options but does not
  // make "-" a literal prompt. Any other text after it is taken as it is, dash included, and
  // surrounding spaces are kept.
  const struct {
    std::vector<std::string> args;
    std::optional<std::string> prompt;
  } cases[] = {
      {{"-"}, std::nullopt},
      {{"--json", "-"}, std::nullopt},
      {{"--", "-starts with a dash"}, "-starts with a dash"},
      {{"--", "-"}, std::nullopt},
      {{""}, ""},  // given, if empty: the run refuses it
      {{"  spaced  "}, "  spaced  "},
  };
  for (const auto& c : cases) {
    const auto parsed = parseExecLine(c.args);
    ASSERT_EQ(parsed.outcome, parsedExecLine::Outcome::Run) << parsed.errorLine;
    EXPECT_EQ(parsed.options.prompt, c.prompt) << c.args.back();
  }
}

TEST(ExecCommandLine, SwitchesTakeExplicitTruthValues) {
  const auto on = parseExecLine({"--json=true", "--stream=1", "--allow-edits=T", "p"});
  EXPECT_TRUE(on.options.json && on.options.stream && on.options.allowEdits);
  // The last spelling wins: --json turns the switch on and --json=false turns it off again.
  const auto off = parseExecLine({"--json", "--json=false", "--allow-edits=0", "p"});
  ASSERT_EQ(off.outcome, parsedExecLine::Outcome::Run) << off.errorLine;
  EXPECT_FALSE(off.options.json);
  EXPECT_FALSE(off.options.allowEdits);
}

TEST(ExecCommandLine, Errors) {
  // Messages name an option with a single dash however it was typed, so --nope is reported as
  // -nope, while a malformed argument such as ---json is quoted unchanged. --stream fails here for
  // want of --json, though it is well formed. In the last row the lone dash already counts as the
  // prompt, which makes "b" a second one.
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"--nope"}, "flag provided but not defined: -nope"},
      {{"-p", "x"}, "flag provided but not defined: -p"},
      {{"--cd"}, "flag needs an argument: -cd"},
      {{"--stream=yes"}, "invalid boolean value \"yes\" for -stream: parse error"},
      {{"---json"}, "bad flag syntax: ---json"},
      {{"--stream", "p"}, "-stream needs -json"},
      {{"a", "b"}, "exec takes one prompt, and options before it: \"b\" follows the prompt"},
      {{"-", "b"}, "exec takes one prompt, and options before it: \"b\" follows the prompt"},
  };
  for (const auto& c : cases) {
    const auto parsed = parseExecLine(c.args);
    EXPECT_EQ(parsed.outcome, parsedExecLine::Outcome::Error) << c.line;
    EXPECT_EQ(parsed.errorLine, c.line);
  }
}

// Help wins although a valid option stands before it and a prompt after it.
TEST(ExecCommandLine, HelpInItsForms) {
  for (const char* ask : {"-h", "--h", "-help", "--help"})
    EXPECT_EQ(parseExecLine({"--json", ask, "p"}).outcome, parsedExecLine::Outcome::Help) << ask;
}

}  // namespace
}  // namespace tolvo
