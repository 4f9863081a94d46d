/*
 * Turns a path and a glob into the files a search may look at. placeOf checks the path against the
 * working directory, compiles the glob and reads the file status before anything is walked.
 * scopeOf builds on it: it takes the one named file or walks the directory, and either way keeps
 * only what searchPlace::lets accepts.
 */
#include "workspace/search_scope.h"

#include <algorithm>
#include <system_error>

#include "util/paths.h"
#include "workspace/workspace_path.h"

namespace tolvo {
namespace fs = std::filesystem;

bool searchPlace::lets(const std::string& path) const {
  // Without a slash rfind gives npos, and adding 1 wraps to 0, so a bare file name is kept whole.
  if (isFile) return filter.matches(path, std::string_view(path).substr(path.rfind('/') + 1));
  // The extra 1 skips the slash after the start: with start "src", "src/a/b.cpp" is also offered
  // as "a/b.cpp". The min below keeps substr from throwing when the path is shorter than that.
  const std::size_t startLength = start == "." ? 0 : start.size() + 1;
  return filter.matches(path, std::string_view(path).substr(std::min(startLength, path.size())));
}

Result<searchPlace> placeOf(const std::string& path, const std::string& glob, const toolContext& context) {
  searchPlace place{path.empty() ? "." : path, {}, {}, false, {}};
  const auto checked = checkWorkspacePath(place.shownPath, context.workingDir);
  if (!checked) return fail(checked.error().message);
  auto filter = pathGlob::compile(glob);
  if (!filter) return fail(filter.error().message);
  place.filter = std::move(*filter);

  std::error_code error;
  const fs::file_status status = fs::status(checked->resolved, error);
  if (error || !fs::exists(status)) return fail("could not search " + place.shownPath + ": no such file or directory");
  place.start = genericUtf8FromPath(checked->relative);
  place.resolved = checked->resolved;
  place.isFile = fs::is_regular_file(status);
  if (!place.isFile && !fs::is_directory(status))
    return fail("could not search " + place.shownPath + ": not a file or directory");
  return place;
}

std::string walkFailure(const searchPlace& place, const Error& error) {
  return "could not search " + place.shownPath + ": " + error.message;
}

Result<searchScope> scopeOf(const std::string& path, const std::string& glob, const toolContext& context,
                            bool withTimes) {
  const auto place = placeOf(path, glob, context);
  if (!place) return fail(place.error().message);
  searchScope scope{place->shownPath, {}};
  if (place->isFile) {
    std::error_code error;
    // A named file must still pass the glob; when it does not, the scope is empty, which is no
    // failure.
    if (place->lets(place->start))
      scope.walked.files.push_back(
          {place->start, withTimes ? fs::last_write_time(place->resolved, error) : fs::file_time_type{}});
    return scope;
  }
  auto walked = walkWorkspace(context.workingDir, pathFromUtf8(place->start), withTimes, context.stop.signal());
  if (!walked) return fail(walkFailure(*place, walked.error()));
  // The glob is applied after the walk, so files it drops have already counted toward the walk's
  // limit.
  std::erase_if(walked->files, [&](const walkedFile& file) { return !place->lets(file.path); });
  scope.walked = std::move(*walked);
  return scope;
}

}  // namespace tolvo
