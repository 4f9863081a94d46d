// The prompt's history file, on real files: what is kept, the cap, the
// owner-only mode and entries with line ends.
#include "console/prompt_history.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/file_mode_posix.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;

using test::modeOf;

// An entry is refused when it is blank, longer than entryLimit, or begins with /key in any letter
// case after leading white space. The match is by prefix, so a key typed without the space, as in
// /keytv_secret, stays out too, at the price of /keys. Without the slash it is ordinary text.
TEST(PromptHistoryKeeps, NeitherBlankLinesNorKeyCommands) {
  const struct {
    std::string entry;
    bool kept;
  } cases[] = {
      {"explain main.cpp", true},
      {"/model tolvo-large", true},
      {"two\nlines", true},
      {"", false},
      {"   \t ", false},
      {"\n", false},
      {"/key tv_secret", false},
      {"  /key tv_secret  ", false},
      {"/key", false},
      {"/KEY tv_secret", false},
      {"/Key tv_secret", false},
      {" \t/kEy\ttv_secret", false},
      {"/keytv_secret", false},
      {"/keys", false},
      {"key tv_secret", true},
      {std::string(promptHistory::entryLimit, 'x'), true},
      {std::string(promptHistory::entryLimit + 1, 'x'), false},
  };
  for (const auto& c : cases) EXPECT_EQ(promptHistory::keeps(c.entry), c.kept) << c.entry.substr(0, 40);
}

// The file holds one entry per line, so line feeds and carriage returns must be escaped, and the
// backslash with them: otherwise a typed backslash followed by n would come back as a line end.
TEST(PromptHistoryEncoding, EveryEntryIsOneLineAndReadsBack) {
  const std::string entries[] = {"plain", "a\nb\nc", "back\\slash", "\\n is not a line end", "cr\r\nlf", "ends\\"};
  for (const std::string& entry : entries) {
    const std::string line = encodeHistoryEntry(entry);
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    EXPECT_EQ(decodeHistoryEntry(line), entry);
  }
}

class PromptHistoryFile : public ::testing::Test {
 protected:
  test::TempDir home;
  // Initialised from home, so it must be declared after it. The fixture creates neither the
  // directory nor the file.
  fs::path file = home.path() / ".tolvo" / "history";
};

TEST_F(PromptHistoryFile, AMissingFileHasNoEntries) { EXPECT_TRUE(promptHistory(file).load().empty()); }

TEST_F(PromptHistoryFile, EntriesComeBackOldestFirstInAnotherSession) {
  {
    promptHistory history(file);
    ASSERT_TRUE(history.add("first"));
    ASSERT_TRUE(history.add("pasted\nblock\\of lines"));
    ASSERT_TRUE(history.add("last"));
  }
  // A new object reads the entries, so they must come from the disk and not from the memory of the
  // one that added them.
  EXPECT_EQ(promptHistory(file).load(), (std::vector<std::string>{"first", "pasted\nblock\\of lines", "last"}));
}

TEST_F(PromptHistoryFile, OnlyTheNewestUpToTheCapStay) {
  promptHistory history(file, 3);
  // With a cap of 3, adding d pushes out a, and adding e pushes out b.
  for (const char* entry : {"a", "b", "c", "d", "e"}) ASSERT_TRUE(history.add(entry));
  EXPECT_EQ(history.load(), (std::vector<std::string>{"c", "d", "e"}));
  EXPECT_EQ(test::readFile(file), "c\nd\ne\n") << "the file itself is cut, not just what is read";
}

TEST_F(PromptHistoryFile, AFileLongerThanTheCapIsReadFromItsEnd) {
  home.write(".tolvo/history", "1\n2\n3\n4\n5\n");
  EXPECT_EQ(promptHistory(file, 2).load(), (std::vector<std::string>{"4", "5"}));
}

TEST_F(PromptHistoryFile, KeyCommandsAndBlankLinesNeverReachTheFile) {
  promptHistory history(file);
  ASSERT_TRUE(history.add("before"));
  // A refused entry still returns success: leaving it out is intended, and callers report only
  // failures to save.
  ASSERT_TRUE(history.add("/key tv_secret_value"));
  ASSERT_TRUE(history.add(" /key tv_other_secret"));
  ASSERT_TRUE(history.add("   "));
  ASSERT_TRUE(history.add("after"));
  const std::string text = test::readFile(file);
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  EXPECT_EQ(history.load(), (std::vector<std::string>{"before", "after"}));
}

TEST_F(PromptHistoryFile, KeyCommandsWrittenByHandAreNotOffered) {
  // Loading applies the same rules as adding, so the key command and the empty line are skipped
  // even though they are in the file.
  home.write(".tolvo/history", "one\n/key tv_by_hand\n\ntwo\n");
  EXPECT_EQ(promptHistory(file).load(), (std::vector<std::string>{"one", "two"}));
}

TEST_F(PromptHistoryFile, ARepeatOfTheNewestEntryIsNotAddedAgain) {
  promptHistory history(file);
  // Only the newest entry is compared: the second "again" is left out, the one after "other" is
  // kept, and three of four remain.
  for (const char* entry : {"again", "again", "other", "again"}) ASSERT_TRUE(history.add(entry));
  EXPECT_EQ(history.load(), (std::vector<std::string>{"again", "other", "again"}));
}

TEST_F(PromptHistoryFile, TheFileAndANewDirectoryAreTheOwnersOnly) {
  // The umask belongs to the whole process, so it is put back before the first assertion that
  // could leave the test early.
  const mode_t previous = ::umask(0);  // a permissive umask must not widen them
  const bool added = promptHistory(file).add("hello").ok();
  ::umask(previous);
  ASSERT_TRUE(added);
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(file.parent_path()), 0700u);
}

TEST_F(PromptHistoryFile, AFileOpenToOthersIsMadeTheOwnersOnly) {
  home.write(".tolvo/history", "old\n");
  fs::permissions(file,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // Adding narrows the mode of an existing file as well, here from 0644 to 0600, and keeps its old
  // entry.
  ASSERT_TRUE(promptHistory(file).add("new"));
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(promptHistory(file).load(), (std::vector<std::string>{"old", "new"}));
}

TEST_F(PromptHistoryFile, AFailedWriteIsAnErrorAndLeavesNothingBehind) {
  // A regular file in the directory's place makes creating the directory fail; it must still be
  // there, as a file, afterwards.
  home.write(".tolvo", "a file where the settings directory belongs");
  const Status added = promptHistory(file).add("hello");
  ASSERT_FALSE(added);
  EXPECT_FALSE(added.error().message.empty());
  EXPECT_TRUE(fs::is_regular_file(home.path() / ".tolvo"));
}

TEST_F(PromptHistoryFile, TheDefaultFileSitsBesideTheSettings) {
  const test::ScopedEnv env({{"HOME", home.str()}});
  EXPECT_EQ(promptHistory::defaultFile(), file);
  // Without a home there is no path to give, so callers of defaultFile() must be ready for
  // nullopt.
  const test::ScopedEnv noHome({{"HOME", std::nullopt}});
  const platform::scopedSystemHome none("");
  EXPECT_EQ(promptHistory::defaultFile(), std::nullopt);
}

}  // namespace
}  // namespace tolvo
