/*
 * Parses ignore files into one flat list of patterns and answers a query by reading that list
 * backwards, so the newest match decides. Each pattern holds an offset into a shared text and an
 * index into a shared list of directories, and adding and dropping keep the three stores in step.
 * A walk adds a directory's patterns on entering it and drops to the earlier mark on leaving.
 */
#include "workspace/ignore_rules.h"

#include "workspace/wild_match.h"

namespace tolvo {
namespace {

// Blanks at the end go, unless a backslash keeps the last of them.
std::string_view withoutTrailingSpaces(std::string_view line) {
  std::size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ') {
    // An odd run of backslashes quotes the blank, an even run only quotes backslashes: one before
    // the blank keeps it, two let it go.
    std::size_t backslashes = 0;
    while (backslashes < end - 1 && line[end - 2 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 1) break;
    --end;
  }
  return line.substr(0, end);
}

}  // namespace

void ignoreRules::add(std::string_view fileText, std::string_view base) {
  if (fileText.starts_with("\xEF\xBB\xBF")) fileText.remove_prefix(3);
  const std::size_t before = patterns_.size();
  // The added slash keeps base "lib" from covering "library/x".
  bases_.push_back(base.empty() ? std::string() : std::string(base) + "/");
  const auto baseIndex = static_cast<std::uint32_t>(bases_.size() - 1);
  while (!fileText.empty()) {
    const std::size_t end = fileText.find('\n');
    std::string_view line = fileText.substr(0, end);
    fileText.remove_prefix(end == std::string_view::npos ? fileText.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    line = withoutTrailingSpaces(line);

    pattern entry;
    entry.base = baseIndex;
    if (line.starts_with('!')) {
      entry.negated = true;
      line.remove_prefix(1);
    }
    if (line.ends_with('/')) {
      entry.directoryOnly = true;
      line.remove_suffix(1);
    }
    if (line.empty() || line.size() > maxPatternBytes) continue;
    // Tested after the trailing slash is gone but before the leading one goes: "build/" matches a
    // directory at any depth, while "/build" matches only directly below its base.
    entry.nameOnly = line.find('/') == std::string_view::npos;
    if (line.starts_with('/')) line.remove_prefix(1);
    entry.literal = !hasWildcards(line);
    // An offset stays valid when a later append moves the characters; a view would not.
    entry.textStart = texts_.size();
    entry.textLength = static_cast<std::uint32_t>(line.size());
    texts_.append(line);
    patterns_.push_back(entry);
  }
  // A base without patterns would be left behind by dropTo, which finds the bases to drop through
  // the patterns.
  if (patterns_.size() == before) bases_.pop_back();
}

// The mark must have been noted between two adds. The pattern there is then the first of its file,
// so its text start and base index are the sizes both stores had at that time.
void ignoreRules::dropTo(std::size_t mark) {
  if (mark >= patterns_.size()) return;
  texts_.resize(patterns_[mark].textStart);
  bases_.resize(patterns_[mark].base);
  patterns_.resize(mark);
}

bool ignoreRules::excluded(std::string_view path, bool isDirectory) const {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (auto it = patterns_.rbegin(); it != patterns_.rend(); ++it) {
    const pattern& rule = *it;
    if (rule.directoryOnly && !isDirectory) continue;
    const std::string& base = bases_[rule.base];
    if (!path.starts_with(base) || path.size() == base.size()) continue;
    const std::string_view text = textOf(rule);
    bool matches = false;
    if (rule.nameOnly) matches = rule.literal ? name == text : wildMatch(text, name);
    else {
      const std::string_view below = path.substr(base.size());
      matches = rule.literal ? below == text : wildMatch(text, below);
    }
    if (matches) return !rule.negated;
  }
  return false;
}

bool excludedWithParents(const ignoreRules& rules, std::string_view path, bool isDirectory) {
  // For "a/b/c" this asks about "a", then "a/b", then the path itself. The first directory left
  // out ends it, so a "!" pattern for something below cannot bring that back.
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
    if (rules.excluded(path.substr(0, slash), true)) return true;
  return rules.excluded(path, isDirectory);
}

}  // namespace tolvo
