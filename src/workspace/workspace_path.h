#pragma once
// The boundary of the file tools: every path the model gives must name a
// place inside the current working directory.
#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace tolvo {

// The absolute location that `path` names, with "." and ".." resolved and
// symbolic links followed as far as the path exists. A path that is not
// absolute is relative to `workingDir` (an absolute path); on Windows so is
// "\x", and "C:x" when C is the working directory's drive. Fails with "no
// path given" for a blank path, "could not read the working directory" when
// `workingDir` is empty, or "<path> is outside the working directory (<dir>)"
// when either the path as written or the place it resolves to lies outside.
// Nothing need exist yet.
Result<std::filesystem::path> safePath(std::string_view path, const std::filesystem::path& workingDir);

}  // namespace tolvo
