#pragma once
// One search over the files of the workspace, made as the walk goes: the
// thread that lists a directory searches its files while the directory is
// open, on a thread for each processor up to a few (one for a small tree),
// a thread out of work taking a run of another's files. Each
// file is read whole through the contained door (up to a limit), passed
// over when it is binary, and searched in one piece. Matching lines are
// kept only while they could still be shown, so memory stays a few times
// the output whatever the tree and its files hold; every match is counted.
#include <cstddef>
#include <filesystem>
#include <string>

#include "util/cancel.h"
#include "util/result.h"
#include "workspace/ordered_matches.h"
#include "workspace/search_scope.h"
#include "workspace/text_search.h"
#include "workspace/workspace_walk.h"

namespace tolvo {

// Files larger than this are searched in their first part only.
inline constexpr std::size_t maxSearchedFileBytes = 32u << 20;

struct treeSearchResult {
  shownMatches shown;             // in path order within the budget
  std::size_t searchedFiles = 0;  // the files the glob let through, binary ones included
  std::size_t partlyFiles = 0;    // larger than maxSearchedFileBytes: searched in their first part
  std::size_t mostHeldBytes = 0;  // the most bytes of lines held at any time
  bool stoppedAtLimit = false;    // the walk met more files than its bound (maxWalkedFiles)
  bool stopped = false;           // the stop came first: the results are only some
};

// How a search walks unless told otherwise: on a thread for each processor
// the process may use, up to a few, the others starting after a few
// directories, each of which now costs the search of its files too.
inline constexpr walkOptions searchWalkOptions{0, 2, maxWalkedFiles, nullptr};

// Searches `place` (a file alone, or the files below a directory that the
// walk keeps and the glob lets through), showing lines within
// `budgetBytes`. The results are the same however many threads
// `options.threads` gives. Fails as walkWorkspace does, for the model.
Result<treeSearchResult> searchTree(const std::filesystem::path& workingDir, const searchPlace& place,
                                    const textSearch& search, std::size_t budgetBytes, const cancelContext& stop = {},
                                    walkOptions options = searchWalkOptions);

}  // namespace tolvo
