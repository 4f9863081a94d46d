#pragma once
// A command line's reading written out for a table of cases.
#include <string>

#include "approval/command_parse.h"

namespace tolvo::test {

// The commands as "[word word]" each; a word the interpreter changes is
// marked with a leading "?".
inline std::string describeCommands(const commandLineParts& parsed) {
  std::string text;
  for (const simpleCommand& command : parsed.commands) {
    text += text.empty() ? "[" : " [";
    for (std::size_t i = 0; i < command.words.size(); ++i)
      text += (i == 0 ? "" : " ") + std::string(command.words[i].literal ? "" : "?") + command.words[i].text;
    text += "]";
  }
  return text;
}

}  // namespace tolvo::test
