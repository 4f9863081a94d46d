// The POSIX shell's reading of a line (/bin/sh -c): quotes, backslashes,
// parameter expansion, command substitution ($(...) and backquotes, read
// again as lines of their own so that every command in them is seen),
// redirections, here-documents, comments and the operators that separate
// commands. Bash's additions that /bin/sh may be ($'...', <(...), &>) are
// read so that they are never taken for plain words.
#include <cstring>
#include <vector>

#include "approval/command_parse.h"
#include "approval/parsed_line_builder.h"
#include "util/strings.h"

namespace tolvo {
namespace {

// Substitutions inside substitutions deeper than this are not followed.
constexpr int maxShellNesting = 32;

bool isShellBlank(char c) { return c == ' ' || c == '\t'; }
bool isShellOperator(char c) {
  return c == '|' || c == '&' || c == ';' || c == '<' || c == '>' || c == '(' || c == ')';
}
bool isShellNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isShellSpecialParameter(char c) { return isAsciiDigit(c) || std::strchr("@*#?-$!", c) != nullptr; }
bool isDevNull(std::string_view target) { return target == "/dev/null"; }

class shellReader {
 public:
  shellReader(std::string_view text, commandLineParts& out, int depth)
      : text_(text), words_(out, isDevNull), depth_(depth) {
    words_.onHereDocument = [this](const std::string& delimiter, bool quoted) {
      hereDocuments_.push_back({delimiter, quoted, stripTabs_});
    };
  }

  // Reads commands from `i` to the end, or (`closing`) to the ")" that
  // closes a substitution; returns the position after what was read.
  std::size_t read(std::size_t i, bool closing);

 private:
  struct hereDocument {
    std::string delimiter;
    bool quoted;
    bool stripTabs;
  };

  std::size_t readOperator(std::size_t i, bool closing, bool& closed);
  std::size_t readQuoted(std::size_t i, std::size_t end, bool word);
  std::size_t readDollar(std::size_t i, std::size_t end, bool word);
  std::size_t readBraced(std::size_t i, std::size_t end);
  std::size_t readBackquoted(std::size_t i, std::size_t end, bool word);
  std::size_t readSubstitution(std::size_t i);
  std::size_t readHereDocuments(std::size_t i);

