#pragma once
// The schemas of the computer-use tools, offered behind the workspace tools
// when computer use is on.
#include <vector>

#include "util/json_value.h"

namespace tolvo {

// The eleven computer tool schemas in the order the model sees them, built
// afresh on every call; every name begins with "computer_".
std::vector<json::Value> computerTools();

}  // namespace tolvo
