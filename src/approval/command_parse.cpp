/*
 * Picks the reader for a grammar and reads rules through that same reader, so that a rule and a
 * command line lose their quotes alike before their words are compared.
 */
#include "approval/command_parse.h"

#include "approval/parsed_line_builder.h"
#include "platform/process.h"

namespace tolvo {

commandLineParts parseCommandLine(std::string_view line, commandGrammar grammar) {
  return grammar == commandGrammar::windowsCmd ? readCmdLine(line) : readShellLine(line);
}

commandGrammar hostGrammar() {
  return platform::interpreterName() == "cmd" ? commandGrammar::windowsCmd : commandGrammar::posixShell;
}

std::vector<std::string> ruleWords(std::string_view rule, commandGrammar grammar) {
  const commandLineParts parsed = parseCommandLine(rule, grammar);
  // "make; ls" fails here by its two commands, "ls > f" by its reason to ask.
  if (parsed.commands.size() != 1 || !parsed.alwaysAsk.empty()) return {};
  std::vector<std::string> words;
  for (const commandWord& word : parsed.commands.front().words) {
    if (!word.literal) return {};
    words.push_back(word.text);
  }
  return words;
}

}  // namespace tolvo
