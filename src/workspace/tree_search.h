#pragma once
// One search over many files of the workspace, on as many threads as the
// process has processors (one for a small tree): each file is
// read whole through the contained door (up to a limit), passed over when
// it is binary, and searched in one piece. Matching lines are kept only up
// to a bound, so memory stays small whatever the tree and its files hold;
// every match is still counted.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "util/cancel.h"
#include "workspace/text_search.h"

namespace tolvo {

// Files larger than this are searched in their first part only.
inline constexpr std::size_t maxSearchedFileBytes = 32u << 20;

struct fileMatches {
  std::size_t count = 0;           // matching lines in the file
  std::vector<matchingLine> kept;  // the first of them, while the bound allowed
  bool partly = false;             // larger than maxSearchedFileBytes
};

// `files` are relative to `workingDir` with forward slashes. Each file keeps
// its lines up to about `keptBytes`, all files together up to four times
// that and once more for every thread; a file searched while others took the room may keep fewer, so a
// reader shows lines only while every earlier file kept all of its own.
// Once `stop` is cancelled no further file is read (the results are then
// only some).
std::vector<fileMatches> searchTree(const std::filesystem::path& workingDir, const std::vector<std::string>& files,
                                    const textSearch& search, std::size_t keptBytes, const cancelContext& stop = {});

}  // namespace tolvo
