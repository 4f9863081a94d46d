// The ignore rules against git itself: for every case of patterns, every
// path of one tree is asked of `git check-ignore` and of the rules, and
// the answers must be the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"
#include "workspace/ignore_rules.h"

namespace tolvo {
namespace {

using test::TempDir;

// The kind matters as much as the name: a pattern ending in a slash matches directories and no
// files.
struct treeEntry {
  std::string path;
  bool directory;
};

// The names are chosen to set patterns apart. build is a directory at the root and in src but a
// file in doc, so "build/" matches the first two and leaves doc/build alone. Names such as "*",
// "#hash" and "!bang" are real files that need escaping in a pattern.
const std::vector<treeEntry>& tree() {
  static const std::vector<treeEntry> entries = {
      {"a.txt", false},
      {"a.log", false},
      {"b.md", false},
      {".hidden", false},
      {"foo bar.txt", false},
      {"#hash", false},
      {"!bang", false},
      {"x[1].txt", false},
      {"DATA.csv", false},
      {"*", false},
      {"build", true},
      {"build/out.o", false},
      {"build/keep.txt", false},
      {"src", true},
      {"src/main.cpp", false},
      {"src/util.h", false},
      {"src/build", true},
      {"src/build/gen.cpp", false},
      {"src/lib", true},
      {"src/lib/x.cpp", false},
      {"src/lib/deep", true},
      {"src/lib/deep/y.log", false},
      {"doc", true},
      {"doc/readme.md", false},
      {"doc/build", false},
      {"ab", true},
      {"ab/c", true},
      {"ab/c/d", true},
      {"ab/c/d/e.txt", false},
      {"logs", true},
      {"logs/2024", true},
      {"logs/2024/jan.log", false},
      {"logs/top.log", false},
  };
  return entries;
}

// Each string is the whole content of one rule file. An empty root or nested string means that its
// .gitignore is not written at all.
struct ignoreCase {
  std::string root;          // .gitignore at the root
  std::string nested = "";   // src/.gitignore
  std::string exclude = "";  // .git/info/exclude
};

const std::vector<ignoreCase> ignoreCases = {
    {"*.log"},
    {"build/"},
    {"/build"},
    {"build"},
    {"src/build"},
    {"**/build"},
    {"**/build/"},
    {"src/**"},
    {"src/**/*.cpp"},
    {"src/**/"},
    {"**/deep"},
    {"*.log\n!y.log"},
    {"*.log\n!src/lib/deep/y.log"},
    {"src/*\n!src/lib"},
    {"build/\n!build/keep.txt"},
    {"doc/*\n!doc/readme.md"},
    {"?.txt"},
    {"[ab].*"},
    {"[!a]*.md"},
    {"[^a]*.md"},
    {"[a-c].txt"},
    {"*.[[:upper:]]*"},
    {"[[:digit:]].txt\nx[[:punct:]]1].txt"},
    {"x\\[1\\].txt"},
    {"x[[]1].txt"},
    {"\\#hash\n\\!bang"},
    {"#hash\n!bang"},
    {"foo\\ bar.txt"},
    {"a.txt   "},
    {"a.txt\\ "},
    {"ab/**/e.txt"},
    {"ab/**/d"},
    {"**/c/d"},
    {"a*/c"},
    {"*/c"},
    {"logs/**/*.log"},
    {"logs/*.log"},
    {"logs/**"},
    {"*"},
    {"*\n!*/\n!*.cpp"},
    {"# comment\n*.md"},
    {"/*.txt"},
    {"**"},
    {"src/lib/"},
    {"lib/"},
    {"deep/y.log"},
    {"a.log/"},
    {"**/*.md"},
    {"***.md"},
    {"\\*"},
    {"data.csv"},
    {"*.log\r\n*.md\r\n"},
    {"\xEF\xBB\xBF*.md"},
    {"!a.txt\na.txt"},
    {"a.txt\n!a.txt"},
    {"/src/lib/deep"},
    {"src//lib"},
    {"src/l?b/*.cpp"},
    {"*.cpp", "!main.cpp"},
    {"", "*.h\n/lib\nbuild"},
    {"", "/build/gen.cpp\ndeep/"},
    {"src/", "!main.cpp"},
    {"!doc/readme.md", "", "*.md"},
    {"", "", "build\n!src/build"},
    {"*.o", "", "!build/out.o"},
};

class IgnoreRulesAgainstGit : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const treeEntry& entry : tree()) {
      if (entry.directory) std::filesystem::create_directories(dir.path() / entry.path);
      else dir.write(entry.path, "x\n");
    }
    ASSERT_EQ(git({"init", "-q"}).status, 0);
  }

  // Runs git inside the tree, with input as its standard input.
  test::ProgramResult git(std::vector<std::string> args, std::string input = "") {
    test::ProgramRun run{std::move(args), {}, std::move(input), dir.str()};
    // Only the repository's own rules: no global or system settings.
    run.env = {{"HOME", dir.str()},
               {"XDG_CONFIG_HOME", dir.str()},
               {"GIT_CONFIG_NOSYSTEM", "1"},
               {"GIT_CONFIG_GLOBAL", "/dev/null"}};
    return test::runProgram(gitProgram(), run);
  }

  // The usual absolute places come first; the bare name is handed on when none of them exists.
  static std::string gitProgram() {
    for (const char* candidate : {"/usr/bin/git", "/usr/local/bin/git", "/bin/git"})
      if (std::filesystem::exists(candidate)) return candidate;
    return "git";
  }

  TempDir dir;
};

