#pragma once
// Starting the overlay process: its directory, script, log and command line.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hud/hud_session.h"
#include "hud/hud_state.h"
#include "util/result.h"

namespace tolvo {

// Creates the overlay directory, refreshes the script, writes the first
// state ("Starting"), starts the overlay process and waits up to 4 s for it
// to be ready. Null when any step fails (the protocol files are removed
// again). Call with state.mu held: it sets the stop-file path and, on the
// first launch of a turn, prints the "overlay active" notice.
std::shared_ptr<hudSession> launchHUD(hudState& state);

// Writes `content` to dir/name unless a file with exactly that content is
// there already; the file's path, or the write error.
Result<std::filesystem::path> writeHUDHelper(const std::filesystem::path& dir, std::string_view name,
                                             std::string_view content);

// The overlay process's arguments after the program name: a profile-free,
// non-interactive, single-threaded-apartment run of the script at `script`.
std::vector<std::string> overlayArguments(const std::filesystem::path& script);

}  // namespace tolvo
