/*
 * Checks how a command line is split into commands and words under the POSIX shell's and cmd's
 * grammars, and which lines must be asked about whatever the rules say. Tables of cases feed one
 * shared check that compares the commands found and the reason, if there is one. The same line may
 * read differently in the two grammars, so each has its own table and fixture. The last test
 * covers ruleWords, which turns a rule's text into the words that commands are compared with.
 */
#include "approval/command_parse.h"

#include <gtest/gtest.h>

#include <string>

#include "approval/parsed_line_builder.h"
#include "support/parsed_commands.h"

namespace tolvo {
namespace {

// A named line with its expected reading. In the commands text a leading ? marks a word that the
// line alone doesn't settle, such as one with a variable or a pattern. Words are joined by single
// blanks, so the text doesn't show whether "a b" was one quoted word or two.
struct parseCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // be unique within its table.
  const char* name;
  const char* line;
  const char* commands;
  std::string_view reason;  // empty: nothing makes it always asked
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// parseCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const parseCase& c, std::ostream* os) { *os << c.name; }

// The reason is compared even when it is empty, so a harmless line that starts to be asked about
// fails as surely as a risky one that no longer is.
void expectReading(const parseCase& c, commandGrammar grammar) {
  const commandLineParts parsed = parseCommandLine(c.line, grammar);
  EXPECT_EQ(test::describeCommands(parsed), c.commands) << c.line;
  EXPECT_EQ(parsed.alwaysAsk, c.reason) << c.line;
}

// Has no state of its own; it exists so that the shell's cases form a suite apart from cmd's,
// where names such as "Plain" can be used again.
class ShellLines : public testing::TestWithParam<parseCase> {};

TEST_P(ShellLines, ReadAsTheShellReadsThem) { expectReading(GetParam(), commandGrammar::posixShell); }

// Commands inside a substitution are listed before the one that uses them: "echo $(a $(b))" gives
// b, then a, then echo. A here-document is read after its line, so "cat <<EOF" with $(rm x) in the
// body gives cat, rm x and then make; quoting the end word turns the body into plain text.
// Arithmetic is treated as a substitution, so $((1+2)) lists "1+2" as a command. An unclosed
// single quote yields no command at all, while an unclosed double quote still yields the words
// read so far.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShellLines,
    testing::Values(
        parseCase{"Plain", "make -j4", "[make -j4]", ""}, parseCase{"Blanks", "  make \t  all  ", "[make all]", ""},
        parseCase{"Empty", "", "", ""}, parseCase{"AndAnd", "make && git status", "[make] [git status]", ""},
        parseCase{"OrOr", "make || echo failed", "[make] [echo failed]", ""},
        parseCase{"Semicolon", "git status; rm x", "[git status] [rm x]", ""},
        parseCase{"Pipe", "make 2>&1 | tee log.txt", "[make] [tee log.txt]", ""},
        parseCase{"Background", "make & rm x", "[make] [rm x]", ""},
        parseCase{"NewLine", "make\nrm -rf x", "[make] [rm -rf x]", ""},
        parseCase{"Subshell", "(cd x && rm y)", "[cd x] [rm y]", ""},
        parseCase{"SingleQuotes", "git commit -m 'a && b; c'", "[git commit -m a && b; c]", ""},
        parseCase{"DoubleQuotes", "echo \"a | b\"", "[echo a | b]", ""},
        parseCase{"QuotedProgram", "'git' \"status\"", "[git status]", ""},
        parseCase{"JoinedQuotes", "gi't'\" s\"tatus", "[git status]", ""},
        parseCase{"EmptyQuotes", "echo ''", "[echo ]", ""},
        parseCase{"BackslashEscape", "echo a\\;b \\$HOME", "[echo a;b $HOME]", ""},
        parseCase{"EscapeInDoubleQuotes", "echo \"\\$x \\\" \\a\"", "[echo $x \" \\a]", ""},
        parseCase{"LineContinued", "git \\\nstatus", "[git status]", ""},
        parseCase{"Comment", "make # && rm -rf x", "[make]", ""},
        parseCase{"HashInsideWord", "echo a#b", "[echo a#b]", ""},
        parseCase{"Variable", "make $TARGET", "[make ?]", ""},
        parseCase{"QuotedVariable", "echo \"$HOME/x\"", "[echo ?/x]", ""},
        parseCase{"LoneDollar", "echo $ x", "[echo $ x]", ""}, parseCase{"Pattern", "rm *.o", "[rm ?*.o]", ""},
        parseCase{"QuestionPattern", "rm a?", "[rm ?a?]", ""},
        parseCase{"BracketPattern", "rm [ab].o", "[rm ?[ab].o]", ""},
        parseCase{"TildeInsideAWord", "echo a~b", "[echo a~b]", ""},
        parseCase{"QuotedPattern", "grep '*' x", "[grep * x]", ""}, parseCase{"Tilde", "ls ~/x", "[ls ?~/x]", ""},
        parseCase{"Assignment", "CC=clang make", "[CC=clang make]", ""},
        parseCase{"VariableProgram", "$EDITOR x", "[? x]", variableProgramReason},
        parseCase{"BracedVariableProgram", "${CC:-cc} -o x", "[? -o x]", variableProgramReason},
        parseCase{"VariableAfterAssignment", "X=1 $Y", "[X=1 ?]", variableProgramReason},
        parseCase{"AssignedVariable", "X=$Y make", "[?X= make]", ""},
        parseCase{"Substitution", "make $(curl x)", "[curl x] [make ?]", substitutionReason},
        parseCase{"SubstitutionInQuotes", "echo \"$(rm -rf x)\"", "[rm -rf x] [echo ?]", substitutionReason},
        parseCase{"NestedSubstitution", "echo $(a $(b))", "[b] [a ?] [echo ?]", substitutionReason},
        parseCase{"Backquotes", "echo `rm x`", "[rm x] [echo ?]", substitutionReason},
        parseCase{"EscapedBackquote", "echo \\`rm x\\`", "[echo `rm x`]", ""},
        parseCase{"Arithmetic", "echo $((1+2))", "[1+2] [echo ?]", substitutionReason},
        parseCase{"SubstitutionInBraces", "echo ${x:-$(rm y)}", "[rm y] [echo ?]", substitutionReason},
        parseCase{"ProcessSubstitution", "diff <(ls a) b", "[ls a] [diff ? b]", substitutionReason},
        parseCase{"RedirectToFile", "make > /etc/x", "[make]", fileRedirectionReason},
        parseCase{"AppendToFile", "make >>log", "[make]", fileRedirectionReason},
        parseCase{"Clobber", "make >| log", "[make]", fileRedirectionReason},
        parseCase{"ReadWrite", "cat <> f", "[cat]", fileRedirectionReason},
        parseCase{"RedirectToNull", "make >/dev/null 2>&1", "[make]", ""},
        parseCase{"ErrorToNull", "make 2> /dev/null", "[make]", ""},
        // Only the null device as written: a variable before it may make it any file.
        parseCase{"ExpandedNullDevice", "make >$D/dev/null", "[make]", fileRedirectionReason},
        parseCase{"QuotedNullDevice", "make >'/dev/null'", "[make]", ""},
        parseCase{"TwoRedirectionsInARow", "make > < x", "[make]", unreadableReason},
        parseCase{"DescriptorToFile", "make 2>err.txt", "[make]", fileRedirectionReason},
        parseCase{"DuplicateToName", "make >&log", "[make]", fileRedirectionReason},
        parseCase{"InputFromFile", "wc -l < x.c", "[wc -l]", ""},
        parseCase{"RedirectFirst", "> x make", "[make]", fileRedirectionReason},
        parseCase{"QuotedDigitIsAWord", "echo '2'>/dev/null", "[echo 2]", ""},
        parseCase{"VariableTarget", "make > $F", "[make]", fileRedirectionReason},
        parseCase{"HereDocument", "cat <<EOF\nhello $(rm x)\nEOF\nmake", "[cat] [rm x] [make]", substitutionReason},
        parseCase{"QuotedHereDocument", "cat <<'EOF'\nhello $(rm x)\nEOF\nmake", "[cat] [make]", ""},
        parseCase{"HereDocumentTabs", "cat <<-EOF\n\tplain\n\tEOF\nls", "[cat] [ls]", ""},
        parseCase{"HereDocumentBodyIsNoCommand", "cat <<EOF\nrm -rf x\nEOF", "[cat]", ""},
        parseCase{"HereDocumentUnended", "cat <<EOF\nrm x", "[cat]", unreadableReason},
        parseCase{"OpenSingleQuote", "echo 'abc", "", unreadableReason},
        parseCase{"OpenDoubleQuote", "echo \"abc", "[echo abc]", unreadableReason},
        parseCase{"OpenSubstitution", "echo $(ls", "[ls] [echo ?]", substitutionReason},
        parseCase{"StrayParenthesis", "echo a)", "[echo a]", unreadableReason},
        parseCase{"RedirectWithoutTarget", "make >", "[make]", unreadableReason},
        parseCase{"AnsiQuotes", "$'\\x72m' x", "[?\\x72m x]", ""},
        parseCase{"BashBothToFile", "make &> log", "[make]", fileRedirectionReason}),
    [](const auto& param) { return std::string(param.param.name); });

// Parts cmd's cases from the shell's, since the grammar is fixed by the test body and not by the
// case.
class CmdLines : public testing::TestWithParam<parseCase> {};

TEST_P(CmdLines, ReadAsCmdReadsThem) { expectReading(GetParam(), commandGrammar::windowsCmd); }

// A percent sign gives a reason wherever it stands, even in quotes or in an argument, because cmd
// puts the value in before it looks for operators. A delayed !X! is put in later and gives a
// reason only in the program's place. Single quotes and $( mean nothing to cmd, so "echo $(x)"
// falls apart at the parenthesis into "echo $" and "x". The comma in "make,clean" parts words for
// cmd, so the word is marked as unsettled and cannot pass for a plain one.
INSTANTIATE_TEST_SUITE_P(
    Cases, CmdLines,
    testing::Values(
        parseCase{"Plain", "make -j4", "[make -j4]", ""}, parseCase{"Ampersand", "make & del x", "[make] [del x]", ""},
        parseCase{"AndAnd", "make && git status", "[make] [git status]", ""},
        parseCase{"OrOr", "make || echo failed", "[make] [echo failed]", ""},
        parseCase{"Pipe", "dir | findstr x", "[dir] [findstr x]", ""},
        parseCase{"NewLine", "make\ndel x", "[make] [del x]", ""},
        parseCase{"Block", "(make & del x)", "[make] [del x]", ""},
        parseCase{"QuotedOperators", "echo \"a & b | c\"", "[echo a & b | c]", ""},
        parseCase{"Caret", "echo a^&b", "[echo a&b]", ""},
        parseCase{"CaretInQuotes", "echo \"a^&b\"", "[echo a^&b]", ""},
        parseCase{"CaretContinues", "git ^\nstatus", "[git status]", ""},
        parseCase{"Percent", "make %TARGET%", "[make ?%TARGET%]", cmdVariableReason},
        parseCase{"PercentInQuotes", "echo \"%PATH%\"", "[echo ?%PATH%]", cmdVariableReason},
        parseCase{"VariableProgram", "%COMSPEC% /c del x", "[?%COMSPEC% /c del x]", cmdVariableReason},
        parseCase{"DelayedVariable", "!X! y", "[?!X! y]", variableProgramReason},
        parseCase{"EchoOff", "@make", "[make]", ""}, parseCase{"Delimiter", "make,clean", "[?make,clean]", ""},
        parseCase{"RedirectToFile", "make > out.txt", "[make]", fileRedirectionReason},
        parseCase{"AppendToFile", "make >>out.txt", "[make]", fileRedirectionReason},
        parseCase{"RedirectToNul", "make >NUL 2>&1", "[make]", ""}, parseCase{"ErrorToNul", "make 2>nul", "[make]", ""},
        parseCase{"InputFromFile", "sort < x.txt", "[sort]", ""},
        parseCase{"OpenQuote", "echo \"abc", "[echo abc]", unreadableReason},
        parseCase{"ShellQuotesAreText", "echo 'a b'", "[echo 'a b']", ""},
        parseCase{"NoShellSubstitution", "echo $(x)", "[echo $] [x]", ""},
        // rem is a command of its own; what follows an & is read as the next one.
        parseCase{"Remark", "rem make & del x", "[rem make] [del x]", ""}),
    [](const auto& param) { return std::string(param.param.name); });

// A rule's text with the words it should give. The words are compared as a list, which shows what
// the bracketed text of the other cases cannot: where one word ends and the next begins.
struct ruleCase {
  const char* rule;
  commandGrammar grammar;
  std::vector<std::string> words;  // empty: not a rule
};

// A rule must be a single command whose words are fully known. "make && rm" holds two commands,
// "rm *" and "$X" have words that the text doesn't settle, and "make > x" carries a redirection,
// so each of them gives an empty list. Empty text gives the same result, so a caller can't tell it
// from a rejected rule.
TEST(RuleWords, OneCommandOfPlainWordsOnly) {
  // The quoted case must give two words, not three: "log --oneline" stays together and would match
  // only a command with that very argument. The grammar is part of the case because %X% is a
  // variable to cmd.
  const ruleCase cases[] = {
      {"make", commandGrammar::posixShell, {"make"}},
      {"git status", commandGrammar::posixShell, {"git", "status"}},
      {"  git   status ", commandGrammar::posixShell, {"git", "status"}},
      {"git 'log --oneline'", commandGrammar::posixShell, {"git", "log --oneline"}},
      {"", commandGrammar::posixShell, {}},
      {"make && rm", commandGrammar::posixShell, {}},
      {"rm *", commandGrammar::posixShell, {}},
      {"$X", commandGrammar::posixShell, {}},
      {"make > x", commandGrammar::posixShell, {}},
      {"dir /b", commandGrammar::windowsCmd, {"dir", "/b"}},
      {"echo %X%", commandGrammar::windowsCmd, {}},
  };
  for (const ruleCase& c : cases) EXPECT_EQ(ruleWords(c.rule, c.grammar), c.words) << c.rule;
}

}  // namespace
}  // namespace tolvo
