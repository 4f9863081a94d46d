// The Windows command interpreter's reading of a line (cmd /C): double
// quotes that keep operators as text, the caret that escapes one character
// (and continues a line), %variables% (and !variables!, should delayed
// expansion be on) that are expanded even inside quotes, redirections with
// their descriptor numbers, and the operators & && | || ( ) and new lines
// that separate commands.
#include "approval/command_parse.h"
#include "approval/parsed_line_builder.h"
#include "util/strings.h"

namespace tolvo {
namespace {

bool isNulDevice(std::string_view target) {
  const std::string name = toLower(target);
  return name == "nul" || name == "nul:";
}

}  // namespace

commandLineParts readCmdLine(std::string_view typed) {
  // cmd removes every carriage return before it reads the line.
  std::string line(typed);
  std::erase(line, '\r');
  commandLineParts out;
  parsedLineBuilder words(out, isNulDevice);
  bool quoted = false;
  // Each side of a pipe is read once more by a cmd of its own, to which an
  // escaped character comes without its caret.
  bool escaped = false, piped = false;
  const std::size_t n = line.size();
  for (std::size_t i = 0; i < n;) {
    const char c = line[i];
    const char next = i + 1 < n ? line[i + 1] : '\0';
    if (c == '\n') {
      quoted = false;
      words.endCommand();
      ++i;
    } else if (c == '%' || c == '!') {
      if (c == '%') words.askAlways(cmdVariableReason);
      words.variable();
      words.add(c);
      ++i;
    } else if (c == '"') {
      words.startWord();
      words.quotedPart();
      quoted = !quoted;
      ++i;
    } else if (quoted) {
      words.add(c);
      ++i;
    } else if (c == '^') {
      // Escapes the next character; before a new line it continues the line.
      if (next != '\n' && next != '\0') {
        escaped = true;
        words.quotedPart();
        words.add(next);
      }
      i += 2;
    } else if (c == ' ' || c == '\t') {
      words.endWord();
      ++i;
    } else if (c == '@' && words.commandEmpty()) {
      ++i;  // only keeps the command from being echoed
    } else if (c == '&' || c == '|') {
      piped = piped || (c == '|' && next != '|');
      words.endCommand();
      i += next == c ? 2 : 1;
    } else if (c == '(' || c == ')') {
      words.endCommand();
      ++i;
    } else if (c == '<' || c == '>') {
      if (next == '&') {
        words.redirect(redirectionKind::duplicate);
        i += 2;
      } else if (c == '<') {
        words.redirect(redirectionKind::input);
        ++i;
      } else {
        words.redirect(redirectionKind::output);
        i += next == '>' ? 2 : 1;
      }
    } else {
      // cmd also parts a command from its arguments at these: a word that
      // holds one is not the word it looks like.
      if (c == ',' || c == ';' || c == '=') words.expanded();
      words.add(c);
      ++i;
    }
  }
  if (quoted || (escaped && piped)) words.askAlways(unreadableReason);
  words.finish();
  return out;
}

}  // namespace tolvo
