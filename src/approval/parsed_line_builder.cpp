/*
 * Collects what a grammar's reader feeds it into words, and words into the commands of a shared
 * commandLineParts. Characters gather in `word_` until endWord, which either appends the word to
 * `command_` or, after redirect, checks it as a target; endCommand then moves the command to the
 * output. Whatever makes the line more than its words goes through askAlways. A reader must end
 * with finish, or the last word and command are lost.
 */
#include "approval/parsed_line_builder.h"

#include <algorithm>
#include <utility>

#include "util/strings.h"

namespace tolvo {
namespace {

bool isNameByte(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || isAsciiDigit(c); }

// NAME=value: a variable set for the command that follows it.
bool isAssignment(const commandWord& word) {
  // Only the text before the first "=" is checked: "A=b=c" is an assignment, while "=x", "1A=b"
  // and "a-b=c" are not.
  const std::size_t equals = word.text.find('=');
  if (equals == std::string::npos || equals == 0 || isAsciiDigit(word.text.front())) return false;
  return std::all_of(word.text.begin(), word.text.begin() + static_cast<std::ptrdiff_t>(equals), isNameByte);
}

// The "1" of "2>&1" and the "-" of "2>&-" pass; a name such as "out" does not.
bool isDescriptorTarget(const commandWord& word) {
  return word.literal && !word.text.empty() &&
         (word.text == "-" || std::all_of(word.text.begin(), word.text.end(), isAsciiDigit));
}

}  // namespace

parsedLineBuilder::parsedLineBuilder(commandLineParts& out, std::function<bool(std::string_view)> nullDevice)
    : out_(out), nullDevice_(std::move(nullDevice)) {}

void parsedLineBuilder::add(char c) {
  inWord_ = true;
  word_.text.push_back(c);
}

void parsedLineBuilder::add(std::string_view text) {
  inWord_ = true;
  word_.text.append(text);
}

// Starts a word even when no text is added, so a lone "$x" still takes its place among the words,
// with empty text and not literal.
void parsedLineBuilder::expanded() {
  inWord_ = true;
  word_.literal = false;
}

void parsedLineBuilder::variable() {
  expanded();
  variable_ = true;
}

bool parsedLineBuilder::wordIsDescriptor() const {
  return inWord_ && !quoted_ && word_.literal && !word_.text.empty() &&
         std::all_of(word_.text.begin(), word_.text.end(), isAsciiDigit);
}

void parsedLineBuilder::askAlways(std::string_view reason) {
  if (out_.alwaysAsk.empty()) out_.alwaysAsk = std::string(reason);
}

void parsedLineBuilder::endWord() {
  if (!inWord_) return;
  // The word and its flags are taken and reset before the branches, so the next word starts fresh
  // even when a target returns early.
  commandWord word = std::exchange(word_, {});
  const bool quoted = std::exchange(quoted_, false);
  const bool variable = std::exchange(variable_, false);
  inWord_ = false;
  if (waitingTarget_) {
    waitingTarget_ = false;
    switch (pending_) {
      case redirectionKind::output:
        if (!word.literal || !nullDevice_(word.text)) askAlways(fileRedirectionReason);
        break;
      case redirectionKind::duplicate:
        if (!isDescriptorTarget(word)) askAlways(fileRedirectionReason);
        break;
      case redirectionKind::hereDocument:
        // The shell takes a delimiter's "$x" as it stands; what ends the
        // body here would then not be what ends it there.
        if (!word.literal) askAlways(unreadableReason);
        if (onHereDocument) onHereDocument(word.text, quoted);
        break;
      case redirectionKind::input: break;
    }
    return;
  }
  // True for the first word too, since all_of holds on an empty list. In "A=1 $x" the variable is
  // the program and the line is asked about; in "echo $x" and "A=$x" it is not.
  const bool programPlace = std::all_of(command_.words.begin(), command_.words.end(), isAssignment);
  if (variable && programPlace && !isAssignment(word)) askAlways(variableProgramReason);
  command_.words.push_back(std::move(word));
}

void parsedLineBuilder::redirect(redirectionKind kind) {
  // In "ls 2>f" the 2 is dropped; in "ls 2 >f" the blank has already ended the word, so 2 stays an
  // argument.
  if (wordIsDescriptor()) {
    // One shell takes "10>" for a descriptor, another for an argument 10.
    if (word_.text.size() > 1) askAlways(unreadableReason);
    word_ = {};
    inWord_ = false;
    quoted_ = false;
    variable_ = false;
  } else {
    // In ">a>b" this settles "a" as the first target, so the check below finds none waiting.
    endWord();
  }
  // Two redirections in a row: the first has no target.
  if (waitingTarget_) askAlways(unreadableReason);
  waitingTarget_ = true;
  pending_ = kind;
}

void parsedLineBuilder::endCommand() {
  endWord();
  // Left set, the flag would make the next command's first word a target: in "echo > ; ls" the
  // "ls" would vanish from the commands.
  if (waitingTarget_) {
    askAlways(unreadableReason);
    waitingTarget_ = false;
  }
  // Empty commands, as between "(" and a preceding ";", are not stored. A substitution's commands
  // land before the one that holds them, which is stored only here: "echo $(date)" gives "date",
  // then "echo".
  if (!command_.words.empty()) out_.commands.push_back(std::exchange(command_, {}));
}

void parsedLineBuilder::finish() { endCommand(); }

}  // namespace tolvo
