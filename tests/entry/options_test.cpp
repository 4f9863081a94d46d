/*
 * Pins down how a list of arguments becomes an outcome, a set of options and, on failure, one line
 * of error text. The parser is called directly, without starting the program, so a result depends
 * on nothing but the list in the test. Parsing runs from left to right and stops at the first
 * argument that is not an option; what follows is handed on as positional. Most rules sit in
 * tables of cases, so a new rule usually means a new row. The tests share no state and can run in
 * any order.
 */
#include "entry/options.h"

#include <gtest/gtest.h>

namespace tolvo {
namespace {

using Outcome = parsedCommandLine::Outcome;

TEST(CommandLine, ParsesOptionsInEveryAcceptedForm) {
  // "-key=k=v" is split at the first equals sign only, so a value may contain others. "rest" ends
  // the options, which is why the unknown "-x" after it is kept as a positional and not reported.
  const auto parsed = parseCommandLine({"--model", "m", "-key=k=v", "-p", "one", "--prompt=two", "-image", "a.png",
                                        "-image=b.png", "-q", "--version=false", "rest", "-x"});
  ASSERT_EQ(parsed.outcome, Outcome::Run);
  const commandOptions& o = parsed.options;
  EXPECT_EQ(o.model, "m");
  EXPECT_EQ(o.key, "k=v");
  EXPECT_EQ(o.prompt, "two") << "the last of -p/-prompt wins";
  EXPECT_EQ(o.images, (std::vector<std::string>{"a.png", "b.png"}));
  EXPECT_TRUE(o.quiet);
  EXPECT_FALSE(o.version);
  EXPECT_EQ(o.positional, (std::vector<std::string>{"rest", "-x"}));
}

TEST(CommandLine, TextOptionTakesTheNextArgumentEvenWithADash) {
  // An option that needs a text takes whatever comes next. "-q" is therefore the prompt here and
  // no longer a switch.
  const auto parsed = parseCommandLine({"-p", "-q"});
  EXPECT_EQ(parsed.options.prompt, "-q");
  EXPECT_FALSE(parsed.options.quiet);
}

TEST(CommandLine, SwitchNeverTakesTheNextArgument) {
  // A switch accepts a value only after an equals sign, so "false" stands alone and becomes the
  // first positional.
  const auto parsed = parseCommandLine({"-q", "false"});
  EXPECT_TRUE(parsed.options.quiet);
  EXPECT_EQ(parsed.options.positional, (std::vector<std::string>{"false"}));
}

TEST(CommandLine, StopsAtPositionalsLoneDashAndDoubleDash) {
  // The lone dash ends the options and stays in the list, while the double dash ends them and is
  // dropped. The last row shows that nothing is left when the double dash comes last.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> positional;
  } cases[] = {
      {{"setup", "-key", "x"}, {"setup", "-key", "x"}},
      {{"-", "-q"}, {"-", "-q"}},
      {{"--", "-q"}, {"-q"}},
      {{"-q", "--"}, {}},
  };
  for (const auto& c : cases) {
    const auto parsed = parseCommandLine(c.args);
    EXPECT_EQ(parsed.outcome, Outcome::Run);
    EXPECT_EQ(parsed.options.positional, c.positional);
  }
}

TEST(CommandLine, ReportsErrorsWithTheClassicWording) {
  // "-version=" is an error although "-version" is not: an empty value after the equals sign
  // counts as a value given. An unknown option is reported without its value, so --nope=1 becomes
  // -nope.
  const struct {
    std::vector<std::string> args;
    Outcome outcome;
    std::string line;
  } cases[] = {
      {{"-x"}, Outcome::Error, "flag provided but not defined: -x"},
      {{"--nope=1"}, Outcome::Error, "flag provided but not defined: -nope"},
      {{"-model"}, Outcome::Error, "flag needs an argument: -model"},
      {{"-q=maybe"}, Outcome::Error, "invalid boolean value \"maybe\" for -q: parse error"},
      {{"-version="}, Outcome::Error, "invalid boolean value \"\" for -version: parse error"},
      {{"---x"}, Outcome::Error, "bad flag syntax: ---x"},
      {{"-=x"}, Outcome::Error, "bad flag syntax: -=x"},
      {{"-h"}, Outcome::Help, ""},
      {{"--help"}, Outcome::Help, ""},
      {{"-help=1"}, Outcome::Help, ""},
  };
  for (const auto& c : cases) {
    const auto parsed = parseCommandLine(c.args);
    EXPECT_EQ(parsed.outcome, c.outcome) << c.args[0];
    EXPECT_EQ(parsed.errorLine, c.line);
  }
}

TEST(CommandLine, AcceptsEveryTruthSpelling) {
  for (const char* yes : {"1", "t", "T", "TRUE", "true", "True"})
    EXPECT_TRUE(parseCommandLine({std::string("-q=") + yes}).options.quiet) << yes;
  // The plain -q comes first to turn the switch on. Without it the default, false, would pass the
  // check even if the spelling were ignored.
  for (const char* no : {"0", "f", "F", "FALSE", "false", "False"})
    EXPECT_FALSE(parseCommandLine({"-q", std::string("-q=") + no}).options.quiet) << no;
}

TEST(CommandLine, ResumeTakesAnIdOnlyWhenOneFollowsAndContinueIsASwitch) {
  // The resume option has three states: no value when it is not given, an empty string when it is
  // given without an id, and the id itself. Unlike -p it does not take a next argument that begins
  // with a dash, so "-resume", "-q" leaves the id empty. The last use wins: a bare "-resume"
  // clears the "a" given earlier.
  const struct {
    std::vector<std::string> args;
    std::optional<std::string> resume;
    bool continueNewest;
    std::vector<std::string> positional;
  } cases[] = {
      {{}, std::nullopt, false, {}},
      {{"-resume"}, "", false, {}},
      {{"--resume", "20261217-015000-3fa9"}, "20261217-015000-3fa9", false, {}},
      {{"-resume=20261217-015000-3fa9", "rest"}, "20261217-015000-3fa9", false, {"rest"}},
      {{"-resume", "-q"}, "", false, {}},
      {{"-resume", "a", "-resume"}, "", false, {}},
      {{"-continue", "x"}, std::nullopt, true, {"x"}},
      {{"--continue=false"}, std::nullopt, false, {}},
  };
  for (const auto& c : cases) {
    const auto parsed = parseCommandLine(c.args);
    ASSERT_EQ(parsed.outcome, Outcome::Run);
    EXPECT_EQ(parsed.options.resume, c.resume);
    EXPECT_EQ(parsed.options.continueNewest, c.continueNewest);
    EXPECT_EQ(parsed.options.positional, c.positional);
  }
}

TEST(CommandLine, TheUsageTextListsTheSessionOptionsAfterTheOthers) {
  const std::string text = usageText();
  const auto version = text.find("      --version       print the version\n");
  // Must stop the test here: npos plus 40 wraps round to 39, and the comparison below would start
  // at a meaningless place.
  ASSERT_NE(version, std::string::npos);
  // The version line is 40 characters long with its newline, so the rest starts right after it; a
  // change to that line's length needs a new number. The comparison runs to the end of the text,
  // so nothing may follow the last line.
  EXPECT_EQ(text.substr(version + 40),
            "      --continue      resume this directory's newest session\n"
            "      --resume [ID]   pick one of this directory's sessions, or resume ID\n"
            "\n"
            "TOLVO_API_KEY or tolvo setup is the safe way to give the key: other users of\n"
            "this machine may see a command line, --key included, before it is read.\n"
            "\n"
            "Scripts and CI:\n"
            "  tolvo exec PROMPT   run one task without a terminal (tolvo exec -help)\n");
}

// Where each -key value stands, for taking it out of the visible command
// line; a "-key" that is another option's value is no key.
TEST(CommandLine, EveryKeyValueIsFoundWhereItStands) {
  // Each part is the argument's index and the offset where the value begins. "-key=" has 5
  // characters, which gives {0, 5}, and "--key=" has 6; a value in an argument of its own starts
  // at 0. Every key is listed, not only the last, and an empty value still yields a part, with its
  // offset at the end of the argument.
  const struct {
    std::vector<std::string> args;
    std::vector<argumentPart> parts;
  } cases[] = {
      {{"--key", "tv_a"}, {{1, 0}}},
      {{"-key=tv_a"}, {{0, 5}}},
      {{"--key=tv_a"}, {{0, 6}}},
      {{"-q", "-key", "tv_a", "--key=tv_b"}, {{2, 0}, {3, 6}}},
      {{"-p", "--key", "-model", "m"}, {}},
      {{"--key="}, {{0, 6}}},
      {{"-model", "m"}, {}},
  };
  for (const auto& c : cases) {
    const auto parsed = parseCommandLine(c.args);
    ASSERT_EQ(parsed.outcome, parsedCommandLine::Outcome::Run) << c.args.front();
    EXPECT_EQ(parsed.options.keyParts, c.parts) << c.args.front();
  }
}

}  // namespace
}  // namespace tolvo
