#pragma once
// Runs a shell command in a view of a project through the real program's
// launcher (own user, mount and PID namespaces, the overlay on the
// project), with the rest of the sandbox left out, so that tests read and
// apply real changes from a real upper directory.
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
