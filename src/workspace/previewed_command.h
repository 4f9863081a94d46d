#pragma once
// run_command in the preview mode of the sandbox: the command runs without
// a question in a copy-on-write view of the project, and only what it
// changed there is asked about. The user sees every deletion, what it made
// and changed, and the diffs; a yes applies it all (kept for /undo first),
// a no throws it away. The model gets the output, then what became of the
// changes.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "core/command_sandbox.h"
#include "core/tool_context.h"
#include "core/tool_result.h"
#include "platform/process.h"
#include "sandbox/overlay_view.h"

namespace tolvo {

struct commandView {
  // Runs the request confined, with the working directory seen through a
  // view whose changes go to `dirs`; returns once every process of the
  // command has ended.
  std::function<confinedRun(platform::processRequest& request, const sandbox::overlayDirs& dirs)> run;
  // Where views are made: private, under the settings directory, never
  // inside the working directory.
  std::filesystem::path viewsDir;
  // Where the command's versions of files that changed in the project
  // meanwhile are kept for the user (one folder per command below it).
  std::filesystem::path asideDir;
};

// `command` (trimmed, not blank) under `limit`. The question is asked only
// when the command changed something and the user asks for approvals.
toolResult runPreviewedCommand(const std::string& command, std::chrono::seconds limit, const toolContext& context,
                               const commandView& view);

}  // namespace tolvo
