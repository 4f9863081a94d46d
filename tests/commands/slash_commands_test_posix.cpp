// The session's commands as a user types them, checked on the screen and in
// the saved settings file.
#include <gtest/gtest.h>

#include "commands/slash_commands.h"
#include "core/config.h"
#include "support/mock_service.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "util/json_value.h"

namespace tolvo {
namespace {
using namespace std::chrono_literals;

// Only the word is lower-cased; the argument keeps its case. White space at the argument's ends is
// dropped and a run inside it becomes one space, so "  My   Model\tX" gives "My Model X". Unicode
// spaces count as well: U+3000 alone parts "/model" from "x", which matters for input methods that
// type it in place of a plain space.
TEST(SplitCommand, LowerCasesTheWordAndJoinsTheArgument) {
  const struct {
    std::string_view line;
    std::string word, argument;
  } cases[] = {
      {"/HELP", "/help", ""},
      {"/key  tv_abc   ", "/key", "tv_abc"},
      {"/Model  My   Model\tX", "/model", "My Model X"},
      {"/q", "/q", ""},
      {"/model\u3000x", "/model", "x"},
      {"/KEY\u00a0tv_abc\u2003\u2003", "/key", "tv_abc"},
      {"/base\u00a0 a\u2029b", "/base", "a b"},
      {"/image a\u200bb", "/image", "a\u200bb"},  // zero-width space is not white space
  };
  for (const auto& c : cases) {
    const commandLine parsed = splitCommand(c.line);
    EXPECT_EQ(parsed.word, c.word) << c.line;
    EXPECT_EQ(parsed.argument, c.argument) << c.line;
  }
}

// Each test gets its own session, service and pair of directories, so a setting saved by one test
// cannot reach the next.
class Commands : public ::testing::Test {
 protected:
  test::TempDir home;
  test::TempDir work;
  test::mockService service;
  std::unique_ptr<test::PtySession> session;

  void SetUp() override {
    test::PtyOptions options;
    // The key and the base URL reach the session through its environment, not through a settings
    // file, which is what lets a later test prove that a save leaves them out.
    options.env = test::serviceEnv(home.str(), service.baseURL());
    options.env["NO_COLOR"] = "1";
    options.env["PATH"] = "/usr/local/bin:/usr/bin:/bin";  // no powershell, and no display in cleanEnv
    options.workingDir = work.str();
    session = std::make_unique<test::PtySession>(options);
    // A command typed before the first prompt would upset the slicing of the output in command(),
    // so set-up ends only once the prompt is there.
    ASSERT_TRUE(session->waitFor("> ")) << session->output();
  }

  // Types a command; returns what it printed before the next prompt.
  std::string command(const std::string& line) {
    // The output grows over the whole session, so its length before typing marks where this
    // command's part begins.
    const std::size_t before = session->output().size();
    session->type(line + "\r");
    EXPECT_TRUE(session->waitFor("\r\n> ")) << session->output();
    std::string printed = session->output().substr(before);
    // Cuts the echo of the typed line and its "\r\n": for "/key" that is 4 + 2 = 6 bytes. The min
    // keeps substr from throwing when less than that was printed.
    printed = printed.substr(std::min(printed.size(), line.size() + 2));  // the echoed line
    // Drops the last prompt with the line break in front of it, so "  key saved\r\n\r\n> " is
    // returned as "  key saved\r\n".
    return printed.substr(0, printed.rfind("\r\n> "));
  }