TEST_F(IgnoreRulesAgainstGit, EveryPathOfEveryCaseGetsGitsAnswer) {
  for (const ignoreCase& c : ignoreCases) {
    SCOPED_TRACE("root: [" + c.root + "] src: [" + c.nested + "] exclude: [" + c.exclude + "]");
    // Clears the previous case's rules; removing a file that does not exist is no error.
    std::filesystem::remove(dir.path() / ".gitignore");
    std::filesystem::remove(dir.path() / "src/.gitignore");
    if (!c.root.empty()) dir.write(".gitignore", c.root);
    if (!c.nested.empty()) dir.write("src/.gitignore", c.nested);
    // Written even when empty, so it replaces both the last case's rules and whatever git init put
    // there.
    dir.write(".git/info/exclude", c.exclude);

    std::vector<treeEntry> paths = tree();
    // The rule files are paths too, and a pattern such as "*" ignores them, so they are asked
    // about when they exist.
    if (!c.root.empty()) paths.push_back({".gitignore", false});
    if (!c.nested.empty()) paths.push_back({"src/.gitignore", false});
    std::string input;
    // With -z, git reads and prints names ended by a zero byte, so spaces and special characters
    // need no quoting.
    for (const treeEntry& entry : paths) input += entry.path + '\0';
    const auto answer = git({"check-ignore", "--stdin", "-z"}, input);
    // Status 0 means that some path is ignored and 1 that none is; anything else is a failure of
    // git itself.
    ASSERT_TRUE(answer.status == 0 || answer.status == 1) << answer.err;
    std::set<std::string> ignoredByGit;
    // For "a.log\0b.md\0" the first name runs from 0 to 5 and the next starts at 6. A last name
    // without a zero byte is taken to the end, which stops the loop.
    for (std::size_t start = 0; start < answer.out.size();) {
      const std::size_t end = answer.out.find('\0', start);
      ignoredByGit.insert(answer.out.substr(start, end - start));
      start = end == std::string::npos ? answer.out.size() : end + 1;
    }

    ignoreRules rules;
    // Added from weakest to strongest, as git ranks them. With "*.o" at the root and
    // "!build/out.o" in the exclude file, the root's rule wins and build/out.o stays ignored.
    rules.add(c.exclude, "");
    rules.add(c.root, "");
    rules.add(c.nested, "src");
    // Parents have to be asked as well: "src/" at the root keeps src/main.cpp ignored although
    // src/.gitignore says "!main.cpp".
    for (const treeEntry& entry : paths)
      EXPECT_EQ(excludedWithParents(rules, entry.path, entry.directory), ignoredByGit.contains(entry.path))
          << entry.path;
  }
}

}  // namespace
}  // namespace tolvo
