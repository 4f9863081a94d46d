#pragma once
// run_command: one command line through the platform's command interpreter
// in the working directory, after the user's yes, under a time limit and
// watched for a stop (Ctrl+C or the overlay) every 100 ms.
#include <chrono>

#include "util/json_value.h"
#include "workspace/approval.h"
#include "workspace/tool_result.h"

namespace tolvo {

// `command` (trimmed; blank is refused without asking) and `timeout` in
// seconds (default 120; below 1 means 120, above 600 means 600). Succeeds
// with the combined output, its trailing line feeds removed, or "(no
// output)"; otherwise the output is followed by a note: "[stopped after Ns]",
// "[stopped]", "[stopped from the Tolvo HUD]" or "[exit] <reason>". Output
// is kept only as far as the result can show it, however much there is.
// The time limit a call asks for: its `timeout` bounded to 1..600 seconds,
// where a value below 1 (or none) means 120.
std::chrono::seconds commandTimeLimit(const json::Value& args);

toolResult runCommandTool(const json::Value& args, bool approve, const approvalPrompt& ask = askAtConsole);

}  // namespace tolvo
