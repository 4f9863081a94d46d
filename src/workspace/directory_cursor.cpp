/*
 * Keeps a chain of open directories from the root down and moves it from one path to the next. at
 * splits the path into names, drops the levels that differ from the last call and opens the
 * missing ones below what remains. Once the root is open, open_ holds one entry more than names_,
 * even after a step fails, so the next call can go on from there.
 */
#include "workspace/directory_cursor.h"

#include <algorithm>
#include <utility>

#include "util/paths.h"

namespace tolvo {

directoryCursor::directoryCursor(std::filesystem::path root, std::vector<std::filesystem::path> refusedFiles)
    : root_(std::move(root)), refused_(std::move(refusedFiles)) {}

const platform::containedDirectory* directoryCursor::at(std::string_view path) {
  std::vector<std::string_view> wanted;
  for (std::size_t begin = 0; begin < path.size();) {
    const std::size_t end = std::min(path.find('/', begin), path.size());
    if (end > begin) wanted.push_back(path.substr(begin, end - begin));
    begin = end + 1;
  }
  if (open_.empty()) {
    platform::containedDirectory root;
    if (platform::openContainedDirectory({root_, {}, refused_}, root)) return nullptr;
    open_.push_back(std::move(root));
  }
  // What the new path shares with the one open now stays open.
  std::size_t same = 0;
  while (same < names_.size() && same < wanted.size() && names_[same] == wanted[same]) ++same;
  // After "a/b", the path "a/c" has same at 1: b is dropped, while the root and a stay.
  names_.resize(same);
  open_.resize(same + 1);
  for (std::size_t level = same; level < wanted.size(); ++level) {
    platform::containedDirectory next;
    if (open_.back().openDirectory(pathFromUtf8(wanted[level]), next)) {
      const std::string_view walked =
          path.substr(0, static_cast<std::size_t>(wanted[level].data() - path.data()) + wanted[level].size());
      if (platform::openContainedDirectory({root_, pathFromUtf8(walked), refused_}, next)) return nullptr;
    }
    names_.emplace_back(wanted[level]);
    open_.push_back(std::move(next));
  }
  return &open_.back();
}

}  // namespace tolvo
