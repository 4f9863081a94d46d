#include "workspace/workspace_path.h"

#include <string>

#include "core/config.h"
#include "util/control_characters.h"
#include "util/paths.h"
#include "util/quote.h"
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

// Drive names ("C:") alike in any letter case, as Windows takes them.
bool sameRoot(const fs::path& a, const fs::path& b) { return toLower(utf8FromPath(a)) == toLower(utf8FromPath(b)); }

// `requested` joined onto the working directory, unless it is absolute.
// Windows has two forms between the two: "\x" (rooted on the current drive)
// counts as relative like any other, and "C:x" (relative to the current
// directory of drive C) too when C is the working directory's drive, whose
// current directory the working directory is. That of any other drive is not
// known here: such a path stays as it is, outside.
fs::path joinedOntoWorkingDir(const fs::path& requested, const fs::path& workingDir) {
  if (requested.is_absolute()) return requested;
  if (requested.has_root_name() && !sameRoot(requested.root_name(), workingDir.root_name())) return requested;
  return workingDir / requested.relative_path();
}

bool isWithin(const fs::path& path, const fs::path& dir) {
  const fs::path relative = path.lexically_relative(dir);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

std::string outsideMessage(std::string_view path, const fs::path& workingDir) {
  return std::string(path) + " is outside the working directory (" + utf8FromPath(workingDir) + ")";
}

Result<workspacePath> checkWorkspacePath(std::string_view path, const fs::path& workingDir) {
  if (trimSpace(path).empty()) return fail("no path given");
  if (hasControlCharacter(path))
    return fail("the path " + quote(path) + " contains a control character; such paths are refused");
  if (workingDir.empty()) return fail("could not read the working directory");
  std::error_code error;
  const Error outside = fail(outsideMessage(path, workingDir));

  const fs::path lexical = cleaned(joinedOntoWorkingDir(pathFromUtf8(path), workingDir));
  if (!isWithin(lexical, workingDir)) return outside;

  // A link inside the directory may point anywhere; what counts is where the
  // path really leads. Links that stay inside are fine.
  const fs::path resolved = fs::weakly_canonical(lexical, error);
  if (error) return outside;
  const fs::path resolvedDir = fs::weakly_canonical(workingDir, error);
  if (error || !isWithin(resolved, resolvedDir)) return outside;
  return workspacePath{resolved, lexical.lexically_relative(workingDir), resolved == resolvedDir};
}

Result<fs::path> safePath(std::string_view path, const fs::path& workingDir) {
  auto checked = checkWorkspacePath(path, workingDir);
  if (!checked) return checked.error();
  return std::move(checked->resolved);
}

bool isSettingsFile(const fs::path& resolved) {
  const auto path = configPath();
  if (!path) return false;
  const fs::path settings = pathFromUtf8(*path);
  std::error_code error;
  if (fs::equivalent(resolved, settings, error)) return true;
  const fs::path settingsResolved = fs::weakly_canonical(fs::absolute(settings, error), error);
  return !error && settingsResolved == resolved;
}

bool isInSettingsFolder(const fs::path& resolved) {
  const auto dir = settingsDir();
  if (!dir) return false;
  std::error_code error;
  const fs::path folder = fs::weakly_canonical(*dir, error);
  return !error && isWithin(resolved, folder);
}

}  // namespace tolvo
