#pragma once
// The handlers of the computer tools but the screenshot (screenshot_tool.h).
// Each checks its arguments, asks for desktop control once per turn when the
// context says so, tells the overlay what it is about to do, acts through
// the context's desktop and blocks until the action has ended.
#include "core/tool_args.h"
#include "core/tool_context.h"
#include "core/tool_result.h"

namespace tolvo {

toolResult keyTool(const toolArgs& args, const toolContext& context);
toolResult typeTool(const toolArgs& args, const toolContext& context);
toolResult waitTool(const toolArgs& args, const toolContext& context);
toolResult dragTool(const toolArgs& args, const toolContext& context);
toolResult moveTool(const toolArgs& args, const toolContext& context);
toolResult clickTool(const toolArgs& args, const toolContext& context);
toolResult focusTool(const toolArgs& args, const toolContext& context);
toolResult scrollTool(const toolArgs& args, const toolContext& context);
toolResult windowsTool(const toolArgs& args, const toolContext& context);
toolResult screenInfoTool(const toolArgs& args, const toolContext& context);

// "Stopped." or "Stopped from the Tolvo HUD.", as a failed result.
toolResult stoppedResult(const stopCheck& stop);

}  // namespace tolvo
