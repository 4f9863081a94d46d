#pragma once
// The settings member that turns off the workspace tools beyond the four
// (edit_file, search_files, find_files), for a service or model that
// expects exactly the four: "extraTools": false in the settings file. No
// command changes it; the user writes it, and a save keeps it.
#include "core/config.h"

namespace tolvo {

// False only when the settings say "extraTools": false (any other value,
// or none, leaves the tools on).
bool extraToolsOn(const Config& config);

}  // namespace tolvo