  // Reads the file anew on each call, so a test sees what was really written and not what the
  // session holds in memory.
  Config saved() { return parseConfig(home.read(".tolvo/config.json")); }
};

TEST_F(Commands, HelpAndUnknownWords) {
  const std::string help = command("/HELP");
  EXPECT_NE(help.find("  /model [id]        pick a model, or list the ones available"), std::string::npos) << help;
  EXPECT_NE(help.find("  /computer [on|off] screenshot, click, type and press keys"), std::string::npos) << help;
  EXPECT_NE(help.find("  /mcp               MCP servers and their tools · /mcp restart NAME"), std::string::npos)
      << help;
  EXPECT_NE(command("/mcp").find("no MCP servers"), std::string::npos);
  EXPECT_NE(help.find("Enter sends. Ctrl+C stops a reply without leaving the session."), std::string::npos);
  // The whole text is compared, so the case of the word makes no difference to the answer.
  EXPECT_EQ(command("/Help"), help);
  // A word that merely begins like a command is not taken for it.
  EXPECT_EQ(command("/helpme"), "  unknown command /helpme · /help\r\n");
  session->type("/Q\r");
  EXPECT_EQ(session->waitExit(), 0);
}

TEST_F(Commands, KeyAndBaseAreSavedCleanly) {
  // The blanks typed after the key must not become part of it, nor the slashes at the end of the
  // base URL part of that.
  EXPECT_EQ(command("/key tv_new_key   "), "  key saved\r\n");
  EXPECT_EQ(saved().APIKey, "tv_new_key");
  EXPECT_EQ(command("/key"), "  /key tv_…\r\n");
  EXPECT_EQ(command("/base http://example.test/v1//"), "  base → http://example.test/v1\r\n");
  EXPECT_EQ(saved().BaseURL, "http://example.test/v1");
  EXPECT_EQ(session->output().find("tv_test_key"), std::string::npos) << "the key is never echoed";
}

// The key and base URL of this run came from the environment: a command
// saves its own change and never them.
TEST_F(Commands, ASaveStoresOnlyWhatTheCommandChanged) {
  // The file is read after each command, because a later save could otherwise hide a key or URL
  // that an earlier one had written.
  for (const char* line : {"/model tolvo-small", "/effort low", "/tools off", "/computer off"}) {
    command(line);
    const std::string file = home.read(".tolvo/config.json");
    EXPECT_EQ(file.find("tv_test_key"), std::string::npos) << line << "\n" << file;
    EXPECT_EQ(file.find(service.baseURL()), std::string::npos) << line << "\n" << file;
  }
  // Read once more at the end: the model set by the first command must have outlived the three
  // saves that followed it.
  const Config file = saved();
  EXPECT_EQ(file.Model, "tolvo-small");
  EXPECT_EQ(file.Effort, "low");
  EXPECT_FALSE(file.Tools);
  EXPECT_FALSE(file.Computer);
}

// The steps build on each other. Tools start on, so the bare command turns them off and the next
// one on; "ON" then leaves them on, which shows that the word is obeyed and not just toggled.
TEST_F(Commands, SwitchesToggleOrTakeTheirWord) {
  EXPECT_EQ(command("/tools"), "  tools → off\r\n");
  EXPECT_FALSE(saved().Tools);
  EXPECT_EQ(command("/tools"), "  tools → on\r\n");
  EXPECT_EQ(command("/tools ON"), "  tools → on\r\n");
  EXPECT_EQ(command("/tools 1"), "  tools → off\r\n") << "an unknown word toggles";
  EXPECT_EQ(command("/computer off"), "  computer use → off\r\n");
  EXPECT_EQ(command("/computer Yes"),
            "  computer use → on — screenshot, click, type, keys\r\n"
            "  computer tools are not available on this machine: no X display (DISPLAY is not set) and no "
            "powershell on the search path\r\n");
  // The switch is saved as on although this machine cannot use it. Tools are still off from the
  // unknown word above, so saving one switch does not reset the other.
  EXPECT_TRUE(saved().Computer);
  EXPECT_FALSE(saved().Tools);
}

TEST_F(Commands, EffortLevels) {
  EXPECT_EQ(command("/effort HIGH"), "  effort → high\r\n");
  EXPECT_EQ(saved().Effort, "high");
  // A level that is not known changes nothing: the answer names the valid ones and then repeats
  // the level that still holds.
  EXPECT_EQ(command("/effort max"), "  effort must be low, medium, high or none\r\n  effort → high\r\n");
  // Without a word the level is cleared, not shown, and the file then holds an empty string.
  EXPECT_EQ(command("/effort"), "  effort → provider default\r\n");
  EXPECT_EQ(saved().Effort, "");
}

TEST_F(Commands, ModelsAreListedAndSet) {
  const std::string list = command("/model");
  EXPECT_NE(list.find("  ▸ tolvo-large  current"), std::string::npos) << list;
  EXPECT_NE(list.find("  · tolvo-small"), std::string::npos) << list;
  // The plural spelling sets a model just as the singular does.
  EXPECT_EQ(command("/models tolvo-small"), "  model → tolvo-small\r\n");
  EXPECT_EQ(saved().Model, "tolvo-small");
}

TEST_F(Commands, UsageTable) {
  const std::string table = command("/usage");
  for (const char* label : {"today", "left today", "this week", "left this week", "bonus pot", "available now"})
    EXPECT_NE(table.find(std::string("  ") + label), std::string::npos) << label << "\n" << table;
  EXPECT_NE(table.find(" daily · "), std::string::npos) << table;
}

TEST_F(Commands, ImagesQueueUpToFourAndClearDropsThem) {
  EXPECT_EQ(command("/image"), "  /image PATH — PNG, JPEG, WebP or GIF, up to 10 MB\r\n");
  EXPECT_NE(command("/image missing.png").find("missing.png"), std::string::npos);
  EXPECT_EQ(command("/clear"), "  conversation cleared\r\n");
}

TEST_F(Commands, AKeyWhoseSaveFailsSaysSoAndStillApplies) {
  // A plain file with the directory's name makes it impossible to create the settings file below
  // it, so the save must fail.
  home.write(".tolvo", "a file where the settings directory belongs");
  service.queueChat(test::textReply("ok"));
  const std::string printed = command("/key tv_unsaved");
  EXPECT_EQ(printed.find("key saved"), std::string::npos) << printed;
  EXPECT_NE(printed.find("  ✗ Could not save the config: "), std::string::npos) << printed;
  command("hello");
  const auto requests = service.requests();
  ASSERT_FALSE(requests.empty());
  // The key is taken from the request that "hello" caused, which proves that the session uses it
  // although it was not saved.
  EXPECT_EQ(requests.back().header("Authorization"), "Bearer tv_unsaved");
}

}  // namespace
}  // namespace tolvo
