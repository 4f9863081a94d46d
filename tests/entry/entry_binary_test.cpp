// The program as a user runs it: exit statuses and which stream gets what.
#include <gtest/gtest.h>

#include "entry/options.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {

class Binary : public ::testing::Test {
 protected:
  test::TempDir home;

  // Entries in extra are applied after the clean environment, so they override it. An entry
  // without a value stands for a variable that is to be absent.
  test::ProgramResult run(std::vector<std::string> args, std::map<std::string, std::optional<std::string>> extra = {}) {
    test::ProgramRun r;
    r.args = std::move(args);
    r.env = test::cleanEnv(home.str());
    for (auto& [k, v] : extra) r.env[k] = v;
    r.workingDir = home.str();
    return test::runTolvo(r);
  }
};

TEST_F(Binary, VersionIgnoresEvenADamagedConfigFile) {
  home.write(".tolvo/config.json", "\x01{{{ not json");
  const auto result = run({"-version"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "tolvo 1.2.7\n");
  EXPECT_EQ(result.err, "");
  // The flag is also accepted with two dashes and an explicit value, and it wins over the command
  // that follows it.
  EXPECT_EQ(run({"--version=true", "models"}).out, "tolvo 1.2.7\n");
}

TEST_F(Binary, HelpInItsThreeForms) {
  // All the spellings must give the same text and status 0. The first argument labels a failure,
  // since the loop shares its checks.
  for (const auto& args : std::vector<std::vector<std::string>>{{"HELP"}, {"help"}, {"-h"}, {"--help"}, {"-help"}}) {
    const auto result = run(args);
    EXPECT_EQ(result.status, 0) << args[0];
    EXPECT_EQ(result.out, usageText()) << args[0];
    EXPECT_EQ(result.err, "") << args[0];
  }
}

TEST_F(Binary, UnknownCommandGoesToStandardErrorWithStatus2) {
  const auto result = run({"helpme", "more"});
  EXPECT_EQ(result.status, 2);
  // The message quotes only the first word and ends with a blank line. The usage goes to standard
  // output even though the status is 2.
  EXPECT_EQ(result.err, "unknown command \"helpme\"\n\n");
  EXPECT_EQ(result.out, usageText());
}

TEST_F(Binary, ParseErrorsPrintTheirLineAndTheUsage) {
  // One case for each way parsing can fail: an undefined flag, a flag whose value is missing, a
  // boolean given a word it can't read, and too many dashes.
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"-p"}, "flag needs an argument: -p"},
      {{"-q=yes"}, "invalid boolean value \"yes\" for -q: parse error"},
      {{"---x"}, "bad flag syntax: ---x"},
  };
  for (const auto& c : cases) {
    const auto result = run(c.args);
    EXPECT_EQ(result.status, 2) << c.line;
    // A single newline ends the message here, unlike the unknown command, which adds a blank line.
    EXPECT_EQ(result.err, c.line + "\n");
    EXPECT_EQ(result.out, usageText());
  }
}

TEST_F(Binary, FirstRunWithoutAConsoleExplainsAndFails) {
  // The home directory is new and empty, so no saved configuration can supply a key. The banner
  // still goes to standard output, and only the reason goes to standard error.
  const auto result = run({});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "\n⏺ Tolvo Code · terminal agent\n\n");
  EXPECT_EQ(result.err, "No API key. Run `tolvo setup` or set TOLVO_API_KEY.\n");
}

TEST_F(Binary, OutputToAPipeHasNoEscapeSequences) {
  // NO_COLOR is taken out of the environment, so the missing colour must come from the output
  // being a pipe.
  const auto result = run({}, {{"NO_COLOR", std::nullopt}});
  EXPECT_EQ(result.out.find('\033'), std::string::npos);
}

}  // namespace
}  // namespace tolvo
