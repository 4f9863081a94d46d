// Computer use is being written; until then no computer tool is offered and
// a call that arrives anyway is answered plainly.
#include "computer/computer_dispatch.h"
#include "computer/computer_tools.h"

namespace tolvo {

std::vector<json::Value> computerTools() { return {}; }

toolResult runComputerTool(const ToolCall& call, bool) {
  return toolFailure("unknown tool: " + call.Function.Name);
}

}  // namespace tolvo
