#pragma once
// The reference the workspace's pattern matcher must agree with: git's own
// backtracking algorithm (wildmatch), as the program used it before it was
// replaced by a matcher without backtracking. Kept here only, for inputs
// small enough that its worst cases stay quick.
#include <cctype>
#include <string_view>

namespace tolvo::fuzz {
namespace reference {

enum class outcome { match, noMatch, abortAll, abortToStarStar };

// The character at `i`, or NUL past the end: the matcher reads like the C
// original it must agree with, and neither text holds a NUL.
inline char referenceCharAt(std::string_view s, std::size_t i) { return i < s.size() ? s[i] : '\0'; }

inline bool referenceInNamedClass(std::string_view name, unsigned char c, bool& known) {
  known = true;
  if (name == "alnum") return std::isalnum(c);
  if (name == "alpha") return std::isalpha(c);
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return std::iscntrl(c);
  if (name == "digit") return std::isdigit(c);
  if (name == "graph") return std::isgraph(c);
  if (name == "lower") return std::islower(c);
  if (name == "print") return std::isprint(c);
  if (name == "punct") return std::ispunct(c);
  if (name == "space") return std::isspace(c);
  if (name == "upper") return std::isupper(c);
  if (name == "xdigit") return std::isxdigit(c);
  known = false;
  return false;
}

inline bool referenceIsSpecial(char c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

inline outcome wild(std::string_view pattern, std::size_t p, std::string_view text, std::size_t t) {
  for (; p < pattern.size(); ++p, ++t) {
    char pc = pattern[p];
    const char tc = referenceCharAt(text, t);
    if (tc == '\0' && pc != '*') return outcome::abortAll;
    switch (pc) {
      case '\\':
        pc = referenceCharAt(pattern, ++p);
        if (tc != pc) return outcome::noMatch;
        continue;
      case '?':
        if (tc == '/') return outcome::noMatch;
        continue;
      case '*': {
        bool crossesSlash = false;
        if (referenceCharAt(pattern, ++p) == '*') {
          const std::size_t first = p - 1;
          while (referenceCharAt(pattern, ++p) == '*') {
          }
          const char after = referenceCharAt(pattern, p);
          if ((first == 0 || pattern[first - 1] == '/') &&
              (after == '\0' || after == '/' || (after == '\\' && referenceCharAt(pattern, p + 1) == '/'))) {
            if (after == '/' && wild(pattern, p + 1, text, t) == outcome::match) return outcome::match;
            crossesSlash = true;
          }
        }
        if (p >= pattern.size()) {
          if (!crossesSlash && text.find('/', t) != std::string_view::npos) return outcome::noMatch;
          return outcome::match;
        }
        if (!crossesSlash && pattern[p] == '/') {
          // One star before a slash stands for the rest of this name.
          const std::size_t slash = text.find('/', t);
          if (slash == std::string_view::npos) return outcome::noMatch;
          t = slash;
          continue;  // the slash is matched by the loop
        }
        for (char c = referenceCharAt(text, t);; c = referenceCharAt(text, ++t)) {
          if (c == '\0') break;
          // A literal next: skip ahead to where it occurs.
          if (!referenceIsSpecial(pattern[p])) {
            while ((c = referenceCharAt(text, t)) != '\0' && (crossesSlash || c != '/')) {
              if (c == pattern[p]) break;
              ++t;
            }
            // Not in the rest of the text (or of this name): no later start,
            // of this star or of one before it, can find it either.
            if (c != pattern[p]) return crossesSlash ? outcome::abortAll : outcome::abortToStarStar;
          }
          const outcome rest = wild(pattern, p, text, t);
          if (rest != outcome::noMatch) {
            if (!crossesSlash || rest != outcome::abortToStarStar) return rest;
          } else if (!crossesSlash && c == '/') {
            return outcome::abortToStarStar;
          }
        }
        return outcome::abortAll;
      }
      case '[': {
        pc = referenceCharAt(pattern, ++p);
        if (pc == '^') pc = '!';
        const bool negated = pc == '!';
        if (negated) pc = referenceCharAt(pattern, ++p);
        char previous = '\0';
        bool matched = false;
        do {
          if (pc == '\0') return outcome::abortAll;
          if (pc == '\\') {
            pc = referenceCharAt(pattern, ++p);
            if (pc == '\0') return outcome::abortAll;
            if (tc == pc) matched = true;
          } else if (pc == '-' && previous != '\0' && referenceCharAt(pattern, p + 1) != '\0' &&
                     referenceCharAt(pattern, p + 1) != ']') {
            pc = referenceCharAt(pattern, ++p);
            if (pc == '\\') {
              pc = referenceCharAt(pattern, ++p);
              if (pc == '\0') return outcome::abortAll;
            }
            if (static_cast<unsigned char>(tc) <= static_cast<unsigned char>(pc) &&
                static_cast<unsigned char>(tc) >= static_cast<unsigned char>(previous))
              matched = true;
            pc = '\0';  // no range may follow a range
          } else if (pc == '[' && referenceCharAt(pattern, p + 1) == ':') {
            const std::size_t nameStart = p + 2;
            std::size_t end = nameStart;
            while (referenceCharAt(pattern, end) != '\0' && pattern[end] != ']') ++end;
            if (referenceCharAt(pattern, end) == '\0') return outcome::abortAll;
            if (end == nameStart || pattern[end - 1] != ':') {
              // Not "[:name:]": the bracket is an ordinary member.
              if (tc == '[') matched = true;
            } else {
              bool known = false;
              const bool in = referenceInNamedClass(pattern.substr(nameStart, end - 1 - nameStart),
                                                    static_cast<unsigned char>(tc), known);
              if (!known) return outcome::abortAll;
              if (in) matched = true;
              p = end;
              pc = '\0';
            }
          } else if (tc == pc) {
            matched = true;
          }
          previous = pc;
          pc = referenceCharAt(pattern, ++p);
        } while (pc != ']');
        if (matched == negated || tc == '/') return outcome::noMatch;
        continue;
      }
      default:
        if (tc != pc) return outcome::noMatch;
        continue;
    }
  }
  return t >= text.size() ? outcome::match : outcome::noMatch;
}

}  // namespace reference

inline bool gitWildMatch(std::string_view pattern, std::string_view path) {
  return reference::wild(pattern, 0, path, 0) == reference::outcome::match;
}

}  // namespace tolvo::fuzz
