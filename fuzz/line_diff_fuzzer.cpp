// Two texts, arbitrary, and small limits: when the diff answers, its hunks
// turn the first text into the second exactly, their header counts match
// their lines, and the search stays within its limits however the texts
// were chosen to defeat it.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "util/line_diff.h"

namespace {

using namespace tolvo;

void require(bool condition) {
  if (!condition) std::abort();
}

// Applies the hunks to `before`, checking every line they claim of it.
std::string applied(std::string_view before, const std::vector<diffHunk>& hunks) {
  const std::vector<std::string_view> old = splitLines(before);
  std::string result;
  std::size_t next = 0;  // the first old line not yet copied
  for (const diffHunk& hunk : hunks) {
    // A hunk with no old lines names the line before its place.
    const std::size_t start = hunk.oldCount == 0 ? hunk.oldStart : hunk.oldStart - 1;
    require(hunk.oldCount == 0 || hunk.oldStart >= 1);
    require(start >= next && start <= old.size());
    for (; next < start; ++next) result += old[next];
    std::size_t oldLines = 0, newLines = 0;
    for (const diffLine& line : hunk.lines) {
      if (line.mark != diffMark::added) {
        require(next < old.size() && old[next] == line.text);
        ++next;
        ++oldLines;
      }
      if (line.mark != diffMark::removed) {
        result += line.text;
        ++newLines;
      }
    }
    require(oldLines == hunk.oldCount && newLines == hunk.newCount);
  }
  for (; next < old.size(); ++next) result += old[next];
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider choices(data, size);
  const std::size_t context = choices.ConsumeIntegralInRange<std::size_t>(0, 4);
  diffLimits limits;
  limits.maxEdits = choices.ConsumeIntegralInRange<std::size_t>(1, 400);
  limits.maxSteps = choices.ConsumeIntegralInRange<std::size_t>(1, 200'000);
  const std::string before = choices.ConsumeRandomLengthString(1 << 16);
  const std::string after = choices.ConsumeRemainingBytesAsString();

  const auto hunks = lineDiff(before, after, context, limits);
  if (!hunks) return 0;
  require(hunks->empty() == (before == after));
  require(applied(before, *hunks) == after);
  return 0;
}
