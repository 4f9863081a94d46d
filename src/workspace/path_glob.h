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

  // An empty glob matches every path. Fails for unbalanced braces or too
  // many alternatives.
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
