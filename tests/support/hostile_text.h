#pragma once
// Texts a hostile service or a prompt-injected model might send to take
// over the terminal, with the way the program must show each: as one line
// (names, ids, paths, commands, messages) and as lines of text (replies,
// tool results).
#include <ostream>
#include <string>
#include <vector>

namespace tolvo::test {

struct hostileText {
  const char* name;
  std::string text;
  std::string line;   // shown on one line
  std::string block;  // shown as lines of text
  bool validUtf8;     // travels through JSON unchanged
};

const std::vector<hostileText>& hostileTexts();

// A case is named by its name, in failure messages and test names alike.
inline void PrintTo(const hostileText& h, std::ostream* os) { *os << h.name; }

// Every valid UTF-8 text of the table, joined by " | ": one payload that
// carries them all through a JSON field.
std::string hostilePayload();

}  // namespace tolvo::test
