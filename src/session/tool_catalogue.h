#pragma once
// The tools offered to the model with every request, and the one entry
// point through which the turn loop carries out a tool call. The tools
// themselves live in two tables: the workspace tools and the computer tools.
#include <vector>

#include "core/config.h"
#include "core/message.h"
#include "core/tool_context.h"
#include "core/tool_result.h"
#include "util/json_value.h"

namespace tolvo {

// Empty while the tools switch is off; otherwise read_file, list_files,
// write_file and run_command, followed by the computer tools when computer
// use is on too and the machine has a desktop they can drive. Built afresh
// on every call, so a changed switch counts at the next request.
std::vector<json::Value> toolsFor(const Config& config, bool computerAvailable);

// Decodes the call's arguments once and hands them to its tool. Its own
// failures: arguments that are not a JSON object, a tool whose switch is
// off, a computer tool while a stop is pending, and an unknown name. Never
// fails in any other way.
toolResult runTool(const Config& config, const ToolCall& call, const toolContext& context);

}  // namespace tolvo
