#pragma once
// The directories of a tree one after another, for a search that goes
// through them in path order: each is opened from the one above it, held
// open, in one step and never through a link, so that moving on to the
// next directory opens only the part of its path that differs. A step that
// cannot be taken that way (a link inside the working directory on the way
// to where the search starts) is walked from the root instead.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace tolvo {

class directoryCursor {
 public:
  directoryCursor(std::filesystem::path root, std::vector<std::filesystem::path> refusedFiles);

  // The directory at `path` (relative to the root with forward slashes, ""
  // for the root itself), to open its files in; null when it cannot be
  // opened. Valid until the next call.
  const platform::containedDirectory* at(std::string_view path);

 private:
  std::filesystem::path root_;
  std::vector<std::filesystem::path> refused_;
  std::vector<std::string> names_;                  // the path of the deepest open directory, by level
  std::vector<platform::containedDirectory> open_;  // the root, then one directory for each name
};

}  // namespace tolvo
