#include "workspace/text_search.h"

#include <re2/re2.h>

#include <algorithm>

#include "util/utf8.h"

namespace tolvo {
namespace {

bool isPlainText(std::string_view pattern) {
  return pattern.find_first_of("\\.^$|?*+()[]{}") == std::string_view::npos;
}

// The character an escape stands for when it is plain text, or 0.
char escapedLiteral(char c) {
  return std::string_view("\\.^$|?*+()[]{}-/ #&~\"'<>=!,:;@%`").find(c) != std::string_view::npos ? c : '\0';
}

}  // namespace

std::string requiredText(std::string_view pattern) {
  // Flags and quoted runs change what the characters mean.
  if (pattern.find("(?") != std::string_view::npos || pattern.find("\\Q") != std::string_view::npos) return {};
  std::string best, run;
  const auto endRun = [&] {
    if (run.size() > best.size()) best = run;
    run.clear();
  };
  int depth = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    // A quantifier after a character takes that character out of the run.
    const bool quantified = next == '?' || next == '*' || next == '{' || next == '+';
    if (c == '|' && depth == 0) return {};  // either side may match alone
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == '[') {
      // A class is one character of several: skip it whole.
      std::size_t end = i + 1;
      if (end < pattern.size() && pattern[end] == '^') ++end;
      if (end < pattern.size() && pattern[end] == ']') ++end;
      while (end < pattern.size() && pattern[end] != ']') end += pattern[end] == '\\' ? 2 : 1;
      i = end;
      endRun();
      continue;
    }
    if (c == '{') i = std::min(pattern.find('}', i), pattern.size());  // a counted repeat
    // Inside groups, and the bytes of other characters than ASCII (a
    // quantifier after them takes the whole character), only end the run.
    if (depth > 0 || c == '(' || c == ')' || c == '{' || static_cast<unsigned char>(c) >= 0x80) {
      endRun();
      continue;
    }
    char literal = '\0';
    if (c == '\\' && i + 1 < pattern.size()) {
      literal = escapedLiteral(pattern[++i]);
      const char after = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
      if (literal && (after == '?' || after == '*' || after == '{' || after == '+')) {
        // "x+" still holds one x; "x?" and "x*" need not.
        if (after == '+') run += literal;
        endRun();
        continue;
      }
    } else if (std::string_view(".^$?*+{}").find(c) == std::string_view::npos) {
      literal = c;
    }
    if (!literal) {
      endRun();
      continue;
    }
    if (quantified) {
      if (next == '+') run += literal;
      endRun();
      continue;
    }
    run += literal;
  }
  endRun();
  return best;
}

textSearch::textSearch(textSearch&&) noexcept = default;
textSearch& textSearch::operator=(textSearch&&) noexcept = default;
textSearch::~textSearch() = default;

Result<textSearch> textSearch::compile(std::string_view pattern, bool ignoreCase) {
  textSearch search;
  if (!ignoreCase && !pattern.empty() && isPlainText(pattern)) {
    // Plain text needs no automaton: a substring search is faster.
    search.literal_ = rareByteFinder(pattern);
    return search;
  }
  RE2::Options options;
  options.set_log_errors(false);
  options.set_case_sensitive(!ignoreCase);
  options.set_never_nl(true);  // a match stays within its line
  // "^" and "$" at every line, as a line-by-line search has them.
  search.regex_ = std::make_unique<RE2>("(?m)" + std::string(pattern), options);
  if (!search.regex_->ok()) {
    // The description quotes the expression, which begins with the flag added above.
    std::string description = search.regex_->error();
    if (const std::size_t flag = description.find(": (?m)"); flag != std::string::npos) description.erase(flag + 2, 4);
    return fail("invalid regular expression: " + description);
  }
  // With case ignored the required text may be written in any case.
  const std::string required = requiredText(pattern);
  search.required_ = ignoreCase ? rareByteFinder::anyCase(required) : rareByteFinder(required);
  return search;
}

std::size_t textSearch::nextMatch(std::string_view text, std::size_t from) const {
  if (!regex_) return literal_.find(text, from);
  const re2::StringPiece whole(text.data(), text.size());
  re2::StringPiece match;
  if (required_.empty()) {
    if (!regex_->Match(whole, from, text.size(), RE2::UNANCHORED, &match, 1)) return std::string_view::npos;
    return static_cast<std::size_t>(match.data() - text.data());
  }
  // Only the lines that hold the required text can match.
  while (from <= text.size()) {
    const std::size_t at = required_.find(text, from);
    if (at == std::string_view::npos) return std::string_view::npos;
    const std::size_t lineStart = at == 0 ? 0 : text.rfind('\n', at - 1) + 1;
    std::size_t lineEnd = text.find('\n', at);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    // Any place in the line tells the caller which line it is: asking
    // whether the line matches spares RE2 a second pass for where.
    if (regex_->Match(whole, lineStart, lineEnd, RE2::UNANCHORED, nullptr, 0)) return at;
    from = lineEnd + 1;
  }
  return std::string_view::npos;
}

std::size_t textSearch::countLineFeeds(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::string shownLine(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.size() <= maxMatchLineBytes) return std::string(line);
  return std::string(line.substr(0, utf8::completePrefix(line.substr(0, maxMatchLineBytes)))) + " …";
}

}  // namespace tolvo
