#pragma once
// The matching lines of a search over many files, gathered from the threads
// that search them in whatever order they finish, and shown in path order
// within a budget: "path:line: text" lines while they fit, then only counts.
// A file that can no longer be shown (the lines of files before it in path
// order fill the budget) is kept as its counts alone, so memory stays a few
// times the budget whatever the tree holds.
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "workspace/text_search.h"

namespace tolvo {

struct fileMatches {
  std::size_t count = 0;           // matching lines in the file
  std::vector<matchingLine> kept;  // the first of them, while the file's bound allowed
};

// What a search shows: the lines and how many were left out.
struct shownMatches {
  std::string text;              // "path:line: text\n" lines in path and line order
  std::size_t matchedFiles = 0;  // files with at least one matching line
  std::size_t leftLines = 0;     // matching lines not in `text`
  std::size_t leftFiles = 0;     // files with lines not in `text`
};

// The bytes one line of a file takes in the shown text.
std::size_t shownLineBytes(const std::string& path, const matchingLine& line);

class orderedMatches {
 public:
  // `budgetBytes`: the shown text's bound.
  explicit orderedMatches(std::size_t budgetBytes);

  // The matches of the file at `path` (each path added once), from any
  // thread. Lines are shown in path order while they fit and while every
  // earlier file kept all of its lines.
  void add(const std::string& path, fileMatches matches);

  // Whether lines of a file at `path` could still be shown: false once the
  // files before it fill the budget, when only its count matters.
  bool mayShow(const std::string& path) const;

  // Everything added, as shown. Call once the adding is over.
  shownMatches shown() const;

  // The most bytes of lines held at any time (for the tests of the bound).
  std::size_t mostHeldBytes() const;

 private:
  struct held {
    fileMatches matches;
    std::size_t bytes = 0;  // of its kept lines as shown
  };
  // Drops the lines of the files that can no longer be shown.
  void prune();

  const std::size_t budget_;
  mutable std::mutex mutex_;
  std::map<std::string, held> files_;  // by path, in byte order
  std::size_t heldBytes_ = 0;
  std::size_t mostHeldBytes_ = 0;
  // Files past the last that can show lines, once the budget is full: only
  // their counts are kept.
  bool cut_ = false;  // the last file held is the last that may show lines
  std::size_t cutFiles_ = 0;
  std::size_t cutLines_ = 0;
};

}  // namespace tolvo
