#pragma once
// Carries out one call of a computer-use tool for the turn loop.
#include "api/message.h"
#include "workspace/approval.h"
#include "workspace/tool_result.h"

namespace tolvo {

// Decodes the call's raw arguments itself, asks for desktop control once per
// turn (through `ask`) when `approve` is set, and blocks until the action has
// ended.
toolResult runComputerTool(const ToolCall& call, bool approve, const approvalPrompt& ask = askAtConsole);

}  // namespace tolvo
