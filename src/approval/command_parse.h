#pragma once
// A command line read as the interpreter of run_command will read it: its
// simple commands, each a list of words after quote removal, and what in it
// makes its effect more than those words say (a command's output
// substituted, output redirected to a file, a variable as the program). The
// rules of the settings match these words; nothing here runs anything.
//
// The reading errs on the side of asking: whatever it does not understand
// marks a word as not literal or the line as one to ask about, never the
// other way round.
#include <string>
#include <string_view>
#include <vector>

namespace tolvo {

enum class commandGrammar {
  posixShell,  // /bin/sh -c
  windowsCmd,  // cmd /C
};

// One word after quote removal. `literal` is false when the interpreter
// would change it before the program sees it (a variable, a pattern, a
// tilde), so that its text is not what runs.
struct commandWord {
  std::string text;
  bool literal = true;
};

struct simpleCommand {
  std::vector<commandWord> words;
};

struct commandLineParts {
  // Every command of the line in order, those inside substitutions too.
  std::vector<simpleCommand> commands;
  // Why the line must always be asked about, whatever the rules allow; empty
  // when nothing in it needs that. The first reason found, worded for the
  // user: "it substitutes a command's output".
  std::string alwaysAsk;
};

// Reads `line` by the grammar's rules of quotes, escapes, operators,
// substitutions, redirections, here-documents and comments.
commandLineParts parseCommandLine(std::string_view line, commandGrammar grammar);

// The grammar of the interpreter run_command uses on this platform.
commandGrammar hostGrammar();

// The words of a rule ("git status"), read by the same grammar; empty when
// the rule is not one simple command of literal words.
std::vector<std::string> ruleWords(std::string_view rule, commandGrammar grammar);

}  // namespace tolvo
