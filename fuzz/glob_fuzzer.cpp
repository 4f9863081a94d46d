// find_files and search_files globs, as the model writes them: compiling
// answers or refuses within the limits, never crashes or recurses without
// bound; matching agrees with git's own backtracking matcher wherever that
// one is quick enough to ask, and answers at once everywhere else.
#include <cstdlib>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "git_wild_match.h"
#include "workspace/path_glob.h"
#include "workspace/wild_match.h"

namespace {

using namespace tolvo;

void require(bool condition) {
  if (!condition) std::abort();
}

// The reference backtracks: it is asked only about inputs this short.
constexpr std::size_t referencePatternBytes = 24;
constexpr std::size_t referencePathBytes = 48;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string glob = input.ConsumeRandomLengthString(8192);
  const auto compiled = pathGlob::compile(glob);
  if (glob.size() > pathGlob::maxGlobBytes) require(!compiled.ok());
  while (input.remaining_bytes() > 0) {
    const std::string path = input.ConsumeRandomLengthString(4096);
    if (compiled.ok()) {
      const std::size_t slash = path.rfind('/');
      const std::string below = slash == std::string::npos ? path : path.substr(slash + 1);
      (void)compiled->matches(path, below);
    }
    const bool answer = wildMatch(glob, path);
    // No path holds a NUL, which the reference takes for the end.
    if (glob.size() <= referencePatternBytes && path.size() <= referencePathBytes &&
        path.find('\0') == std::string::npos)
      require(answer == fuzz::gitWildMatch(glob, path));
  }
  return 0;
}
