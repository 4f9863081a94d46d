/*
 * Carries the two search tools from their arguments to one block of result text. searchFilesTool
 * compiles its pattern, resolves the place and leaves walking and matching to searchTree, while
 * findFilesTool passes its pattern to scopeOf as the glob and orders the paths itself. Bad input
 * and a requested stop end in a failure, but reaching the file limit only adds a note to a
 * success.
 */
#include "workspace/search_tools.h"

#include <algorithm>

#include "util/strings.h"
#include "workspace/output_budget.h"
#include "workspace/search_scope.h"
#include "workspace/text_search.h"
#include "workspace/tree_search.h"

namespace tolvo {
namespace {

// Empty when the limit was not reached, so callers append it without asking.
std::string walkNote(bool stoppedAtLimit) {
  if (!stoppedAtLimit) return {};
  return "(only the first " + std::to_string(maxWalkedFiles) + " files were looked at; give a narrower path)\n";
}

// A stop cut the walk or the search short: what was found is only some.
toolResult stoppedResult(const toolContext& context) {
  std::string text = stopWording(context.stop.cause()) + " before the search finished.";
  // The wording opens the sentence here, so its first letter is overwritten; this suits only
  // wordings that begin with an s.
  text[0] = 'S';
  return toolFailure(text);
}

}  // namespace

toolResult searchFilesTool(const toolArgs& args, const toolContext& context) {
  const std::string pattern = stringArg(args, "pattern");
  if (pattern.empty()) return toolFailure("no pattern given");
  const auto search = textSearch::compile(pattern, boolArg(args, "ignore_case", false));
  if (!search) return toolFailure(search.error().message);
  const auto place = placeOf(stringArg(args, "path"), stringArg(args, "glob"), context);
  if (!place) return toolFailure(place.error().message);
  const auto found = searchTree(context.workingDir, *place, *search, outputBudgetBytes, context.stop.signal());
  if (!found) return toolFailure(found.error().message);
  // Comes before the matches are read: a search cut short with nothing found would otherwise
  // report that there are no matches.
  if (found->stopped || context.stop.requested()) return stoppedResult(context);

  const shownMatches& shown = found->shown;
  if (shown.matchedFiles == 0)
    return toolSuccess("No matches for " + pattern + " in " + place->shownPath + " (" +
                       plural(found->searchedFiles, "file") + " searched).\n" + walkNote(found->stoppedAtLimit));
  std::string text = shown.text;
  if (shown.leftLines > 0)
    text += "… " + plural(shown.leftLines, "more matching line") + " in " + plural(shown.leftFiles, "file") +
            " left out; narrow the pattern, path or glob to see them\n";
  // Shifting right by 20 bits turns bytes into whole MB.
  if (found->partlyFiles > 0)
    text += "(" + plural(found->partlyFiles, "file") + " larger than " + std::to_string(maxSearchedFileBytes >> 20) +
            " MB searched in their first " + std::to_string(maxSearchedFileBytes >> 20) + " MB only)\n";
  return toolSuccess(text + walkNote(found->stoppedAtLimit));
}

toolResult findFilesTool(const toolArgs& args, const toolContext& context) {
  const std::string pattern = stringArg(args, "pattern");
  if (pattern.empty()) return toolFailure("no pattern given");
  // The times are asked for because the order below needs them; without them every file would
  // compare equal and only the path would decide.
  auto scope = scopeOf(stringArg(args, "path"), pattern, context, true);
  if (!scope) return toolFailure(scope.error().message);
  if (scope->walked.stopped) return stoppedResult(context);

  auto& files = scope->walked.files;
  if (files.empty())
    return toolSuccess("No file in " + scope->shownPath + " matches " + pattern + "\n" +
                       walkNote(scope->walked.stoppedAtLimit));
  const std::size_t shown = std::min(files.size(), maxFoundPaths);
  // Only the paths to be shown are put in order; the rest are merely counted. Of 1000 files, 300
  // are sorted and listed and the last line says 700 more.
  std::partial_sort(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(shown), files.end(),
                    [](const walkedFile& a, const walkedFile& b) {
                      // Equal times fall back to the path, so the order does not vary between
                      // calls.
                      return a.modified != b.modified ? a.modified > b.modified : a.path < b.path;
                    });
  budgetedText text;
  for (std::size_t i = 0; i < shown; ++i) text.append(files[i].path + "\n");
  if (files.size() > shown) text.append("… " + plural(files.size() - shown, "more file") + "\n");
  text.append(walkNote(scope->walked.stoppedAtLimit));
  return toolSuccess(text.result());
}

}  // namespace tolvo
