// .gitignore files as a hostile repository writes them: adding them and
// asking about paths never crashes and answers at once; a file's patterns
// mean the same whether it comes whole or cut in two at a line, and dropping
// back to a mark forgets exactly what came after it; a plain name pattern
// leaves out what git's own matcher says it matches.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "git_wild_match.h"
#include "workspace/ignore_rules.h"

namespace {

using namespace tolvo;

void require(bool condition) {
  if (!condition) std::abort();
}

// A file's reading skips it at the start of a file only.
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

std::string_view lastName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A line that is a pattern as it stands: no "!", "/", "#" at its start,
// blanks, carriage returns or line feeds, which the file's reading treats
// on their own.
bool isPlainName(std::string_view line) {
  if (line.empty() || line.size() > 24 || line.front() == '#' || line.front() == '!' || line.starts_with(byteOrderMark))
    return false;
  for (const char c : line)
    if (c == '/' || c == ' ' || c == '\r' || c == '\n' || c == '\\') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string base = input.ConsumeRandomLengthString(64);
  const std::string text = input.ConsumeRandomLengthString(1 << 20);
  const std::string later = input.ConsumeRandomLengthString(4096);
  std::vector<std::string> paths;
  while (input.remaining_bytes() > 0 && paths.size() < 64) paths.push_back(input.ConsumeRandomLengthString(512));

  ignoreRules whole;
  whole.add(text, base);
  // The same file cut in two at a line: the later half still wins.
  ignoreRules halves;
  const std::size_t cut = text.find('\n', text.size() / 2);
  const std::string second = cut == std::string::npos ? "" : text.substr(cut + 1);
  const bool cutCleanly = !second.starts_with(byteOrderMark);
  halves.add(cut == std::string::npos ? text : text.substr(0, cut + 1), base);
  halves.add(second, base);
  // A file added and dropped again leaves the rules as they were.
  ignoreRules dropped;
  dropped.add(text, base);
  const std::size_t mark = dropped.mark();
  dropped.add(later, "");
  dropped.dropTo(mark);
  require(dropped.mark() == whole.mark());

  for (const std::string& path : paths) {
    for (const bool directory : {false, true}) {
      const bool answer = whole.excluded(path, directory);
      if (cutCleanly) require(halves.excluded(path, directory) == answer);
      require(dropped.excluded(path, directory) == answer);
      (void)excludedWithParents(whole, path, directory);
    }
  }

  if (base.empty() && isPlainName(text)) {
    for (const std::string& path : paths) {
      // No path holds a NUL, which the reference takes for the end.
      if (path.empty() || path.size() > 48 || path.find('\0') != std::string::npos) continue;
      require(whole.excluded(path, false) == fuzz::gitWildMatch(text, lastName(path)));
    }
  }
  return 0;
}
