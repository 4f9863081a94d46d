/*
 * Checks the text that tells the model where a session runs and which project instructions apply.
 * The fixture lays out a home with a repository inside it; tests write AGENTS.md files there, hand
 * fixed facts and a home to makeProjectContext, and compare the returned text and the byte counts
 * per file. Other tests cover the neighbouring steps on directories of their own: finding the
 * repository root, and reading branch, sandbox and interpreter from a real place. The last step,
 * withProjectContext, joins a finished text to the conversation that is sent.
 */
#include "session/project_context.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {

namespace fs = std::filesystem;

// A path below the repository as the context names it: in the platform's own spelling.
std::string shown(const char* relative) { return fs::path(relative).make_preferred().string(); }

// Only the directory varies; the other facts are fixed so that a test can compare the whole text
// exactly, whatever machine and day it runs on.
placeFacts factsIn(const fs::path& dir) {
  return {"Linux 6.1.0 (x86_64)", "/bin/sh", dir, "2027-01-04", "main", "off"};
}

// home/ with the user's own file, and a repository home/repo with a root
// file and one in src/.
class ProjectContext : public ::testing::Test {
 protected:
  // An empty .git directory is enough to mark repo as the root. No AGENTS.md is written here, so
  // each test decides which levels have one.
  ProjectContext() {
    fs::create_directories(home() / "repo" / ".git");
    fs::create_directories(home() / "repo" / "src" / "deep");
  }
  fs::path home() const { return dir.path() / "home"; }
  fs::path repo() const { return home() / "repo"; }

  // Initialised before the constructor's body runs, which home() and repo() rely on there.
  test::TempDir dir;
  Config config = defaultConfig();
};

// The user's own file comes first, then each level from the repository root towards the working
// directory; src/deep has no file here and adds no section. Comparing the whole text also proves
// that the file above the root left no trace. src/AGENTS.md ends without a newline, yet the
// closing tag must stand on a line of its own.
TEST_F(ProjectContext, TellsThePlaceAndTheInstructionsFromTheRootDown) {
  dir.write("home/.tolvo/AGENTS.md", "mine: short answers\n");
  dir.write("home/repo/AGENTS.md", "root: run make test\n");
  dir.write("home/repo/src/AGENTS.md", "src: C99 only");
  dir.write("home/AGENTS.md", "above the repository: never read\n");
  const projectContext context = makeProjectContext(config, factsIn(repo() / "src" / "deep"), home());
  EXPECT_EQ(context.text,
            "<session-context>\nWhere this session runs (told by the program, not typed by the user):\n"
            "- Operating system: Linux 6.1.0 (x86_64)\n"
            "- run_command runs each command line with: /bin/sh\n"
            "- Working directory: " +
                (repo() / "src" / "deep").string() +
                "\n"
                "- Date: 2027-01-04\n- Git branch: main\n- Sandbox: off\n"
                "\nProject instructions from ~/.tolvo/AGENTS.md:\nmine: short answers\n"
                "\nProject instructions from AGENTS.md:\nroot: run make test\n"
                "\nProject instructions from " +
                shown("src/AGENTS.md") +
                ":\nsrc: C99 only\n"
                "</session-context>\n\n");
  ASSERT_EQ(context.files.size(), 3u);
  EXPECT_EQ(context.files[2].shown, shown("src/AGENTS.md"));
  // The counts are those of the file itself: 13 bytes for "src: C99 only", without the newline the
  // text adds after it.
  EXPECT_EQ(context.files[2].bytes, 13u);
  EXPECT_EQ(context.files[2].sent, 13u);
}

TEST_F(ProjectContext, KeptOutWhenTheSettingsSaySo) {
  dir.write("home/repo/AGENTS.md", "root\n");
  // Only the JSON value false switches the instructions off; the string "false" and a missing key
  // leave them on. The repository's file is the one candidate, as this home has no
  // .tolvo/AGENTS.md, so the count is 1 or 0.
  for (const auto& [settings, kept] :
       std::vector<std::pair<const char*, bool>>{{R"({"projectInstructions": false})", false},
                                                 {R"({"projectInstructions": true})", true},
                                                 {R"({"projectInstructions": "false"})", true},
                                                 {R"({})", true}}) {
    const projectContext context = makeProjectContext(parseConfig(settings), factsIn(repo()), home());
    EXPECT_EQ(context.files.size(), kept ? 1u : 0u) << settings;
    EXPECT_EQ(context.text.find("Project instructions") != std::string::npos, kept) << settings;
    EXPECT_NE(context.text.find("- Working directory: "), std::string::npos) << "the place is always told";
  }
}

