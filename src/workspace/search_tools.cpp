#include "workspace/search_tools.h"

#include <algorithm>

#include "util/strings.h"
#include "workspace/output_budget.h"
#include "workspace/search_scope.h"
#include "workspace/text_search.h"
#include "workspace/tree_search.h"

namespace tolvo {
namespace {

std::string walkNote(const walkResult& walked) {
  if (!walked.stoppedAtLimit) return {};
  return "(only the first " + std::to_string(maxWalkedFiles) + " files were looked at; give a narrower path)\n";
}

// A stop cut the walk or the search short: what was found is only some.
toolResult stoppedResult(const toolContext& context) {
  std::string text = stopWording(context.stop.cause()) + " before the search finished.";
  text[0] = 'S';
  return toolFailure(text);
}

}  // namespace

toolResult searchFilesTool(const toolArgs& args, const toolContext& context) {
  const std::string pattern = stringArg(args, "pattern");
  if (pattern.empty()) return toolFailure("no pattern given");
  const auto search = textSearch::compile(pattern, boolArg(args, "ignore_case", false));
  if (!search) return toolFailure(search.error().message);
  const auto scope = scopeOf(stringArg(args, "path"), stringArg(args, "glob"), context, false);
  if (!scope) return toolFailure(scope.error().message);
  if (scope->walked.stopped) return stoppedResult(context);

  std::vector<std::string> paths;
  paths.reserve(scope->walked.files.size());
  for (const walkedFile& file : scope->walked.files) paths.push_back(file.path);
  const auto found = searchTree(context.workingDir, paths, *search, outputBudgetBytes, context.stop.signal());
  if (context.stop.requested()) return stoppedResult(context);

  // Lines in path order while they fit; from the first that does not, or
  // the first file that could not keep all of its lines, only counts.
  std::string text;
  bool full = false;
  std::size_t leftLines = 0, leftFiles = 0, matchedFiles = 0, partly = 0;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const fileMatches& file = found[i];
    partly += file.partly;
    if (file.count == 0) continue;
    ++matchedFiles;
    std::size_t shown = 0;
    for (; !full && shown < file.kept.size(); ++shown) {
      std::string line = paths[i] + ":" + std::to_string(file.kept[shown].number) + ": " + file.kept[shown].text + "\n";
      if (text.size() + line.size() > outputBudgetBytes) {
        full = true;  // this line is left out and counted with the rest
        break;
      }
      text += line;
    }
    if (shown < file.count) {
      full = true;
      leftLines += file.count - shown;
      ++leftFiles;
    }
  }
  if (matchedFiles == 0)
    return toolSuccess("No matches for " + pattern + " in " + scope->shownPath + " (" + plural(paths.size(), "file") +
                       " searched).\n" + walkNote(scope->walked));
  if (leftLines > 0)
    text += "… " + plural(leftLines, "more matching line") + " in " + plural(leftFiles, "file") +
            " left out; narrow the pattern, path or glob to see them\n";
  if (partly > 0)
    text += "(" + plural(partly, "file") + " larger than " + std::to_string(maxSearchedFileBytes >> 20) +
            " MB searched in their first " + std::to_string(maxSearchedFileBytes >> 20) + " MB only)\n";
  return toolSuccess(text + walkNote(scope->walked));
}

toolResult findFilesTool(const toolArgs& args, const toolContext& context) {
  const std::string pattern = stringArg(args, "pattern");
  if (pattern.empty()) return toolFailure("no pattern given");
  auto scope = scopeOf(stringArg(args, "path"), pattern, context, true);
  if (!scope) return toolFailure(scope.error().message);
  if (scope->walked.stopped) return stoppedResult(context);

  auto& files = scope->walked.files;
  if (files.empty())
    return toolSuccess("No file in " + scope->shownPath + " matches " + pattern + "\n" + walkNote(scope->walked));
  const std::size_t shown = std::min(files.size(), maxFoundPaths);
  std::partial_sort(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(shown), files.end(),
                    [](const walkedFile& a, const walkedFile& b) {
                      return a.modified != b.modified ? a.modified > b.modified : a.path < b.path;
                    });
  budgetedText text;
  for (std::size_t i = 0; i < shown; ++i) text.append(files[i].path + "\n");
  if (files.size() > shown) text.append("… " + plural(files.size() - shown, "more file") + "\n");
  text.append(walkNote(scope->walked));
  return toolSuccess(text.result());
}

}  // namespace tolvo
