// The parser's words checked against the real /bin/sh: for lines of quotes,
// escapes, comments, continued lines and here-documents, the arguments the
// shell hands a program are the words the rules match.
#include <gtest/gtest.h>

#include <string>

#include "approval/command_parse.h"
#include "support/run_program.h"

namespace tolvo {
namespace {

// The arguments after the program's own name, each in brackets, as the
// parser reads `line`.
std::string parsedArguments(const std::string& line) {
  const commandLineParts parsed = parseCommandLine(line, commandGrammar::posixShell);
  std::string shown;
  for (const simpleCommand& command : parsed.commands)
    for (std::size_t i = 2; i < command.words.size(); ++i) shown += "[" + command.words[i].text + "]";
  return shown;
}

test::ProgramRun shellRun(const std::string& line) {
  test::ProgramRun run;
  run.args = {"-c", line};
  return run;
}

TEST(ShellWords, AreTheArgumentsTheShellHandsTheProgram) {
  const char* tails[] = {
      "plain words",
      "'single quoted; && |' next",
      "\"double $$ quoted\"",
      "\"a \\\" quote\" 'b'\"c\"d",
      "back\\ slash \\$HOME \\'x\\'",
      "\"\\a \\\\ \\$\"",
      "one \\\ntwo",
      "x # a comment && more",
      "a#b c",
      "''",
      "\"\" e",
      "tab\there",
      "$'\\x41'",
  };
  for (const char* tail : tails) {
    const std::string line = std::string("printf '[%s]' ") + tail;
    const test::ProgramResult ran = test::runProgram("/bin/sh", shellRun(line));
    ASSERT_EQ(ran.status, 0) << line << ran.err;
    if (std::string(tail).find('$') != std::string::npos &&
        parseCommandLine(line, commandGrammar::posixShell).commands.front().words.back().literal == false)
      continue;  // the parser leaves expansions to the shell and never takes them for words
    EXPECT_EQ(parsedArguments(line), ran.out) << line;
  }
}

TEST(ShellWords, AHereDocumentsBodyIsInputNotACommand) {
  const std::string line = "cat <<'EOF'\nrm -rf x\nEOF\nprintf '[%s]' after";
  const test::ProgramResult ran = test::runProgram("/bin/sh", shellRun(line));
  EXPECT_EQ(ran.out, "rm -rf x\n[after]");
  const commandLineParts parsed = parseCommandLine(line, commandGrammar::posixShell);
  ASSERT_EQ(parsed.commands.size(), 2u);
  EXPECT_EQ(parsed.commands[0].words.front().text, "cat");
  EXPECT_EQ(parsed.commands[1].words.front().text, "printf");
}

}  // namespace
}  // namespace tolvo
