#pragma once
// The schemas of the computer-use tools, offered behind the workspace tools
// when computer use is on.
#include <vector>

#include "util/json_value.h"

namespace tolvo {

std::vector<json::Value> computerTools();

}  // namespace tolvo
