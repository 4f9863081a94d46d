// What a session leaves on disk as its conversation changes: nothing until
// the user says something, then every message from the first on.
#include "session/session_keeper.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "store/session_paths.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;

#ifdef _WIN32
constexpr const char* homeVariable = "USERPROFILE";
#else
constexpr const char* homeVariable = "HOME";
#endif

// Member order matters: home exists before homeSet points the environment at it, and both come
// before the keeper, so that its sessions land in a temporary directory. The log tells the keeper
// of changes through the observer, which is attached before each test and detached before the
// members are destroyed.
class KeptTranscript : public ::testing::Test {
 protected:
  test::TempDir home;
  test::ScopedEnv homeSet{{{homeVariable, home.str()}}};
  test::TempDir work;
  stringSink out;
  sessionKeeper keeper{out};
  conversationLog conversation;

  void SetUp() override { conversation.setObserver(&keeper); }
  void TearDown() override { conversation.setObserver(nullptr); }

  fs::path transcript() const { return transcriptPath(*sessionsDir(), keeper.id()); }
  // Reads the transcript back with the program's own loader, so a file that cannot be loaded fails
  // the test and yields an empty list. error() is evaluated only when the expectation fails.
  std::vector<std::string> roles() const {
    const auto loaded = loadTranscript(transcript());
    EXPECT_TRUE(loaded) << loaded.error().message;
    std::vector<std::string> found;
    if (loaded)
      for (const Message& message : loaded->conversation) found.push_back(message.Role);
    return found;
  }
};

TEST_F(KeptTranscript, ItBeginsWithTheFirstUserMessageAndHoldsWhatCameBefore) {
  conversation.append(makeMessage("system", "prompt"));
  keeper.begin(parseConfig("{}"), work.path(), conversation);
  ASSERT_FALSE(keeper.id().empty());
  conversation.append(makeMessage("assistant", "a note before anyone spoke"));
  // Nothing is on disk yet, so this replacement also drops the assistant's note, and the
  // transcript later starts with "system", "user".
  conversation.replace({makeMessage("system", "another prompt")});
  EXPECT_FALSE(fs::exists(transcript()));

  conversation.append(makeMessage("user", "hello"));
  ASSERT_TRUE(fs::exists(transcript()));
  EXPECT_EQ(roles(), (std::vector<std::string>{"system", "user"}));
  conversation.append(makeMessage("assistant", "hi"));
  EXPECT_EQ(roles(), (std::vector<std::string>{"system", "user", "assistant"}));
  // Once the transcript exists, a replacement must replace what the file holds: three roles become
  // two, where adding the new messages would give five.
  conversation.replace({makeMessage("system", "p"), makeMessage("user", "condensed")});
  EXPECT_EQ(roles(), (std::vector<std::string>{"system", "user"}));
  EXPECT_EQ(out.text(), "");
}

// Values that are merely false-like, such as 0, null and the string "false", leave transcripts on.
TEST_F(KeptTranscript, TheSettingTurnsTranscriptsOffOnlyWhenItIsFalse) {
  const struct {
    const char* settings;
    bool kept;
  } cases[] = {
      {"{}", true},
      {R"({"transcripts": true})", true},
      {R"({"transcripts": false})", false},
      {R"({"transcripts": "false"})", true},
      {R"({"transcripts": 0})", true},
      {R"({"transcripts": null})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    EXPECT_EQ(transcriptsWanted(parseConfig(c.settings)), c.kept);
    test::TempDir caseHome;  // a session of its own, whatever its id
    // Declared after caseHome so that the variable is put back before the directory it names is
    // removed.
    const test::ScopedEnv caseHomeSet{{{homeVariable, caseHome.str()}}};
    sessionKeeper fresh(out);
    conversationLog log;
    log.setObserver(&fresh);
    fresh.begin(parseConfig(c.settings), work.path(), log);
    log.append(makeMessage("user", "hello"));
    EXPECT_EQ(fs::exists(transcriptPath(*sessionsDir(), fresh.id())), c.kept);
    // The copies for /undo are kept either way.
    EXPECT_NE(fresh.undo(), nullptr);
    log.setObserver(nullptr);
  }
}

}  // namespace
}  // namespace tolvo