  std::string_view text_;
  parsedLineBuilder words_;
  int depth_;
  int parentheses_ = 0;
  bool stripTabs_ = false;
  std::vector<hereDocument> hereDocuments_;
};

std::size_t shellReader::read(std::size_t i, bool closing) {
  const std::size_t n = text_.size();
  while (i < n) {
    const char c = text_[i];
    if (c == '\n') {
      words_.endCommand();
      i = readHereDocuments(i + 1);
    } else if (isShellBlank(c)) {
      words_.endWord();
      ++i;
    } else if (c == '#' && !words_.inWord()) {
      while (i < n && text_[i] != '\n') ++i;
    } else if (c == '\\') {
      if (i + 1 < n && text_[i + 1] == '\n') {
        i += 2;  // a line continued
        continue;
      }
      words_.quotedPart();
      words_.add(i + 1 < n ? text_[i + 1] : '\\');
      i += 2;
    } else if (c == '\'') {
      const std::size_t end = text_.find('\'', i + 1);
      if (end == std::string_view::npos) {
        words_.askAlways(unreadableReason);
        return n;
      }
      words_.startWord();
      words_.quotedPart();
      words_.add(text_.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (c == '"') {
      words_.startWord();
      words_.quotedPart();
      i = readQuoted(i + 1, n, true);
    } else if (c == '$') {
      i = readDollar(i, n, true);
    } else if (c == '`') {
      i = readBackquoted(i, n, true);
    } else if (isShellOperator(c)) {
      bool closed = false;
      i = readOperator(i, closing, closed);
      if (closed) return i;
    } else {
      // A pattern or a tilde is expanded before the program sees the word.
      if (c == '*' || c == '?' || c == '[' || (c == '~' && !words_.inWord())) words_.expanded();
      words_.add(c);
      ++i;
    }
  }
  if (closing) words_.askAlways(unreadableReason);
  words_.finish();
  if (!hereDocuments_.empty()) words_.askAlways(unreadableReason);
  return n;
}

std::size_t shellReader::readOperator(std::size_t i, bool closing, bool& closed) {
  const char c = text_[i];
  const char next = i + 1 < text_.size() ? text_[i + 1] : '\0';
  switch (c) {
    case '(':
      words_.endCommand();
      ++parentheses_;
      return i + 1;
    case ')':
      words_.endCommand();
      if (parentheses_ > 0) {
        --parentheses_;
      } else if (closing) {
        closed = true;
      } else {
        words_.askAlways(unreadableReason);
      }
      return i + 1;
    case ';':
    case '&':
    case '|': words_.endCommand(); return next == c ? i + 2 : i + 1;
    default: break;
  }
  // < and >: a process substitution (bash), or a redirection.
  if (next == '(') {
    words_.endWord();
    words_.expanded();
    return readSubstitution(i + 2);
  }
  if (c == '<' && next == '<') {
    stripTabs_ = i + 2 < text_.size() && text_[i + 2] == '-';
    words_.redirect(redirectionKind::hereDocument);
    return i + (stripTabs_ ? 3 : 2);
  }
  if (next == '&') {
    words_.redirect(redirectionKind::duplicate);
    return i + 2;
  }
  if (c == '<' && next != '>') {
    words_.redirect(redirectionKind::input);
    return i + 1;
  }
  words_.redirect(redirectionKind::output);
  return next == '>' || next == '|' ? i + 2 : i + 1;
}

// The inside of double quotes (`word`: up to the closing quote, into the
// word), or a here-document's body, which expands alike but makes no word.
std::size_t shellReader::readQuoted(std::size_t i, std::size_t end, bool word) {
  while (i < end) {
    const char c = text_[i];
    if (word && c == '"') return i + 1;
    if (c == '\\' && i + 1 < end && std::strchr("$`\"\\\n", text_[i + 1]) != nullptr) {
      if (word && text_[i + 1] != '\n') words_.add(text_[i + 1]);
      i += 2;
    } else if (c == '$') {
      i = readDollar(i, end, word);
    } else if (c == '`') {
      i = readBackquoted(i, end, word);
    } else {
      if (word) words_.add(c);
      ++i;
    }
  }
  if (word) words_.askAlways(unreadableReason);
  return end;
}

std::size_t shellReader::readDollar(std::size_t i, std::size_t end, bool word) {
  const char next = i + 1 < end ? text_[i + 1] : '\0';
  const auto expands = [&] {
    if (word) words_.variable();
  };
  if (next == '(') {
    // $( command ) and $(( arithmetic )), which may hold commands too.
    expands();
    return readSubstitution(i + 2);
  }
  if (next == '{') {
    expands();
    return readBraced(i + 2, end);
  }
  if (isShellNameStart(next)) {
    expands();
    i += 2;
    while (i < end && (isShellNameStart(text_[i]) || isAsciiDigit(text_[i]))) ++i;
    return i;
  }
  if (next != '\0' && isShellSpecialParameter(next)) {
    expands();
    return i + 2;
  }
  if (next == '\'' || next == '"') {
    // Bash's $'...' and $"...": the quotes are read next, the word is not
    // what it says.
    if (word) words_.expanded();
    return i + 1;
  }
  if (word) words_.add('$');
  return i + 1;
}

// ${...} up to its closing brace: the first one neither quoted nor escaped,
// a brace of its own not counting, one of a ${ inside it closing that one.
// Quotes inside are read differently by different shells (dash and bash
// disagree within double quotes), so a line that holds them is asked about.
std::size_t shellReader::readBraced(std::size_t i, std::size_t end) {
  int depth = 1;
  while (i < end) {
    const char c = text_[i];
    const char next = i + 1 < end ? text_[i + 1] : '\0';
    if (c == '\\') {
      i += 2;
    } else if (c == '$' && next == '(') {
      i = readSubstitution(i + 2);
    } else if (c == '$' && next == '{') {
      ++depth;
      i += 2;
    } else if (c == '`') {
      i = readBackquoted(i, end, false);
    } else {
      if (c == '\'' || c == '"') words_.askAlways(unreadableReason);
      if (c == '}' && --depth == 0) return i + 1;
      ++i;
    }
  }
  words_.askAlways(unreadableReason);
  return end;
}

// `...`: what it holds, with its backslashes resolved, is read as a line.
std::size_t shellReader::readBackquoted(std::size_t i, std::size_t end, bool word) {
  words_.askAlways(substitutionReason);
  if (word) words_.variable();
  std::string inner;
  for (std::size_t j = i + 1; j < end; ++j) {
    const char c = text_[j];
    if (c == '`') {
      if (depth_ < maxShellNesting) {
        commandLineParts& out = words_.output();
        shellReader(inner, out, depth_ + 1).read(0, false);
      }
      return j + 1;
    }
    if (c == '\\' && j + 1 < end && std::strchr("`$\\", text_[j + 1]) != nullptr) ++j;
    inner.push_back(text_[j]);
  }
  words_.askAlways(unreadableReason);
  return end;
}

std::size_t shellReader::readSubstitution(std::size_t i) {
  words_.askAlways(substitutionReason);
  if (depth_ >= maxShellNesting) return text_.size();
  return shellReader(text_, words_.output(), depth_ + 1).read(i, true);
}

// The bodies of the here-documents begun on the line just ended, in order.
// A body whose delimiter was quoted is taken as it is; any other expands
// like a double-quoted word.
std::size_t shellReader::readHereDocuments(std::size_t i) {
  for (const hereDocument& document : hereDocuments_) {
    const std::size_t bodyStart = i;
    bool found = false;
    while (i < text_.size() && !found) {
      std::size_t lineEnd = text_.find('\n', i);
      if (lineEnd == std::string_view::npos) lineEnd = text_.size();
      std::string_view line = text_.substr(i, lineEnd - i);
      if (document.stripTabs) line.remove_prefix(std::min(line.find_first_not_of('\t'), line.size()));
      if (line == document.delimiter) {
        if (!document.quoted) readQuoted(bodyStart, i, false);
        found = true;
      } else if (!document.quoted && line.ends_with('\\')) {
        // The shell joins the next line to this one before it looks for
        // the delimiter, which may then end the body elsewhere.
        words_.askAlways(unreadableReason);
      }
      i = std::min(lineEnd + 1, text_.size());
    }
    if (!found) {
      words_.askAlways(unreadableReason);
      if (!document.quoted) readQuoted(bodyStart, text_.size(), false);
    }
  }
  hereDocuments_.clear();
  return i;
}

}  // namespace

commandLineParts readShellLine(std::string_view line) {
  commandLineParts out;
  shellReader(line, out, 0).read(0, false);
  return out;
}

}  // namespace tolvo
