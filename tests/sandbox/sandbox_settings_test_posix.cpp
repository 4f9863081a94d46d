// What the settings and the command line say of the sandbox: every member
// present, absent and of the wrong kind, and the command line over the file.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sandbox/session_sandbox.h"

namespace tolvo::sandbox {
namespace {

// The paths expected below are spelled out with this home, so "~/.cache" has to come out as
// /home/someone/.cache.
const std::filesystem::path home = "/home/someone";

// Takes the whole text of the file, braces included. The error message is evaluated only when the
// check fails, which is also the only time there is an error to read.
sandboxSettings settingsOf(const std::string& file, const std::optional<std::string>& option = std::nullopt) {
  const auto read = readSandboxSettings(parseConfig(file), option, home);
  EXPECT_TRUE(read) << read.error().message;
  return read ? *read : sandboxSettings{};
}

// Each row gives the file, the option, the resulting mode and the number of problems. A valid
// option replaces the file's mode before it can matter: "strict" with the option "off" gives off
// and no problem, while "strict" alone gives ask and one.
TEST(SandboxSettings, TheModeFromTheCommandLineOverTheFile) {
  const struct {
    std::string file;
    std::optional<std::string> option;
    sandboxMode mode;
    std::size_t problems;
  } cases[] = {
      {"{}", std::nullopt, sandboxMode::off, 0},
      {R"({"sandbox": "preview"})", std::nullopt, sandboxMode::preview, 0},
      {R"({"sandbox": "Auto"})", std::nullopt, sandboxMode::automatic, 0},
      {R"({"sandbox": "off"})", "ask", sandboxMode::ask, 0},
      {R"({"sandbox": "strict"})", "off", sandboxMode::off, 0},
      // A mode that cannot be read asks for every command, never less.
      {R"({"sandbox": "strict"})", std::nullopt, sandboxMode::ask, 1},
      {R"({"sandbox": 1})", std::nullopt, sandboxMode::ask, 1},
      {R"({"sandbox": false})", std::nullopt, sandboxMode::ask, 1},
      {R"({"sandbox": ""})", std::nullopt, sandboxMode::ask, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " " + c.option.value_or("(no option)"));
    const sandboxSettings settings = settingsOf(c.file, c.option);
    EXPECT_EQ(settings.mode, c.mode);
    // Stops the test on a wrong count, so that problems[0] below exists whenever the row expects a
    // problem.
    ASSERT_EQ(settings.problems.size(), c.problems);
    if (c.problems > 0) {
      EXPECT_NE(settings.problems[0].find("every command asks first"), std::string::npos);
    }
  }
  // A bad option has no fallback: the reading returns an error and no settings, even with an empty
  // file.
  const auto wrong = readSandboxSettings(parseConfig("{}"), "strict", home);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "--sandbox: the sandbox mode is off, ask, auto or preview, not \"strict\"");
}

// The rows separate an empty list, which is valid and silent, from a malformed one, which gives
// the same empty result but is reported. Paths are normalised as text, so /a/b/../c becomes /a/c.
TEST(SandboxSettings, WritableDirectoriesAreAbsoluteOrNoneAtAll) {
  const struct {
    std::string list;
    std::vector<std::string> writable;
    bool problem;
  } cases[] = {
      {"[]", {}, false},
      {R"(["/var/cache/build", "~/.cache", "~", "/a/b/../c"])",
       {"/var/cache/build", "/home/someone/.cache", "/home/someone", "/a/c"},
       false},
      // One bad entry spoils the list: the command writes less, never more.
      {R"(["/ok", "relative"])", {}, true},
      {R"(["/ok", "~other/x"])", {}, true},
      {R"(["/ok", 7])", {}, true},
      {R"("/ok")", {}, true},
      {"{}", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    const sandboxSettings settings = settingsOf(R"({"sandboxWritable": )" + c.list + "}");
    EXPECT_EQ(settings.writable, c.writable);
    // One problem for the whole member, whichever entry or type was wrong.
    EXPECT_EQ(settings.problems.size(), c.problem ? 1u : 0u);
  }
}

// An absent member and an explicit false both keep the network closed without a word. The string
// "true" and the number 1 keep it closed too, but are reported, so a user learns why the setting
// had no effect.
TEST(SandboxSettings, TheNetworkOnlyByTrue) {
  const struct {
    const char* file;
    bool network;
    bool problem;
  } cases[] = {
      {"{}", false, false},
      {R"({"sandboxNetwork": true})", true, false},
      {R"({"sandboxNetwork": false})", false, false},
      {R"({"sandboxNetwork": "true"})", false, true},
      {R"({"sandboxNetwork": 1})", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const sandboxSettings settings = settingsOf(c.file);
    EXPECT_EQ(settings.network, c.network);
    EXPECT_EQ(settings.problems.size(), c.problem ? 1u : 0u);
  }
}

}  // namespace
}  // namespace tolvo::sandbox
