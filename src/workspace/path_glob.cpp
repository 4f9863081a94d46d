/*
 * Compiles a glob into plain patterns by writing out its brace choices, then matches a path
 * against them one by one until one fits. The size and brace limits are checked before the
 * recursive expansion, which they bound. A backslash takes the next character out of the brace
 * syntax in each of the scanning loops, so they agree on which braces count.
 */
#include "workspace/path_glob.h"

#include "workspace/wild_match.h"

namespace tolvo {
namespace {

// The place of the brace that closes the one at `open`, or npos.
std::size_t closingBrace(std::string_view glob, std::size_t open) {
  // Starts on the opening brace itself, so depth is 1 after the first step and returns to 0 only
  // at its partner.
  int depth = 0;
  for (std::size_t i = open; i < glob.size(); ++i) {
    if (glob[i] == '\\') ++i;
    else if (glob[i] == '{') ++depth;
    else if (glob[i] == '}' && --depth == 0) return i;
  }
  return std::string_view::npos;
}

// Opening braces, those a backslash quotes aside.
std::size_t braceCount(std::string_view glob) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < glob.size(); ++i) {
    if (glob[i] == '\\') ++i;
    else if (glob[i] == '{') ++count;
  }
  return count;
}

// "a{b,c{d,e}}f" as abf, acdf, acef; false when a brace is unbalanced or
// there would be too many. Each level of the recursion takes one brace
// away, so its depth is the number of braces, which the caller bounds.
bool expandBraces(std::string_view glob, std::vector<std::string>& out) {
  // Only the first unquoted brace matters here. A closing one met first has no partner, and the
  // recursion finds a stray one in the tail the same way.
  std::size_t open = std::string_view::npos;
  for (std::size_t i = 0; i < glob.size(); ++i) {
    if (glob[i] == '\\') ++i;
    else if (glob[i] == '}') return false;
    else if (glob[i] == '{') {
      open = i;
      break;
    }
  }
  if (open == std::string_view::npos) {
    // Seven pairs like {a,b} would make 128 patterns; the 65th ends the whole expansion.
    if (out.size() >= pathGlob::maxAlternatives) return false;
    out.emplace_back(glob);
    return true;
  }
  const std::size_t close = closingBrace(glob, open);
  if (close == std::string_view::npos) return false;
  const std::string_view head = glob.substr(0, open), tail = glob.substr(close + 1);
  std::size_t start = open + 1;
  int depth = 0;
  // The loop includes the closing brace, which ends the last choice as a comma ends the others.
  // Commas at a depth above 0 belong to an inner brace and stay in the choice: "a{b,c{d,e}}f"
  // gives "abf" and "ac{d,e}f" here, and the next level splits the second. An empty choice is
  // kept, so "a{,b}" gives "a" and "ab".
  for (std::size_t i = open + 1; i <= close; ++i) {
    if (glob[i] == '\\') {
      ++i;
      continue;
    }
    if (glob[i] == '{') ++depth;
    else if (glob[i] == '}' && depth > 0) --depth;
    else if ((glob[i] == ',' && depth == 0) || i == close) {
      std::string choice(head);
      choice.append(glob.substr(start, i - start));
      choice.append(tail);
      if (!expandBraces(choice, out)) return false;
      start = i + 1;
    }
  }
  return true;
}

}  // namespace

Result<pathGlob> pathGlob::compile(std::string_view glob) {
  pathGlob compiled;
  // No alternatives means no filter; an expansion that succeeds adds at least one, so the two
  // cases stay apart.
  if (glob.empty()) return compiled;
  if (glob.size() > maxGlobBytes) return fail("invalid glob: longer than " + std::to_string(maxGlobBytes) + " bytes");
  std::vector<std::string> expanded;
  if (braceCount(glob) > maxBraces)
    return fail("invalid glob " + std::string(glob) + ": more than " + std::to_string(maxBraces) + " braces");
  if (!expandBraces(glob, expanded))
    return fail("invalid glob " + std::string(glob) + ": unbalanced braces, or more than " +
                std::to_string(maxAlternatives) + " alternatives");
  for (std::string& pattern : expanded) {
    while (pattern.starts_with("./")) pattern.erase(0, 2);
    if (pattern.starts_with('/')) pattern.erase(0, 1);
    // Decided after the prefixes are gone and before the pattern is moved from: "./a.c" becomes
    // "a.c" and is matched by name.
    const bool nameOnly = pattern.find('/') == std::string::npos;
    compiled.alternatives_.push_back({std::move(pattern), nameOnly});
  }
  return compiled;
}

bool pathGlob::matches(std::string_view path, std::string_view belowStart) const {
  if (alternatives_.empty()) return true;
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const alternative& choice : alternatives_) {
    if (choice.nameOnly ? wildMatch(choice.pattern, name)
                        : wildMatch(choice.pattern, path) || wildMatch(choice.pattern, belowStart))
      return true;
  }
  return false;
}

}  // namespace tolvo
