#pragma once
// File-name patterns as git matches them against paths: "*" and "?" stop
// at a slash, "[a-z]", "[!x]" and "[[:alpha:]]" classes, "\" quotes the
// next character, and "**" between slashes (or at either end) crosses any
// number of directories.
#include <string_view>

namespace tolvo {

// Whether `pattern` matches all of `path` (forward slashes), as git's
// matcher answers. Without backtracking: no pattern, whatever a project or
// the model writes, takes more than the product of the two lengths, and the
// depth of the stack does not grow with either.
bool wildMatch(std::string_view pattern, std::string_view path);

// Whether the pattern holds any of the characters that make it more than a
// literal name ("*", "?", "[", "\").
bool hasWildcards(std::string_view pattern);

}  // namespace tolvo
