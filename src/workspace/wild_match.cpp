/*
 * Matches a path against a wildcard pattern by walking both from left to right and calling itself
 * at a star to try the rest of the pattern at later places in the text. The result of such a try
 * says more than yes or no: it tells the stars further out whether another start could still help,
 * which is what keeps the backtracking short. wildMatch starts the walk at the beginning of both
 * texts and reduces the outcome to a bool.
 */
#include "workspace/wild_match.h"

#include <cctype>
#include <cstring>

namespace tolvo {
namespace {

// noMatch lets the nearest star try its next start. abortAll ends the whole search, because the
// text ran out or the pattern is malformed. abortToStarStar means that no start within this name
// can work, so only a star that crosses slashes may go on.
enum class outcome { match, noMatch, abortAll, abortToStarStar };

// The character at `i`, or NUL past the end: the matcher reads like the C
// original it must agree with, and neither text holds a NUL.
char charAt(std::string_view s, std::size_t i) { return i < s.size() ? s[i] : '\0'; }

// Takes an unsigned char because the ctype functions are undefined for negative values. `known`
// separates an unknown class name from a character that is not in the class.
bool inNamedClass(std::string_view name, unsigned char c, bool& known) {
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

bool isSpecial(char c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

outcome wild(std::string_view pattern, std::size_t p, std::string_view text, std::size_t t) {
  for (; p < pattern.size(); ++p, ++t) {
    char pc = pattern[p];
    const char tc = charAt(text, t);
    // Text used up with pattern left over: a later start would have even less text, so all stars
    // give up. A star is let through because it can match nothing.
    if (tc == '\0' && pc != '*') return outcome::abortAll;
    switch (pc) {
      case '\\':
        pc = charAt(pattern, ++p);
        if (tc != pc) return outcome::noMatch;
        continue;
      case '?':
        if (tc == '/') return outcome::noMatch;
        continue;
      case '*': {
        bool crossesSlash = false;
        if (charAt(pattern, ++p) == '*') {
          const std::size_t first = p - 1;
          while (charAt(pattern, ++p) == '*') {
          }
          const char after = charAt(pattern, p);
          // Two stars cross slashes only when they fill a whole path component; in "a**b" they act
          // like a single one.
          if ((first == 0 || pattern[first - 1] == '/') &&
              (after == '\0' || after == '/' || (after == '\\' && charAt(pattern, p + 1) == '/'))) {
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
        // Tries the rest of the pattern at each possible end of the star. For "*.c" on "a.b.c" the
        // first point fails on the "b", and the second one matches.
        for (char c = charAt(text, t);; c = charAt(text, ++t)) {
          if (c == '\0') break;
          // A literal next: skip ahead to where it occurs.
          if (!isSpecial(pattern[p])) {
            while ((c = charAt(text, t)) != '\0' && (crossesSlash || c != '/')) {
              if (c == pattern[p]) break;
              ++t;
            }
            // Not in the rest of the text (or of this name): no later start,
            // of this star or of one before it, can find it either.
            if (c != pattern[p]) return crossesSlash ? outcome::abortAll : outcome::abortToStarStar;
          }
          const outcome rest = wild(pattern, p, text, t);
          if (rest != outcome::noMatch) {
            // A star that crosses slashes absorbs abortToStarStar and tries its next start; every
            // other final outcome is passed outward.
            if (!crossesSlash || rest != outcome::abortToStarStar) return rest;
          } else if (!crossesSlash && c == '/') {
            return outcome::abortToStarStar;
          }
        }
        return outcome::abortAll;
      }
      case '[': {
        pc = charAt(pattern, ++p);
        if (pc == '^') pc = '!';
        const bool negated = pc == '!';
        if (negated) pc = charAt(pattern, ++p);
        char previous = '\0';
        bool matched = false;
        // The closing bracket is tested only after one member has been read, so in "[]a]" the
        // first "]" is a member.
        do {
          if (pc == '\0') return outcome::abortAll;
          if (pc == '\\') {
            pc = charAt(pattern, ++p);
            if (pc == '\0') return outcome::abortAll;
            if (tc == pc) matched = true;
          } else if (pc == '-' && previous != '\0' && charAt(pattern, p + 1) != '\0' && charAt(pattern, p + 1) != ']') {
            // The range runs from the previous member to this one, as in "[a-f]". A "-" that comes
            // first or right before the closing bracket is an ordinary member.
            pc = charAt(pattern, ++p);
            if (pc == '\\') {
              pc = charAt(pattern, ++p);
              if (pc == '\0') return outcome::abortAll;
            }
            if (static_cast<unsigned char>(tc) <= static_cast<unsigned char>(pc) &&
                static_cast<unsigned char>(tc) >= static_cast<unsigned char>(previous))
              matched = true;
            pc = '\0';  // no range may follow a range
          } else if (pc == '[' && charAt(pattern, p + 1) == ':') {
            const std::size_t nameStart = p + 2;
            std::size_t end = nameStart;
            while (charAt(pattern, end) != '\0' && pattern[end] != ']') ++end;
            if (charAt(pattern, end) == '\0') return outcome::abortAll;
            if (end == nameStart || pattern[end - 1] != ':') {
              // Not "[:name:]": the bracket is an ordinary member.
              if (tc == '[') matched = true;
            } else {
              bool known = false;
              const bool in =
                  inNamedClass(pattern.substr(nameStart, end - 1 - nameStart), static_cast<unsigned char>(tc), known);
              if (!known) return outcome::abortAll;
              if (in) matched = true;
              // Moves to the bracket that closes the class name, so the step below goes on behind
              // it; the NUL keeps the class from starting a range.
              p = end;
              pc = '\0';
            }
          } else if (tc == pc) {
            matched = true;
          }
          previous = pc;
          pc = charAt(pattern, ++p);
        } while (pc != ']');
        // A slash is refused even by a negated class, so "[!a]" cannot cross into another
        // directory.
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

}  // namespace

bool wildMatch(std::string_view pattern, std::string_view path) { return wild(pattern, 0, path, 0) == outcome::match; }

// A backslash counts too, because a quoted pattern such as "a\*" differs from the name it matches,
// "a*".
bool hasWildcards(std::string_view pattern) {
  for (const char c : pattern)
    if (isSpecial(c)) return true;
  return false;
}

}  // namespace tolvo
