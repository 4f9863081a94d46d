#pragma once
// The table of the computer-use tools, offered behind the workspace tools
// when computer use is on.
#include <vector>

#include "core/tool_table.h"

namespace tolvo {

// The eleven computer tools in the order the model sees them; every name
// begins with "computer_".
const std::vector<toolRow>& computerTools();

}  // namespace tolvo
