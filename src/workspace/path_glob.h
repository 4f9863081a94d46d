#pragma once
// The file-name filter of the search tools: "*.cpp" matches that name in
// any directory, "src/**/*.h" a path from the working directory or from
// the searched directory, and "*.{h,cpp}" either ending.
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tolvo {

class pathGlob {
 public:
  // Alternatives one glob may expand to through braces.
  static constexpr std::size_t maxAlternatives = 64;
  // Brace pairs one glob may hold, nested or not: each is one more level of
  // expansion.
  static constexpr std::size_t maxBraces = 64;
  // The longest glob taken.
  static constexpr std::size_t maxGlobBytes = 4096;

  // An empty glob matches every path. Fails for unbalanced braces, too many
  // alternatives or braces, or a glob longer than maxGlobBytes.
  static Result<pathGlob> compile(std::string_view glob);

  // `path` is relative to the working directory, `belowStart` to the
  // searched directory (the same when that is the working directory).
  bool matches(std::string_view path, std::string_view belowStart) const;

 private:
  struct alternative {
    std::string pattern;
    bool nameOnly;  // no slash: the last element of the path is matched
  };
  std::vector<alternative> alternatives_;
};

}  // namespace tolvo