TEST_F(ProjectContext, CutAtThirtyTwoKibibytesTogetherAndSaysWhat) {
  const std::size_t rootBytes = 20 * 1024;
  // With a limit of 32 KiB, the root file's 20 KiB leave 12288 bytes, and src/ is served before
  // src/deep/.
  const std::size_t left = maxInstructionBytes - rootBytes;  // room for src/ and src/deep/
  struct cutCase {
    std::size_t srcBytes, srcSent, deepSent;
    std::string note;  // empty: nothing cut
  };
  // The deep file holds 5 bytes, so these sizes step across the limit. At left - 5 both files fit
  // exactly; at left - 4 there is room for 4 of the 5 bytes and 1 is left out; at left nothing of
  // the deep file fits, and the note says "all of" instead of a number; at left + 1 src/ loses a
  // byte as well.
  const cutCase cases[] = {
      {left - 6, left - 6, 5, ""},
      {left - 5, left - 5, 5, ""},
      {left - 4, left - 4, 4, "1 byte of " + shown("src/deep/AGENTS.md") + " were left out"},
      {left - 1, left - 1, 1, "4 bytes of " + shown("src/deep/AGENTS.md") + " were left out"},
      {left, left, 0, "all of " + shown("src/deep/AGENTS.md") + " were left out"},
      {left + 1, left, 0,
       "1 byte of " + shown("src/AGENTS.md") + " and all of " + shown("src/deep/AGENTS.md") + " were left out"},
  };
  for (const cutCase& c : cases) {
    dir.write("home/repo/AGENTS.md", std::string(rootBytes, 'r'));
    dir.write("home/repo/src/AGENTS.md", std::string(c.srcBytes, 's'));
    dir.write("home/repo/src/deep/AGENTS.md", "deep\n");
    // No home is passed, so no file of the user's takes part of the budget, and the indexes are 0
    // for the root, 1 for src and 2 for deep. A file stays in the list even when none of it was
    // sent.
    const projectContext context = makeProjectContext(config, factsIn(repo() / "src" / "deep"), std::nullopt);
    ASSERT_EQ(context.files.size(), 3u);
    EXPECT_EQ(context.files[1].sent, c.srcSent) << c.srcBytes;
    EXPECT_EQ(context.files[2].sent, c.deepSent) << c.srcBytes;
    if (c.note.empty()) EXPECT_EQ(context.text.find("cut at 32 KiB"), std::string::npos) << c.srcBytes;
    else
      EXPECT_NE(context.text.find("(The project instructions are cut at 32 KiB together: " + c.note + ".)"),
                std::string::npos)
          << c.srcBytes << context.text.substr(context.text.size() - 200);
    // The colon and newline of the heading are part of the search because the note names the same
    // path and would match without them. When nothing was sent, the heading must be missing too.
    EXPECT_EQ(context.text.find(shown("src/deep/AGENTS.md") + ":\n" + std::string("deep\n").substr(0, c.deepSent)) !=
                  std::string::npos,
              c.deepSent > 0);
  }
}

// No .git stands between plain/sub and the home, so there is no root to walk down from and the
// parent's file stays out.
TEST_F(ProjectContext, WithoutARepositoryOnlyTheWorkingDirectorysFile) {
  fs::create_directories(home() / "plain" / "sub");
  dir.write("home/plain/AGENTS.md", "parent\n");
  dir.write("home/plain/sub/AGENTS.md", "here\n");
  const projectContext context = makeProjectContext(config, factsIn(home() / "plain" / "sub"), home());
  ASSERT_EQ(context.files.size(), 1u);
  EXPECT_EQ(context.files[0].shown, "AGENTS.md");
  EXPECT_NE(context.text.find("here\n"), std::string::npos);
}

// Blanks and newlines alone count as empty, and such a file is not even listed.
TEST_F(ProjectContext, AnEmptyFileIsNotSent) {
  dir.write("home/repo/AGENTS.md", " \n\n");
  EXPECT_TRUE(makeProjectContext(config, factsIn(repo()), home()).files.empty());
}

