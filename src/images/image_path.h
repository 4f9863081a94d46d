#pragma once
// Paths to image files as users type them.
#include <string>
#include <string_view>

namespace tolvo {

// The path tidied: white space trimmed from both ends; then, when at least
// two characters remain and the first is a double or single quote matched
// by the same quote at the end, both quotes dropped and white space trimmed
// again; then cleaned lexically (separators made uniform, "." and ".."
// resolved, no trailing separator, "." for an empty path).
std::string trimPath(std::string_view typed);

// The last element of a path, trailing separators ignored: "." for an empty
// path, the root itself for a root.
std::string baseName(std::string_view path);

}  // namespace tolvo
