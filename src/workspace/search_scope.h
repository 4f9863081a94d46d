#pragma once
// What the search tools look at: the files below a path of the working
// directory (or that one file) that the ignore rules keep and a glob lets
// through.
#include <string>
#include <vector>

#include "core/tool_context.h"
#include "util/result.h"
#include "workspace/workspace_walk.h"

namespace tolvo {

struct searchScope {
  std::string shownPath;  // the path as the model gave it, "." when it gave none
  walkResult walked;      // the files, sorted by path
};

// `path` as the model gave it (empty: the working directory) and a glob
// for pathGlob (empty: every file). A path naming a file is that file
// alone, whatever the ignore rules say. Fails with a message for the
// model: a path outside or missing, a bad glob.
Result<searchScope> scopeOf(const std::string& path, const std::string& glob, const toolContext& context,
                            bool withTimes);

}  // namespace tolvo
