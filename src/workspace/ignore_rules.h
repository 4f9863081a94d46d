#pragma once
// The files a project's version control leaves out, as git decides it: the
// patterns of .git/info/exclude, then of each .gitignore from the root
// down to the path's own directory, the last pattern that matches deciding
// ("!" takes a path back in). A directory left out leaves out everything
// below it, so a walk that does not enter it needs no more.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvo {

class ignoreRules {
 public:
  // A pattern longer than this is left out: no path the walk meets is as
  // long, and a project's file could otherwise make every check of every
  // path read a megabyte.
  static constexpr std::size_t maxPatternBytes = 4096;

  // Adds the patterns of one file, in force for paths below `base` (a
  // directory relative to the project root with forward slashes, "" for
  // the root itself). Patterns added later take precedence.
  void add(std::string_view fileText, std::string_view base);

  // How many patterns are in force: a walk notes it on entering a directory
  // and drops back to it on leaving.
  std::size_t mark() const { return patterns_.size(); }
  void dropTo(std::size_t mark);

  // Whether `path` (relative to the root, forward slashes) is left out by
  // the patterns in force, judged by its own name alone: its directories
  // are the walk's to judge on the way down.
  bool excluded(std::string_view path, bool isDirectory) const;

 private:
  // What a project's files hold is stored once: each pattern's text in one
  // shared run of characters, each file's directory once for all of its
  // patterns, so memory follows the files' size.
  struct pattern {
    std::size_t textStart = 0;  // in texts_; without "!", leading "/" and trailing "/"
    std::uint32_t textLength = 0;
    std::uint32_t base = 0;  // in bases_: "" or "dir/"
    bool negated = false;
    bool directoryOnly = false;
    bool nameOnly = false;  // no slash: matches the last element at any depth
    bool literal = false;   // no wildcards
  };
  std::string_view textOf(const pattern& rule) const {
    return std::string_view(texts_).substr(rule.textStart, rule.textLength);
  }
  std::vector<pattern> patterns_;
  std::string texts_;
  std::vector<std::string> bases_;
};

// Whether `path` is left out, its directories included: the answer of a
// walk from the root. Used where no walk runs (and by the tests).
bool excludedWithParents(const ignoreRules& rules, std::string_view path, bool isDirectory);

}  // namespace tolvo
