#pragma once
// run_command: one command line through the platform's command interpreter
// in the working directory, after the user's yes, under a time limit and
// watched for a stop (Ctrl+C or the overlay) every 100 ms.
#include <chrono>

#include "core/tool_args.h"
#include "core/tool_context.h"
#include "core/tool_result.h"

namespace tolvo {

// The time limit a call asks for: its `timeout` bounded to 1..600 seconds,
// where a value below 1 (or none) means 120.
std::chrono::seconds commandTimeLimit(const toolArgs& args);

// `command` (trimmed; blank is refused without asking) and `timeout`.
// Succeeds with the combined output, its trailing line feeds removed, or
// "(no output)"; otherwise the output is followed by a note: "[stopped after
// Ns]", "[stopped]", "[stopped from the Tolvo HUD]" or "[exit] <reason>".
// Output is kept only as far as the result can show it, however much there
// is.
toolResult runCommandTool(const toolArgs& args, const toolContext& context);

}  // namespace tolvo