TEST(RepositoryRoot, TheNearestGitUpwardNeverAboveHome) {
  test::TempDir dir;
  fs::create_directories(dir.path() / ".git");
  fs::create_directories(dir.path() / "home" / "a" / "b");
  const fs::path home = dir.path() / "home";
  EXPECT_EQ(repositoryRoot(home / "a" / "b", home), std::nullopt) << "the .git above the home is not looked at";
  // Without a known home nothing stops the climb there, so the same start now reaches the .git in
  // the outer directory.
  EXPECT_EQ(repositoryRoot(home / "a" / "b", std::nullopt), dir.path());
  dir.write("home/a/.git", "gitdir: /elsewhere\n");
  EXPECT_EQ(repositoryRoot(home / "a" / "b", home), home / "a") << "a worktree's .git is a file";
}

TEST(PlaceFacts, TheBranchTheSandboxAndTheInterpreter) {
  test::TempDir dir;
  dir.write(".git/HEAD", "ref: refs/heads/feature/x\n");
  EXPECT_EQ(factsOfThisPlace(defaultConfig(), dir.path()).branch, "feature/x");
  dir.write(".git/HEAD", "0123456789abcdef0123456789abcdef01234567\n");
  EXPECT_EQ(factsOfThisPlace(defaultConfig(), dir.path()).branch, "detached at 0123456789ab");
  // The directory has to go first, as the same name is written as a file next.
  fs::remove_all(dir.path() / ".git");
  dir.write("wt/HEAD", "ref: refs/heads/side\n");
  // The relative path is resolved against the directory that holds the .git file, which leads to
  // wt/HEAD.
  dir.write(".git", "gitdir: wt\n");
  EXPECT_EQ(factsOfThisPlace(defaultConfig(), dir.path()).branch, "side");

  EXPECT_EQ(factsOfThisPlace(defaultConfig(), dir.path()).sandbox, "off");
  EXPECT_EQ(factsOfThisPlace(parseConfig(R"({"sandbox": "workspace-write"})"), dir.path()).sandbox, "workspace-write");
  EXPECT_EQ(factsOfThisPlace(defaultConfig(), dir.path()).interpreter, platform::interpreterName())
      << "the interpreter run_command really uses";
  EXPECT_EQ(factsOfThisPlace(defaultConfig(), dir.path()).date.size(), 10u);
}

// What HEAD holds, and the branch the model is told of.
TEST(PlaceFacts, TheBranchIsReadFromEachFormOfHead) {
  // Blanks around the line are dropped, and a ref outside refs/heads/ gives no branch. A bare
  // commit id needs at least 12 characters, all lower-case hex digits, and is shown by its first
  // 12; 11 digits, capitals or trailing words give an empty branch.
  const struct {
    std::string head;
    std::string branch;
  } cases[] = {
      {"ref: refs/heads/main\n", "main"},
      {"  ref: refs/heads/main  \n", "main"},
      {"ref: refs/tags/v1\n", ""},
      {"0123456789ab\n", "detached at 0123456789ab"},
      {"0123456789a\n", ""},
      {"0123456789AB\n", ""},
      {"0123456789abcdef0123456789abcdef01234567", "detached at 0123456789ab"},
      {"0123456789ab xyz\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    test::TempDir dir;
    dir.write(".git/HEAD", c.head);
    EXPECT_EQ(factsOfThisPlace(defaultConfig(), dir.path()).branch, c.branch);
  }
}

TEST(WithProjectContext, InFrontOfTheFirstUserMessageOnly) {
  const std::vector<Message> conversation{makeMessage("system", "prompt"), makeMessage("user", "one"),
                                          makeMessage("assistant", "ok"), makeMessage("user", "two")};
  const std::vector<Message> sent = withProjectContext(conversation, "C\n\n");
  EXPECT_EQ(sent[0].Content, "prompt");
  EXPECT_EQ(sent[1].Content, "C\n\none");
  EXPECT_EQ(sent[3].Content, "two");
  // With no user message to join, the context must not end up in the system prompt.
  EXPECT_EQ(withProjectContext({makeMessage("system", "p")}, "C").front().Content, "p");
}

}  // namespace
}  // namespace tolvo
