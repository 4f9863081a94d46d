#pragma once
// The read-only search tools: search_files (a regular expression over the
// files of the workspace) and find_files (paths by glob, newest first).
// They ask nothing: they only read, and only what version control would
// keep below the working directory.
#include <cstddef>

#include "core/tool_args.h"
#include "core/tool_context.h"
#include "core/tool_result.h"

namespace tolvo {

inline constexpr std::size_t maxFoundPaths = 300;

// search_files: `pattern` (RE2 syntax), `path` (default "."), `glob`,
// `ignore_case`. "path:line: text" lines in path and line order within the
// output budget, then how many matching lines and files were left out.
toolResult searchFilesTool(const toolArgs& args, const toolContext& context);

// find_files: `pattern` (a glob), `path` (default "."). Matching paths,
// newest first, at most maxFoundPaths, then how many more there are.
toolResult findFilesTool(const toolArgs& args, const toolContext& context);

}  // namespace tolvo
