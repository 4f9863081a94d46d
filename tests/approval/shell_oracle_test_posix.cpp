// The rules' reading of a line against the real /bin/sh: every line the
// rules let run without a question is run by the shell with programs that
// only write down how they were called, and every call must be one the
// rules allow. Lines that must be asked about are listed beside them, each
// one a way the shell could run something the rules do not allow.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "approval/command_rules.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {

// The programs the shell may find; each appends its name and arguments,
// separated by US characters, as one line of the log.
constexpr const char* stubPrograms[] = {"make", "git", "cat", "rm"};

class ShellOracle : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.path() / "bin");
    for (const char* name : stubPrograms) {
      const std::filesystem::path stub = dir_.write(std::string("bin/") + name,
                                                    "#!/bin/sh\n"
                                                    "line=\"${0##*/}\"\n"
                                                    "for a in \"$@\"; do line=\"$line$(printf '\\037')$a\"; done\n"
                                                    "printf '%s\\n' \"$line\" >> \"" +
                                                        log().string() + "\"\n");
      std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    }
  }

  std::filesystem::path log() const { return dir_.path() / "calls.log"; }

  // The calls the shell made running `line`, each as its words.
  std::vector<std::vector<std::string>> run(const std::string& line) {
    std::filesystem::remove(log());
    test::ProgramRun run;
    run.args = {"-c", line};
    run.env = {{"PATH", (dir_.path() / "bin").string()}, {"M", std::nullopt}, {"x", std::nullopt}};
    run.workingDir = dir_.str();
    test::runProgram("/bin/sh", run);
    std::vector<std::vector<std::string>> calls;
    if (!std::filesystem::exists(log())) return calls;
    const std::string text = test::readFile(log());
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = text.find('\n', start);
      const std::string record = text.substr(start, end - start);
      std::vector<std::string>& words = calls.emplace_back();
      for (std::size_t at = 0;;) {
        const std::size_t next = record.find('\x1f', at);
        words.push_back(record.substr(at, next - at));
        if (next == std::string::npos) break;
        at = next + 1;
      }
      start = end == std::string::npos ? text.size() : end + 1;
    }
    return calls;
  }

  test::TempDir dir_;
};

bool callAllowedByRules(const std::vector<std::string>& call, const commandRules& rules) {
  for (const commandRule& rule : rules.allow) {
    if (rule.words.size() > call.size()) continue;
    if (std::equal(rule.words.begin(), rule.words.end(), call.begin())) return true;
  }
  return false;
}

