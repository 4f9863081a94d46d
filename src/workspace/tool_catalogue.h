#pragma once
// The tools offered to the model with every request, and the one entry
// point through which the turn loop carries out a tool call.
#include <vector>

#include "api/message.h"
#include "session/config.h"
#include "util/json_value.h"
#include "workspace/tool_result.h"

namespace tolvo {

// Empty while the tools switch is off; otherwise read_file, list_files,
// write_file and run_command, followed by the computer tools when computer
// use is on too. Built afresh on every call, so a changed switch counts at
// the next request.
std::vector<json::Value> toolsFor(const Config& config);

// Decodes the call's arguments and hands it to its tool. Its own failures:
// arguments that are not a JSON object, a workspace tool while the tools
// switch is off, a computer tool while computer use is off, and an unknown
// name. Never fails in any other way.
toolResult runTool(const Config& config, const ToolCall& call, bool approve);

}  // namespace tolvo
