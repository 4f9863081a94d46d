#pragma once
// Runs a shell command in an overlay view of a project, as a previewed
// command runs (own user, mount and PID namespaces, the view on the
// project), so that tests read and apply real changes from a real upper
// directory.
#include <filesystem>
#include <string>

#include "sandbox/overlay_view.h"
#include "util/result.h"

namespace tolvo::test {

// The command's exit status, or why no view could be made (a reason to
// skip where the system allows no unprivileged overlay). Its output goes
// to `output` when given, and is dropped otherwise.
Result<int> runInOverlayView(const std::filesystem::path& project, const sandbox::overlayDirs& dirs,
                             const std::string& command, std::string* output = nullptr);

}  // namespace tolvo::test