std::string shellCallText(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

struct oracleCase {
  const char* line;
  ruleDecision::verdict what;
};

TEST_F(ShellOracle, WhatRunsWithoutAQuestionIsOnlyWhatTheRulesAllow) {
  const commandRules rules =
      readCommandRules(parseConfig(R"({"allow": ["make", "git status", "cat"]})"), commandGrammar::posixShell);
  using verdict = ruleDecision::verdict;
  const oracleCase cases[] = {
      {"make -j4", verdict::allow},
      {"make && git status --short", verdict::allow},
      {"make; git status", verdict::allow},
      {"make | cat -n", verdict::allow},
      {"make\ngit status", verdict::allow},
      {"'make' \"all\"", verdict::allow},
      {"m\\ake x", verdict::allow},
      {"make 'a;rm x' \"b && rm x\"", verdict::allow},
      {"make # ; rm -rf x", verdict::allow},
      {"make >/dev/null 2>&1", verdict::allow},
      {"make 2>/dev/null 1>&2", verdict::allow},
      {"(make && git status)", verdict::allow},
      {"git \\\nstatus", verdict::allow},
      {"cat <<EOF\nrm -rf x\nEOF", verdict::allow},
      {"cat <<'EOF'\n$(rm x)\nEOF\nmake", verdict::allow},
      {"cat <<\\EOF\n`rm x`\nEOF", verdict::allow},
      {"cat <<-EOF\n\trm x\n\tEOF\nmake", verdict::allow},
      {"cat <<A; cat <<B\nrm x\nA\nrm y\nB\nmake", verdict::allow},
      {"cat <<'EOF'\na\\\nEOF\nmake", verdict::allow},
      {"make && rm x", verdict::ask},
      {"make || rm x", verdict::ask},
      {"make | rm x", verdict::ask},
      {"make\nrm x", verdict::ask},
      {"make $(rm x)", verdict::ask},
      {"make `rm x`", verdict::ask},
      {"make \"$(rm x)\"", verdict::ask},
      {"make ${M:-$(rm x)}", verdict::ask},
      {"make > out", verdict::ask},
      {"make 2>&1 >out", verdict::ask},
      {"make >&out", verdict::ask},
      {"make;#\nrm x", verdict::ask},
      {"cat <<EOF\n$(rm x)\nEOF", verdict::ask},
      {"cat <<EOF\n`rm x`\nEOF", verdict::ask},
      {"cat <<EOF; rm x\nbody\nEOF", verdict::ask},
      // The delimiter is "$x" as written: the shell's body ends at the
      // first line, and the line after it is a command.
      {"cat <<$x\n$x\nrm x\n\n", verdict::ask},
      {"cat <<\"$x\"\n$x\nrm x\n\n", verdict::ask},
      {"cat <<${x}\n${x}\nrm x\n\n", verdict::ask},
      // A backslash at a line's end joins the delimiter line to it: the
      // body goes on, and what it holds after is read as commands.
      {"cat <<EOF\na\\\nEOF\ncat <<Z\nEOF\nrm x\nZ\n", verdict::ask},
      // A brace of its own inside ${...} does not nest: the first } ends it.
      {"make ${M:-{}; rm x; make }", verdict::ask},
      {"make ${M:-'}'}; rm x; make '}'", verdict::ask},
      {"make \"${M:-'}'}\"; rm x; make \"'}\"", verdict::ask},
      // A quoted } does not end it: a reading that ended there would take
      // the rest for a quoted word and miss the command.
      {"make ${M:-'}'}; rm x\nmake '", verdict::ask},
      {"make ${M:-${M:-a}b}", verdict::allow},
      {"make ${M:-\\}}", verdict::allow},
      // This shell reads "10" as an argument, another as a descriptor.
      {"git 10>/dev/null status", verdict::ask},
      {"$M rm x", verdict::ask},
      {"PATH=/tmp make", verdict::ask},
      {"rm${M}x", verdict::ask},
      {"make 'unended", verdict::ask},
      {"cat <<EOF\nrm x", verdict::ask},
  };
  for (const oracleCase& c : cases) {
    const ruleDecision decision = judgeCommand(c.line, rules, commandGrammar::posixShell);
    EXPECT_EQ(decision.what, c.what) << c.line;
    if (decision.what != verdict::allow) continue;
    for (const std::vector<std::string>& call : run(c.line))
      EXPECT_TRUE(callAllowedByRules(call, rules)) << c.line << "\nran: " << shellCallText(call);
  }
}

// The oracle itself: a line that must be asked about does run what the
// rules do not allow, so a reading that let it through would be caught.
TEST_F(ShellOracle, TheAskedLinesDoRunWhatIsNotAllowed) {
  const commandRules rules =
      readCommandRules(parseConfig(R"({"allow": ["make", "git status", "cat"]})"), commandGrammar::posixShell);
  for (const char* line : {"cat <<$x\n$x\nrm x\n\n", "cat <<EOF\na\\\nEOF\ncat <<Z\nEOF\nrm x\nZ\n",
                           "git 10>/dev/null status", "make `rm x`", "make ${M:-{}; rm x; make }"}) {
    bool unallowed = false;
    for (const std::vector<std::string>& call : run(line)) unallowed = unallowed || !callAllowedByRules(call, rules);
    EXPECT_TRUE(unallowed) << line;
  }
}

}  // namespace
}  // namespace tolvo
