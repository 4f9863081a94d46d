#pragma once
// The table of the workspace tools in the order the model sees them: the
// four (read_file, list_files, write_file, run_command), then edit_file,
// search_files and find_files, which the extra-tools setting turns off.
#include <vector>

#include "core/tool_table.h"

namespace tolvo {

const std::vector<toolRow>& workspaceTools();

}  // namespace tolvo
