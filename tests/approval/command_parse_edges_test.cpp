// The readings at the edges of what the rules may let through: each line
// here is one the interpreter would run differently from what its words
// say, or one right beside such a line that must still read plainly.
#include <gtest/gtest.h>

#include <string>

#include "approval/command_parse.h"
#include "approval/parsed_line_builder.h"
#include "support/parsed_commands.h"

namespace tolvo {
namespace {

// A line and its expected reading. Each command is shown in brackets, and a leading ? marks a word
// whose final text the line alone doesn't settle; the expansion itself leaves no text, so ${N}c
// would show as ?c. An empty reason means that nothing in the line forces a question.
struct edgeCase {
  const char* line;
  const char* commands;
  std::string_view reason;
};

// Checks the commands and the reason separately, since a line can carry a reason and still list
// its commands. The checks don't stop at a failure, so one wrong line doesn't hide the others.
void expectEdges(const std::vector<edgeCase>& cases, commandGrammar grammar) {
  for (const edgeCase& c : cases) {
    const commandLineParts parsed = parseCommandLine(c.line, grammar);
    EXPECT_EQ(test::describeCommands(parsed), c.commands) << c.line;
    EXPECT_EQ(parsed.alwaysAsk, c.reason) << c.line;
  }
}

// Only a single unquoted digit right before the > is a descriptor: 9> is read as one, 10> makes
// the line unreadable, and a quoted or detached 2 stays an argument. A target counts as the null
// device only when it is exactly that path, so a trailing slash or a variable after it makes it a
// file.
TEST(ShellLineEdges, RedirectionTargetsAndDescriptors) {
  expectEdges(
      {
          {"make >/dev/null", "[make]", ""},
          {"make > /dev/null$x", "[make]", fileRedirectionReason},
          {"make > \"/dev/null\"", "[make]", ""},
          {"make > /dev/null/", "[make]", fileRedirectionReason},
          {"make >&-", "[make]", ""},
          {"make 2>&1", "[make]", ""},
          {"make >&1$x", "[make]", fileRedirectionReason},
          {"make >&$x", "[make]", fileRedirectionReason},
          {"make >&", "[make]", unreadableReason},
          {"make > < x", "[make]", unreadableReason},
          {"make < x > /dev/null", "[make]", ""},
          {"make 9>/dev/null", "[make]", ""},
          {"make 10>/dev/null", "[make]", unreadableReason},
          {"make \"2\">/dev/null", "[make 2]", ""},
          {"make 2 >/dev/null", "[make 2]", ""},
          {"make x2>/dev/null", "[make x2]", ""},
      },
      commandGrammar::posixShell);
}

// Assignments before the program are skipped to find it, so in "X=1 Y=2 $Z" the third word is the
// program. 1X is no valid variable name, which makes "1X=$Y" the program word itself. A tilde
// marks the word only at its start and gives no reason.
TEST(ShellLineEdges, VariablesInTheProgramsPlace) {
  expectEdges(
      {
          {"$1 x", "[? x]", variableProgramReason},
          {"\"$@\"", "[?]", variableProgramReason},
          {"$? x", "[? x]", variableProgramReason},
          {"make $1", "[make ?]", ""},
          {"~/bin/make", "[?~/bin/make]", ""},
          {"a~ b", "[a~ b]", ""},
          {"X=1 Y=2 $Z", "[X=1 Y=2 ?]", variableProgramReason},
          {"X=1 make $Z", "[X=1 make ?]", ""},
          {"1X=$Y", "[?1X=]", variableProgramReason},
      },
      commandGrammar::posixShell);
}

// An inner { opens nothing, so "${M:-{}" is complete and "rm x" after it must show up as its own
// command. Only a nested ${ or an escape keeps a } from ending the expansion.
TEST(ShellLineEdges, BracedExpansionsEndAtTheFirstPlainBrace) {
  expectEdges(
      {
          {"make ${M:-{}; rm x", "[make ?] [rm x]", ""},
          {"make ${M:-${N}b}c; rm x", "[make ?c] [rm x]", ""},
          {"make ${M:-\\}}; rm x", "[make ?] [rm x]", ""},
          {"make ${M:-'}'}", "", unreadableReason},
          {"make \"${M:-\"}\"}\"", "[make ?}]", unreadableReason},
          {"make ${M:-$(rm x)}", "[rm x] [make ?]", substitutionReason},
          {"make ${M", "[make ?]", unreadableReason},
      },
      commandGrammar::posixShell);
}

// The end word must stand alone on its line; only <<- lets tabs come before it. In an unquoted
// document a backslash joins the next line, so an EOF after it may not be the end the shell sees.
// The reading marks such a line unreadable even after two backslashes, while a quoted end word
// keeps them as text.
TEST(ShellLineEdges, HereDocumentsThatEndWhereTheShellEndsThem) {
  expectEdges(
      {
          {"cat <<EOF", "[cat]", unreadableReason},
          {"cat <<EOF\nEOF", "[cat]", ""},
          {"cat <<EOF\nEOF\n", "[cat]", ""},
          {"cat <<EOF\n EOF\nEOF", "[cat]", ""},
          {"cat <<$x\n$x\nrm x\n\n", "[cat]", unreadableReason},
          {"cat <<E$x\nE\nrm x", "[cat] [rm x]", unreadableReason},
          {"cat <<EOF\na\\\nEOF\nEOF", "[cat] [EOF]", unreadableReason},
          {"cat <<EOF\na\\\\\nEOF", "[cat]", unreadableReason},
          {"cat <<'EOF'\na\\\nEOF", "[cat]", ""},
          {"cat <<-EOF\n\t\tEOF\nmake", "[cat] [make]", ""},
          {"cat <<EOF\n\tEOF\nmake\nEOF", "[cat]", ""},
      },
      commandGrammar::posixShell);
}

// Each side of a cmd pipe is parsed a second time, after the caret is gone, so "a^&del x" beside a
// | could run del and counts as unreadable. With || there is no second parse and the caret holds,
// as quotes do. The name nul matches in either case and with a colon, but nul.txt is a file.
TEST(CmdLineEdges, WhatCmdReadsBeforeItPartsCommands) {
  expectEdges(
      {
          // Its value is put into the line first: a quote in it would end
          // the quoted part the reading saw.
          {"git status %OS:x=\"%& del x & rem \"", "[git status ?%OS:x=%& del x & rem ]", cmdVariableReason},
          {"make 100%", "[make ?100%]", cmdVariableReason},
          {"!X! y", "[?!X! y]", variableProgramReason},
          {"make !X!", "[make ?!X!]", ""},
          // A new line ends a quoted part.
          {"make \"a\ndel x \"", "[make a] [del x ]", unreadableReason},
          {"make \"a\"\ndel x", "[make a] [del x]", ""},
          // Carriage returns are taken out before anything else.
          {"git\rstatus", "[gitstatus]", ""},
          {"make\r\n", "[make]", ""},
          {"git ^\r\nstatus", "[git status]", ""},
          {"dir | findstr a^&del x", "[dir] [findstr a&del x]", unreadableReason},
          {"dir a^&b | more", "[dir a&b] [more]", unreadableReason},
          {"dir a^&b || more", "[dir a&b] [more]", ""},
          {"dir | findstr \"a&b\"", "[dir] [findstr a&b]", ""},
          // An escaped digit is a word of its own, whatever follows it.
          {"git ^2>nul status", "[git 2 status]", ""},
          {"echo a@b", "[echo a@b]", ""},
          {"@ make", "[make]", ""},
          {"make >nul:", "[make]", ""},
          {"make >Nul", "[make]", ""},
          {"make >nul.txt", "[make]", fileRedirectionReason},
          {"make 2>&1", "[make]", ""},
          {"make >", "[make]", unreadableReason},
          {"make ^", "[make]", ""},
      },
      commandGrammar::windowsCmd);
}

}  // namespace
}  // namespace tolvo
