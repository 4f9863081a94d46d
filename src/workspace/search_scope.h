#pragma once
// What the search tools look at: the files below a path of the working
// directory (or that one file) that the ignore rules keep and a glob lets
// through.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "core/tool_context.h"
#include "util/result.h"
#include "workspace/path_glob.h"
#include "workspace/workspace_walk.h"

namespace tolvo {

// Where a search looks, checked, before anything is walked.
struct searchPlace {
  std::string shownPath;           // the path as the model gave it, "." when it gave none
  std::string start;               // relative to the working directory, forward slashes ("." for itself)
  std::filesystem::path resolved;  // where it leads now (workspacePath::resolved)
  bool isFile = false;             // the path names one file
  pathGlob filter;

  // Whether the glob lets the file at `path` through (a walked one, or
  // the one file the path names).
  bool lets(const std::string& path) const;
};

// `path` as the model gave it (empty: the working directory) and a glob
// for pathGlob (empty: every file). Fails with a message for the model: a
// path outside or missing, neither a file nor a directory, a bad glob.
Result<searchPlace> placeOf(const std::string& path, const std::string& glob, const toolContext& context);

// The walk's message for a start that could not be walked, for the model.
std::string walkFailure(const searchPlace& place, const Error& error);

struct searchScope {
  std::string shownPath;  // the path as the model gave it, "." when it gave none
  walkResult walked;      // the files, sorted by path
};

// The files of placeOf: a path naming a file is that file alone, whatever
// the ignore rules say.
Result<searchScope> scopeOf(const std::string& path, const std::string& glob, const toolContext& context,
                            bool withTimes);

}  // namespace tolvo
