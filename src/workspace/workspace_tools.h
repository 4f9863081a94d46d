#pragma once
// The table of the four workspace tools: read_file, list_files, write_file
// and run_command, in the order the model sees them.
#include <vector>

#include "core/tool_table.h"

namespace tolvo {

const std::vector<toolRow>& workspaceTools();

}  // namespace tolvo
