#include "workspace/ordered_matches.h"

#include <algorithm>
#include <utility>

namespace tolvo {
namespace {

std::string shownLineText(const std::string& path, const matchingLine& line) {
  return path + ":" + std::to_string(line.number) + ": " + line.text + "\n";
}

}  // namespace

std::size_t shownLineBytes(const std::string& path, const matchingLine& line) {
  return path.size() + std::to_string(line.number).size() + line.text.size() + 4;
}

orderedMatches::orderedMatches(std::size_t budgetBytes) : budget_(budgetBytes) {}

void orderedMatches::add(const std::string& path, fileMatches matches) {
  if (matches.count == 0) return;
  std::lock_guard lock(mutex_);
  // The last file held is at or after the last that may show lines: one
  // after it shows none, whatever is added later.
  if (cut_ && path > files_.rbegin()->first) {
    ++cutFiles_;
    cutLines_ += matches.count;
    return;
  }
  held file{std::move(matches), 0};
  for (const matchingLine& line : file.matches.kept) file.bytes += shownLineBytes(path, line);
  heldBytes_ += file.bytes;
  mostHeldBytes_ = std::max(mostHeldBytes_, heldBytes_);
  files_.emplace(path, std::move(file));
  // Pruned only now and then: what is held stays below a few budgets.
  if (heldBytes_ > 3 * budget_) prune();
}

void orderedMatches::prune() {
  std::size_t before = 0;
  auto last = files_.begin();
  for (; last != files_.end(); ++last) {
    before += last->second.bytes;
    const fileMatches& matches = last->second.matches;
    if (before > budget_ || matches.kept.size() < matches.count) break;
  }
  if (last == files_.end()) return;
  for (auto after = std::next(last); after != files_.end(); ++after) {
    ++cutFiles_;
    cutLines_ += after->second.matches.count;
    heldBytes_ -= after->second.bytes;
  }
  files_.erase(std::next(last), files_.end());
  cut_ = true;
}

bool orderedMatches::mayShow(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return !cut_ || path <= files_.rbegin()->first;
}

shownMatches orderedMatches::shown() const {
  std::lock_guard lock(mutex_);
  shownMatches out;
  // Lines in path order while they fit; from the first that does not, or
  // the first file that could not keep all of its lines, only counts.
  bool full = false;
  for (const auto& [path, file] : files_) {
    ++out.matchedFiles;
    std::size_t shown = 0;
    for (; !full && shown < file.matches.kept.size(); ++shown) {
      std::string line = shownLineText(path, file.matches.kept[shown]);
      if (out.text.size() + line.size() > budget_) {
        full = true;  // this line is left out and counted with the rest
        break;
      }
      out.text += line;
    }
    if (shown < file.matches.count) {
      full = true;
      out.leftLines += file.matches.count - shown;
      ++out.leftFiles;
    }
  }
  out.matchedFiles += cutFiles_;
  out.leftLines += cutLines_;
  out.leftFiles += cutFiles_;
  return out;
}

std::size_t orderedMatches::mostHeldBytes() const {
  std::lock_guard lock(mutex_);
  return mostHeldBytes_;
}

}  // namespace tolvo
