#include "workspace/search_scope.h"

#include <system_error>

#include "util/paths.h"
#include "workspace/path_glob.h"
#include "workspace/workspace_path.h"

namespace tolvo {
namespace fs = std::filesystem;

Result<searchScope> scopeOf(const std::string& path, const std::string& glob, const toolContext& context,
                            bool withTimes) {
  searchScope scope{path.empty() ? "." : path, {}};
  const auto place = checkWorkspacePath(scope.shownPath, context.workingDir);
  if (!place) return fail(place.error().message);
  const auto filter = pathGlob::compile(glob);
  if (!filter) return fail(filter.error().message);

  std::error_code error;
  const fs::file_status status = fs::status(place->resolved, error);
  if (error || !fs::exists(status)) return fail("could not search " + scope.shownPath + ": no such file or directory");
  const std::string start = genericUtf8FromPath(place->relative);
  if (fs::is_regular_file(status)) {
    if (filter->matches(start, start.substr(start.rfind('/') + 1)))
      scope.walked.files.push_back(
          {start, withTimes ? fs::last_write_time(place->resolved, error) : fs::file_time_type{}});
    return scope;
  }
  if (!fs::is_directory(status)) return fail("could not search " + scope.shownPath + ": not a file or directory");

  auto walked = walkWorkspace(context.workingDir, place->relative, withTimes, context.stop.signal());
  if (!walked) return fail("could not search " + scope.shownPath + ": " + walked.error().message);
  const std::size_t startLength = start == "." ? 0 : start.size() + 1;
  std::erase_if(walked->files, [&](const walkedFile& file) {
    return !filter->matches(file.path, std::string_view(file.path).substr(startLength));
  });
  scope.walked = std::move(*walked);
  return scope;
}

}  // namespace tolvo
