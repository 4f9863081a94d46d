#pragma once
// What both grammars' readers share: collecting characters into words,
// words into commands, and taking the word after a redirection as its
// target instead of an argument.
#include <functional>
#include <string>
#include <string_view>

#include "approval/command_parse.h"

namespace tolvo {

// The reasons a line is always asked about.
inline constexpr std::string_view substitutionReason = "it substitutes a command's output";
inline constexpr std::string_view fileRedirectionReason = "it redirects output to a file";
inline constexpr std::string_view variableProgramReason = "its program is a variable";
// cmd puts a %variable%'s value into the line before it looks for its
// operators and quotes, so the value may hold commands of its own.
inline constexpr std::string_view cmdVariableReason = "a variable in it is expanded before its commands are told apart";
inline constexpr std::string_view unreadableReason = "the interpreter would not read it as it stands";

enum class redirectionKind {
  output,     // > >> >| <>: a file is written unless the target is the null device
  input,      // <: a file is read
  duplicate,  // >& <&: another descriptor, unless the target is a name (bash: a file)
  hereDocument,
};

class parsedLineBuilder {
 public:
  // `nullDevice` says whether a redirection target is the grammar's null
  // device (/dev/null, NUL), to which output may go.
  parsedLineBuilder(commandLineParts& out, std::function<bool(std::string_view)> nullDevice);

  void add(char c);
  void add(std::string_view text);
  // A quoted part of a word: an empty pair of quotes still makes a word.
  void startWord() { inWord_ = true; }
  // The word holds a part the interpreter expands.
  void expanded();
  // The word holds a variable (for the program's place).
  void variable();
  bool inWord() const { return inWord_; }
  // The word so far is digits only, none quoted: a descriptor number when a
  // redirection follows it at once.
  bool wordIsDescriptor() const;
  void quotedPart() { quoted_ = true; }

  void endWord();
  void endCommand();
  // The next word is the target of a redirection; a descriptor number just
  // before it is dropped from the command.
  void redirect(redirectionKind kind);
  // No word of the current command yet (cmd's "@" stands only there).
  bool commandEmpty() const { return command_.words.empty() && !inWord_; }

  void askAlways(std::string_view reason);
  // Where the commands go: a substitution's reader adds its own there.
  commandLineParts& output() { return out_; }

  // Called with each completed here-document delimiter (its text, and
  // whether any part of it was quoted).
  std::function<void(const std::string& delimiter, bool quoted)> onHereDocument;

  // The line ended; a redirection still waiting for its target makes the
  // line unreadable.
  void finish();

 private:
  commandLineParts& out_;
  std::function<bool(std::string_view)> nullDevice_;
  simpleCommand command_;
  commandWord word_;
  bool inWord_ = false;
  bool quoted_ = false;
  bool variable_ = false;
  bool waitingTarget_ = false;
  redirectionKind pending_ = redirectionKind::output;
};

// The two grammars' readers.
commandLineParts readShellLine(std::string_view line);
commandLineParts readCmdLine(std::string_view line);

}  // namespace tolvo
