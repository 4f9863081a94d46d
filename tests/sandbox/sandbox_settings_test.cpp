/*
 * Checks how the members of the configuration and the command line option become sandbox settings.
 * Each test parses a small JSON object and reads it against a fixed home directory. A member of
 * the wrong form falls back to the stricter choice and leaves one entry in problems, whereas a bad
 * option fails the whole reading.
 */
#include <gtest/gtest.h>

#include <string>

#include "sandbox/session_sandbox.h"

namespace tolvo::sandbox {
namespace {

// Takes bare members and adds the braces, so "" stands for an empty object. If the reading fails,
// the failure is recorded and default settings are returned, which lets the caller run on.
sandboxSettings read(const std::string& members, const std::optional<std::string>& option = std::nullopt) {
  const auto settings = readSandboxSettings(parseConfig("{" + members + "}"), option, "/home/u");
  EXPECT_TRUE(settings) << members;
  return settings ? *settings : sandboxSettings{};
}

TEST(SandboxSettings, AbsentMembersMeanOffNoMoreDirectoriesAndNoNetwork) {
  const sandboxSettings settings = read("");
  EXPECT_EQ(settings.mode, sandboxMode::off);
  EXPECT_TRUE(settings.writable.empty());
  EXPECT_FALSE(settings.network);
  EXPECT_TRUE(settings.problems.empty());
}

TEST(SandboxSettings, TheModeIsReadAndTheCommandLineHoldsOverIt) {
  EXPECT_EQ(read(R"("sandbox": "auto")").mode, sandboxMode::automatic);
  EXPECT_EQ(read(R"("sandbox": "ask")").mode, sandboxMode::ask);
  // The option wins even when it loosens what the file says.
  EXPECT_EQ(read(R"("sandbox": "auto")", "off").mode, sandboxMode::off);
  EXPECT_EQ(read("", "preview").mode, sandboxMode::preview);
}

TEST(SandboxSettings, AnUnreadableModeAsksForEveryCommandAndSaysSo) {
  // The values are raw JSON, and the message repeats them as written: "on" appears with its
  // quotes, true without.
  for (const std::string value : {R"("on")", "true", "1", R"("")", "null"}) {
    const sandboxSettings settings = read(R"("sandbox": )" + value);
    EXPECT_EQ(settings.mode, sandboxMode::ask) << value;
    // ASSERT, because the next line indexes the first problem.
    ASSERT_EQ(settings.problems.size(), 1u) << value;
    EXPECT_EQ(settings.problems[0], "the setting \"sandbox\" is off, ask, auto or preview, not " + value +
                                        ": every command asks first and runs confined");
  }
}

TEST(SandboxSettings, AnUnknownModeOnTheCommandLineIsAnError) {
  const auto settings = readSandboxSettings(parseConfig("{}"), std::string("sometimes"), "/home/u");
  ASSERT_FALSE(settings);
  EXPECT_EQ(settings.error().message, "--sandbox: the sandbox mode is off, ask, auto or preview, not \"sometimes\"");
}

TEST(SandboxSettings, WritableDirectoriesExpandTheHomeDirectory) {
  const sandboxSettings settings = read(R"("sandboxWritable": ["~/.cache/go-build", "~", "/opt/cache/../build"])");
  // A lone "~" is the home itself, and ".." is resolved in the text: /opt/cache/../build becomes
  // /opt/build.
  EXPECT_EQ(settings.writable, (std::vector<std::string>{"/home/u/.cache/go-build", "/home/u", "/opt/build"}));
  EXPECT_TRUE(settings.problems.empty());
  EXPECT_TRUE(read(R"("sandboxWritable": [])").writable.empty());
}

TEST(SandboxSettings, WritableDirectoriesOfTheWrongFormAreNoneAndSaidSo) {
  // The third value has a good first entry and still yields nothing. The last shows that "~"
  // counts as the home only when it stands alone or before a slash.
  for (const std::string value : {R"("~/.npm")", R"(["relative/dir"])", R"(["~/.npm", 3])", "{}", R"(["~user/x"])"}) {
    const sandboxSettings settings = read(R"("sandboxWritable": )" + value);
    EXPECT_TRUE(settings.writable.empty()) << value;
    EXPECT_EQ(settings.problems.size(), 1u) << value;
  }
}

TEST(SandboxSettings, TheNetworkOpensOnlyForTrue) {
  EXPECT_TRUE(read(R"("sandboxNetwork": true)").network);
  EXPECT_FALSE(read(R"("sandboxNetwork": false)").network);
  // Values that other languages take for true do not open the network, and each is reported.
  for (const std::string value : {R"("true")", "1", "null"}) {
    const sandboxSettings settings = read(R"("sandboxNetwork": )" + value);
    EXPECT_FALSE(settings.network) << value;
    ASSERT_EQ(settings.problems.size(), 1u) << value;
    EXPECT_EQ(settings.problems[0],
              "the setting \"sandboxNetwork\" is true or false, not " + value + ": commands cannot reach the network");
  }
}

}  // namespace
}  // namespace tolvo::sandbox
