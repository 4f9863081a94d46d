#include "workspace/workspace_path.h"

#include <string>

#include "util/paths.h"
#include "util/strings.h"

namespace tolvo {
namespace fs = std::filesystem;

namespace {

// "." and ".." resolved, separators made uniform, no trailing separator.
fs::path cleaned(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

bool isWithin(const fs::path& path, const fs::path& dir) {
  const fs::path relative = path.lexically_relative(dir);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

Result<fs::path> safePath(std::string_view path, const fs::path& workingDir) {
  if (trimSpace(path).empty()) return fail("no path given");
  if (workingDir.empty()) return fail("could not read the working directory");
  std::error_code error;
  const Error outside =
      fail(std::string(path) + " is outside the working directory (" + utf8FromPath(workingDir) + ")");

  fs::path requested = pathFromUtf8(path);
  if (!requested.is_absolute()) requested = workingDir / requested;
  const fs::path lexical = cleaned(requested);
  if (!isWithin(lexical, workingDir)) return outside;

  // A link inside the directory may point anywhere; what counts is where the
  // path really leads. Links that stay inside are fine.
  const fs::path resolved = fs::weakly_canonical(lexical, error);
  if (error) return outside;
  const fs::path resolvedDir = fs::weakly_canonical(workingDir, error);
  if (error || !isWithin(resolved, resolvedDir)) return outside;
  return resolved;
}

}  // namespace tolvo
